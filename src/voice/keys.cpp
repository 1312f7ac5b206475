// The voice memory's row of the entry line's key table: Shift+F1..F8 on a
// phone contact records voice message 1..8. The row takes the place of the
// keyer's row for the same keys and hands CW contacts to it (the message
// editor), so one key keeps both meanings.
#include "screen/keys.h"

#include "record/record.h"
#include "screen/keytable.h"
#include "voice/memory.h"
#include "voice/record.h"

namespace {

VoiceKeyWiring wiring = {nullptr, nullptr};
void (*before)(KeyContext&) = nullptr;  // the row this one took the place of

void RecordKey(KeyContext& ev) {
  if (ev.r.mode == kModeCw || !VoiceMemory.ready || !wiring.voiceSet) {
    if (before) before(ev);
    return;
  }
  RecordVoiceMessage(wiring.voiceSet(), ev.index + 1);
  if (wiring.redrawBar) wiring.redrawBar(ev.r);
}

// clang-format off
const KeyRow kVoiceKeys[] = {
  {Key::ShiftF1, 0, 8, "Shift+F1-F8", kInFields, kAnyMode, kAnyShift, 0, RecordKey,
   "CW: edit message 1-8; phone: record voice message"},
};
// clang-format on

}  // namespace

void RegisterVoiceKeys(const VoiceKeyWiring& w) {
  wiring = w;
  const KeyRow* old = FindKey(Key::ShiftF1, kInCall, false);
  if (old && old->action != RecordKey) before = old->action;
  RegisterKeys(kVoiceKeys);
}
