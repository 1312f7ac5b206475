// The log core's rows of the entry line's key table and the entry line's
// use of the keyer. Keys of other subsystems are their own rows (keyer,
// tools, ...); the table and its look-up are screen/keytable.h's.
#include "log/entrykeys.h"

#include <cstring>

#include "keyer/engine.h"
#include "keyer/messages.h"
#include "log/editmode.h"
#include "log/loop.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/keytable.h"
#include "settings/settings.h"
#include "voice/playback.h"

// Shifts the exchange one place right, puts '#' in the freed first place and marks the contact
// done: "TK" becomes "#TK". The source and target overlap, hence memmove, and whatever stood in
// the last place drops off. Nothing is checked here, so Done only says that the operator has
// finished; with the '#' in front the exchange is turned down as an invalid number.
void ShiftEnter(QsoRecord& r) {
  std::memmove(r.rcvd + 1, r.rcvd, kRcvdSize - 1);
  r.rcvd[0] = '#';
  Entry.Done = true;
}

// ---- the keyer ---------------------------------------------------------------

void SendSetA(int n, const QsoRecord& r) {
  // The text always comes from set 1, whatever set the operator has switched to for the function
  // keys. Macros are filled from the record as it stands now, and the call's slot in the expanded
  // text goes to the keyer along with it.
  ExpandedText e = ExpandMacros(Settings.Messages[1][n].View(), r);
  SendText(e.text.View(), e.callSlot);
}

// In a voice mode the message number is looked up in the selected voice set, otherwise in CW set
// A. Playing a voice message leaves CW that is still going out untouched.
void SendTabMessage(int n, const QsoRecord& r) {
  if (VoiceMode(r))
    PlayVoiceMessage(MessageState.VoiceSet, n);
  else
    SendSetA(n, r);
}

// The duplicate check comes before the sending because it picks the message: 8 for a station
// already worked, 2 otherwise. tabPending is set in both cases, and in voice modes too.
void CallTab(QsoRecord& r, bool& tabPending) {
  bool dupe = CheckDuplicate(Log, r);
  SendTabMessage(dupe ? 8 : 2, r);
  tabPending = true;
}

namespace {

// ---- field keys over the field's places ----------------------------------------

void DeleteAt(char* f, int n, int pos) {
  // Places count from 1, so place pos is f[pos - 1]. The loop stops at n - 1, which makes f[n - 1]
  // the last character read; with pos equal to n it doesn't run and only the last place is
  // blanked. Deleting place 3 of "JA1ABC" gives "JAABC".
  for (int i = pos; i < n; ++i) f[i - 1] = f[i];
  f[n - 1] = ' ';
}

// The cursor steps back first, then the place it lands on is deleted: behind "JA1ABC" it goes from
// 7 to 6 and the C disappears. At place 1 nothing happens.
void DeleteLeftKey(KeyContext& ev) {
  if (ev.cursor > 1) DeleteAt(ev.field, ev.places, --ev.cursor);
}

void DeleteHereKey(KeyContext& ev) {
  DeleteAt(ev.field, ev.places, ev.cursor);
}

// Unlike a delete, this leaves the characters to the right where they are. In the last place the
// cursor stays, so it never leaves the field.
void BlankHereKey(KeyContext& ev) {
  ev.field[ev.cursor - 1] = ' ';
  if (ev.cursor < ev.places) ++ev.cursor;
}

void ClearToEndKey(KeyContext& ev) {
  for (int i = ev.cursor; i <= ev.places; ++i) ev.field[i - 1] = ' ';
}

void ClearFieldKey(KeyContext& ev) {
  std::memset(ev.field, ' ', ev.places);
  ev.cursor = 1;
}

// Works on the whole record from either field, so both cursors go back to 1 and both fields are
// redrawn, not just the one being edited.
void ClearEntryKey(KeyContext& ev) {
  ClearRecord(ev.r);
  Entry.CallCursor = Entry.NumberCursor = 1;
  ShowEntryCall(ev.r);
  ShowEntryNumber(ev.r);
}

void FirstPlaceKey(KeyContext& ev) {
  ev.cursor = 1;
}

void BehindLastKey(KeyContext& ev) {
  int last = ev.places;
  while (last > 0 && ev.field[last - 1] == ' ') --last;
  // "JA1ABC" in ten places gives 7. A full field has no place behind its last character, so the
  // cursor stops on the last place; a blank field gives place 2.
  ev.cursor = last == 0 ? 2 : (last + 1 > ev.places ? ev.places : last + 1);
}

void RightKey(KeyContext& ev) {
  if (ev.cursor < ev.places) ++ev.cursor;
}

void LeftKey(KeyContext& ev) {
  if (ev.cursor > 1) --ev.cursor;
}

// ---- the editors' own keys ------------------------------------------------------

void SpaceKey(KeyContext& ev) {
  // Done stays as it is, which is the difference from Enter: the field is left but the contact
  // isn't finished.
  ev.after = KeyAfter::Leave;
}

void EnterKey(KeyContext& ev) {
  Entry.Done = true;
  ev.after = KeyAfter::Leave;
}

void ShiftEnterKey(KeyContext& ev) {
  ShiftEnter(ev.r);
  ev.after = KeyAfter::EndField;
}

void CallTabKey(KeyContext& ev) {
  CallTab(ev.r, ev.tabPending);
}

void NumberTabKey(KeyContext& ev) {
  SendSetA(2, ev.r);
}

// Copies all kCallSize places, blanks included, since calls are padded and have no terminator. The
// cursor isn't moved.
void LastCallKey(KeyContext& ev) {
  std::memcpy(ev.r.call, Entry.LastCall, kCallSize);
}

void QrlKey(KeyContext&) {
  SendFixedText("QRL?");
}

// A valid exchange sends message 3 and finishes the contact. Otherwise message 4 goes out and the
// notice is shown, while Done and ev.after stay untouched, so the operator can go on correcting
// the number field.
void LogKey(KeyContext& ev) {
  if (IsValidExchange(ev.r)) {
    SendSetA(3, ev.r);
    Entry.Done = true;
    ev.after = KeyAfter::Return;
    return;
  }
  SendSetA(4, ev.r);
  ShowInvalidNumber();
}

// ---- keys that change the record -------------------------------------------------

void StepBand(QsoRecord& r, int step) {
  // A band number out of range would index past BandEnabled, so the search starts from band 0
  // instead.
  int b = r.band < kBandCount ? r.band : 0;
  // Running up to kBandCount inclusive brings the search back to the starting band last, so a sole
  // enabled band is found again.
  for (int i = 1; i <= kBandCount; ++i) {
    // In C++ the remainder of a negative number is negative, so kBandCount is added and the
    // remainder taken again: from band 0 a step of -1 gives kBandCount - 1. With bands 2, 3 and 9
    // enabled, stepping back from 3 gives 2, then 9.
    int c = ((b + step * i) % kBandCount + kBandCount) % kBandCount;
    if (Settings.BandEnabled[c]) {
      r.band = static_cast<uint8_t>(c);
      break;
    }
  }
  // With no band enabled nothing changes.
  ShowNewBand(r);
}

void NextBandKey(KeyContext& ev) {
  StepBand(ev.r, 1);
}

void PreviousBandKey(KeyContext& ev) {
  StepBand(ev.r, -1);
}

void ReadabilityKey(KeyContext& ev) {
  QsoRecord& r = ev.r;
  int d = r.rst / 10 % 10;
  // The tens digit runs 1 to 5 and wraps, the strength digit is kept: 59 becomes 19, then 29.
  r.rst = static_cast<uint8_t>((d >= 5 ? 1 : d + 1) * 10 + r.rst % 10);
  ShowReportField(r, EntryRow(), EntryBg());
}

void StrengthKey(KeyContext& ev) {
  QsoRecord& r = ev.r;
  int d = r.rst % 10;
  // The units digit runs 1 to 9 and wraps without a carry into readability: 19 becomes 11, not 20.
  r.rst = static_cast<uint8_t>(r.rst / 10 % 10 * 10 + (d >= 9 ? 1 : d + 1));
  ShowReportField(r, EntryRow(), EntryBg());
}

// In edit mode only the edited contact's flag flips, and the running CQ state is left alone. On
// the entry line Entry.CqFlag leads and the record takes its value.
void CqFlagKey(KeyContext& ev) {
  if (ev.editMode) {
    ev.r.cq = ev.r.cq ? 0 : 1;
  } else {
    Entry.CqFlag = !Entry.CqFlag;
    ev.r.cq = Entry.CqFlag;
  }
  ShowCqFlag(ev.r.cq);
}

void InsertKey(KeyContext&) {
  Entry.InsertMode = !Entry.InsertMode;
}

void JModeKey(KeyContext&) {
  Entry.JMode = !Entry.JMode;
  ShowJMode();
}

// With a manual date set, the stamp comes from the manual clock instead of the real one.
void StampKey(KeyContext& ev) {
  StampTime(ev.r);
  ShowEntryTime(ev.r);
}

void TypeTimeKey(KeyContext& ev) {
  TypeEntryTime(ev.r);
}

// ---- checks, windows, files ---------------------------------------------------------

void EscKey(KeyContext& ev) {
  // Stopping a transmission uses up the key, so an Esc pressed while sending neither gives up an
  // edit nor opens the menu; that takes another press.
  if (StopTransmission()) return;
  if (ev.editMode) {
    Entry.EditCancel = true;
    ev.after = KeyAfter::EndField;
  } else {
    MainMenu(ev.r);
  }
}

void MultiplierCheckKey(KeyContext& ev) {
  MultiplierCheck(ev.r);
}

// The field the cursor is in decides what is compared, the call or the exchange. The pattern keys
// below use the position check from either field.
void PartialKey(KeyContext& ev) {
  PartialCheck(Log, ev.r, ev.callField ? PartialKind::Call : PartialKind::Exchange, false);
}

void PartialAllBandsKey(KeyContext& ev) {
  PartialCheck(Log, ev.r, ev.callField ? PartialKind::Call : PartialKind::Exchange, true);
}

void PatternKey(KeyContext& ev) {
  PartialCheck(Log, ev.r, PartialKind::Position, false);
}

void PatternAllBandsKey(KeyContext& ev) {
  PartialCheck(Log, ev.r, PartialKind::Position, true);
}

void HelpKey(KeyContext& ev) {
  ShowHelp(ev.editMode);
}

void MapKey(KeyContext&) {
  MultiMap();
}

void BackupKey(KeyContext&) {
  BackupCommand();
}

void BackupNowKey(KeyContext&) {
  BackupCopyCommand();
}

void MenuKey(KeyContext& ev) {
  MainMenu(ev.r);
}

void EditModeKey(KeyContext& ev) {
  EnterEditMode(ev.r);
}

// The field ends only if ExitCommand returns true; otherwise the entry carries on unchanged.
void ExitKey(KeyContext& ev) {
  if (ExitCommand()) ev.after = KeyAfter::EndField;
}

// These decide in which field a row answers. Tab needs a row for each, because only in the call
// field does it check for a duplicate.
constexpr uint8_t C = kInCall, N = kInNumber, CN = kInFields;
constexpr uint8_t Any = kAnyMode, Logging = kLogging;
constexpr uint8_t Keep = kKeepsTab;

// clang-format off
const KeyRow kEntryKeys[] = {
  // The editors' own keys. Every key with the character of Space or Enter
  // is that key (the field editors look them up so).
  {Key::Space, 0, 0, "Space", CN, Any, kAnyShift, Keep, SpaceKey, "to the other field"},
  {Key::Enter, 0, 0, "Enter", CN, Any, kUnshifted, Keep, EnterKey, "the contact is complete"},
  {Key::Enter, 0, 0, "Shift+Enter", CN, Any, kShifted, 0, ShiftEnterKey,
   "exchange one place right, '#' in front, done"},
  {Key::Tab, 0, 0, "Tab", C, Logging, kAnyShift, Keep, CallTabKey,
   "send msg 2 (8 if dupe), to the number field"},
  {Key::Tab, 0, 0, "Tab", N, Any, kAnyShift, Keep, NumberTabKey, "send msg 2"},
  {Key::CtrlL, 0, 0, "Ctrl+L", C, Any, kUnshifted, 0, LastCallKey, "copy the call logged last"},
  {Key::CtrlL, 0, 0, "Ctrl+Shift+L", C, Any, kShifted, 0, QrlKey, "send QRL?"},
  {Key::Plus, Key::Semicolon, 0, "+, ;", N, Logging, kAnyShift, 0, LogKey,
   "check the exchange, msg 3 and log (msg 4 if bad)"},
  {Key::PadPlus, Key::Down, 0, "keypad +, Down", N, Logging, kAnyShift, 0, LogKey,
   "check the exchange, msg 3 and log (msg 4 if bad)"},
  // Moving and deleting in the field.
  {Key::Backspace, Key::CtrlH, 0, "Backspace, Ctrl+H", CN, Any, kAnyShift, Keep, DeleteLeftKey,
   "delete left of the cursor"},
  {Key::CtrlD, Key::Del, 0, "Ctrl+D, Del", CN, Any, kAnyShift, Keep, DeleteHereKey,
   "delete at the cursor"},
  {Key::d, 0, 0, "d", CN, Any, kAnyShift, Keep, BlankHereKey, "space at the cursor, move right"},
  {Key::CtrlC, Key::c, 0, "Ctrl+C, c", CN, Any, kAnyShift, Keep, ClearToEndKey,
   "clear to the end of the field"},
  {Key::CtrlW, Key::w, 0, "Ctrl+W, w", CN, Any, kAnyShift, Keep, ClearFieldKey, "clear the field"},
  {Key::CtrlK, Key::k, 0, "Ctrl+K, k", CN, Any, kAnyShift, Keep, ClearEntryKey,
   "clear the whole entry"},
  {Key::CtrlA, Key::a, 0, "Ctrl+A, a", CN, Any, kAnyShift, Keep, FirstPlaceKey,
   "cursor to the first place"},
  {Key::CtrlE, Key::e, 0, "Ctrl+E, e", CN, Any, kAnyShift, Keep, BehindLastKey,
   "cursor behind the last character"},
  {Key::CtrlF, Key::Right, 0, "Ctrl+F, Right", CN, Any, kAnyShift, Keep, RightKey, "cursor right"},
  {Key::CtrlB, Key::l, 0, "Ctrl+B, l", CN, Any, kAnyShift, Keep, LeftKey, "cursor left"},
  {Key::Left, 0, 0, "Left", CN, Any, kAnyShift, Keep, LeftKey, "cursor left"},
  {Key::Ins, 0, 0, "Ins", CN, Any, kAnyShift, Keep, InsertKey, "insert mode on/off"},
  {Key::CtrlJ, 0, 0, "Ctrl+J", CN, Any, kAnyShift, Keep, JModeKey, "J mode on/off"},
  // Time, report, band, CQ flag.
  {Key::q, 0, 0, "q", CN, Any, kAnyShift, Keep, CqFlagKey, "CQ flag on/off"},
  {Key::t, 0, 0, "t", CN, Any, kAnyShift, Keep, StampKey, "stamp the current time"},
  {Key::CtrlV, 0, 0, "Ctrl+V", CN, Any, kAnyShift, 0, TypeTimeKey, "type the time on the entry row"},
  {Key::r, 0, 0, "r", CN, Any, kAnyShift, Keep, ReadabilityKey, "next readability digit"},
  {Key::s, 0, 0, "s", CN, Any, kAnyShift, Keep, StrengthKey, "next strength digit"},
  {Key::b, Key::CtrlF2, 0, "b, Ctrl+F2", CN, Any, kAnyShift, Keep, NextBandKey,
   "next enabled band"},
  {Key::CtrlF1, 0, 0, "Ctrl+F1", CN, Any, kAnyShift, Keep, PreviousBandKey,
   "previous enabled band"},
  // Checks, windows, files, menu, exit.
  {Key::Esc, 0, 0, "Esc", CN, Any, kAnyShift, 0, EscKey,
   "stop sending / give up the edit / main menu"},
  {Key::F9, 0, 0, "F9", CN, Any, kAnyShift, 0, MultiplierCheckKey, "multiplier check"},
  {Key::F10, 0, 0, "F10", CN, Any, kAnyShift, 0, PartialKey,
   "C: partial check of the call; N: of the exchange"},
  {Key::ShiftF10, 0, 0, "Shift+F10", CN, Any, kAnyShift, 0, PartialAllBandsKey,
   "partial check over all bands"},
  {Key::At, 0, 0, "@", CN, Any, kAnyShift, 0, PatternKey, "pattern check of the call"},
  {Key::Alt0, 0, 0, "Alt+0", CN, Any, kAnyShift, 0, PatternAllBandsKey,
   "pattern check over all bands"},
  {Key::AltH, Key::h, 0, "Alt+H, h", CN, Any, kAnyShift, 0, HelpKey, "help"},
  {Key::End, 0, 0, "End", CN, Any, kAnyShift, 0, HelpKey, "help"},
  {Key::AltZ, 0, 0, "Alt+Z", CN, Any, kAnyShift, 0, MapKey, "multiplier map"},
  {Key::AltB, 0, 0, "Alt+B", CN, Logging, kAnyShift, 0, BackupKey, "backup with rotation"},
  {Key::AltW, 0, 0, "Alt+W", CN, Any, kAnyShift, 0, BackupNowKey, "backup now"},
  {Key::Comma, 0, 0, ",", CN, Logging, kAnyShift, 0, MenuKey, "main menu"},
  {Key::AltX, 0, 0, "Alt+X", CN, Any, kAnyShift, 0, ExitKey, "exit"},
  {Key::Up, 0, 0, "Up", CN, Logging, kAnyShift, 0, EditModeKey,
   "edit mode (browse the log)"},
};
// clang-format on

}  // namespace

// The handlers above are local to this file, so the rest of the program reaches them only through
// the rows registered here. The table has static storage, so its rows outlive this call.
void RegisterEntryKeys() {
  RegisterKeys(kEntryKeys);
  RegisterEditModeKeys();
}
