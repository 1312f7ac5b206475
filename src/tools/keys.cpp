// The operator tools' rows of the entry line's key table.
#include "screen/keys.h"

#include "log/entry.h"
#include "log/windows.h"
#include "screen/keytable.h"
#include "tools/memo.h"
#include "tools/timeentry.h"
#include "tools/tools.h"

namespace {

void MemoKey(KeyContext& ev) {
  EditMemo(ev.r);
}

void TimePopupKey(KeyContext& ev) {
  EditQsoTime(ev.r, Windows.LogRow);
  Entry.ManualTime = ev.r.time;
  ShowEntryTime(ev.r);
}

void MinuteStep(KeyContext& ev, void (*step)(QsoRecord&)) {
  step(ev.r);
  if (Entry.ManualDate) Entry.ManualTime = ev.r.time;
  ShowEntryTime(ev.r);
}

void MinuteBackKey(KeyContext& ev) {
  MinuteStep(ev, StepMinuteBack);
}

void MinuteForwardKey(KeyContext& ev) {
  MinuteStep(ev, StepMinuteForward);
}

// clang-format off
const KeyRow kToolKeys[] = {
  {Key::AltN, 0, 0, "Alt+N", kInFields, kAnyMode, kAnyShift, 0, MemoKey, "memo for this contact"},
  {Key::v, 0, 0, "v", kInFields, kAnyMode, kAnyShift, 0, TimePopupKey,
   "type the time (Time pop-up)"},
  {Key::CtrlO, 0, 0, "Ctrl+O", kInFields, kAnyMode, kAnyShift, 0, MinuteBackKey,
   "time one minute back"},
  {Key::CtrlP, 0, 0, "Ctrl+P", kInFields, kAnyMode, kAnyShift, 0, MinuteForwardKey,
   "time one minute forward"},
};
// clang-format on

}  // namespace

void RegisterToolKeys() {
  RegisterKeys(kToolKeys);
}
