// The operator tools' rows of the entry line's key table.
#include "screen/keys.h"

#include "log/entry.h"
#include "log/persist.h"
#include "log/windows.h"
#include "screen/keytable.h"
#include "screen/screen.h"
#include "tools/checklist.h"
#include "tools/graph.h"
#include "tools/infoscreens.h"
#include "tools/memo.h"
#include "tools/scratch.h"
#include "tools/timeentry.h"
#include "tools/tools.h"

namespace {

// Connects keys to the operator tools. Each handler gets the KeyContext of the key press, runs one
// tool on its record ev.r or on the log, and then redraws the parts of the entry line that need
// it. The handlers are reached through kToolKeys, which RegisterToolKeys hands to the key table
// together with the functions for the SuperCheck2 box. StartTools prepares the tools' own state
// and registers nothing.
void MemoKey(KeyContext& ev) {
  EditMemo(ev.r);
}

// The time is made manual whatever was done in the pop-up, unlike MinuteStep, which does so only
// when the date is manual already.
void TimePopupKey(KeyContext& ev) {
  EditQsoTime(ev.r, Windows.LogRow);
  SetManualTime(ev.r.time);
  ShowEntryTime(ev.r);
}

// The step comes first, so that SetManualTime and the display both get the new minute. With
// Entry.ManualDate off, only the record and the display change here.
void MinuteStep(KeyContext& ev, void (*step)(QsoRecord&)) {
  step(ev.r);
  if (Entry.ManualDate) SetManualTime(ev.r.time);
  ShowEntryTime(ev.r);
}

void MinuteBackKey(KeyContext& ev) {
  MinuteStep(ev, StepMinuteBack);
}

void MinuteForwardKey(KeyContext& ev) {
  MinuteStep(ev, StepMinuteForward);
}

// Both check-partial windows hide the cursor; the entry line shows its own
// again, so the operator goes on typing where the cursor is seen.
void SuperCheckPartialKey(KeyContext& ev) {
  SuperCheckPartial(ev.r);
  ShowCursor();
}

// The box stands over the log window: closing it shows the log again.
void SuperCheck2Key(KeyContext&) {
  ToggleSuperCheck2();
  // Asked after the toggle, so "not open" means that this key press has just closed the box.
  if (!SuperCheck2Open()) ShowLast20(Log);
  ShowCursor();
}

// Nothing is redrawn here: ShowSubScreen waits for its key, restores the screen and shows the
// cursor itself.
void SubScreenKey(KeyContext&) {
  ShowSubScreen();
}

void MemoryLeftKey(KeyContext&) {
  ShowMemoryLeft();
}

void QsoGraphKey(KeyContext&) {
  ShowQsoGraph(Log);
}

// The sheet works on the entry's own record, so call and number are drawn again from it
// afterwards.
void ScratchSheetKey(KeyContext& ev) {
  ScratchSheet(ev.r);
  ShowEntryCall(ev.r);
  ShowEntryNumber(ev.r);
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
  {Key::Caret, Key::AltU, 0, "^, Alt+U", kInFields, kAnyMode, kAnyShift, 0, SuperCheckPartialKey,
   "Super Check Partial"},
  {Key::PgDn, Key::CtrlF10, 0, "PgDn, Ctrl+F10", kInFields, kAnyMode, kAnyShift, 0,
   SuperCheckPartialKey, "Super Check Partial"},
  {Key::AltE, Key::AltPgDn, 0, "Alt+E, Alt+PgDn", kInFields, kLogging, kAnyShift, 0, SuperCheck2Key,
   "SuperCheck2 box on/off"},
  {Key::Underscore73, Key::Underscore, 0, "_", kInFields, kAnyMode, kAnyShift, 0, SubScreenKey,
   "sub-screen text"},
  {Key::AltL, Key::AltM, 0, "Alt+L, Alt+M", kInFields, kAnyMode, kAnyShift, 0, MemoryLeftKey,
   "free memory"},
  {Key::AltG, 0, 0, "Alt+G", kInFields, kAnyMode, kAnyShift, 0, QsoGraphKey, "QSO graph"},
  {Key::AltS, 0, 0, "Alt+S", kInFields, kAnyMode, kAnyShift, 0, ScratchSheetKey, "scratch sheet"},
};
// clang-format on

}  // namespace

void RegisterToolKeys() {
  RegisterKeys(kToolKeys);
  static const SideBox box = {SuperCheck2Open, UpdateSuperCheck2, ToggleSuperCheck2};
  UseSuperCheck2Box(&box);
}

void StartTools() {
  ResetCheckList();
  InitScratchSheet();
}
