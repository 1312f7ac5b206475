// The entry line's two field editors and EditEntry's passes over them: the
// field keys, typing, the Tab flow, the logging keys, the duplicate check
// and the worked-elsewhere copy. The command keys are log/entrykeys.cpp's.
// The fields are edited in place in the record: call (10 places) and the
// first 3 places of rcvd. The screen cursor stands at column 6 + call cursor
// or 19 + number cursor of the entry row.
#include "log/entry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "keyer/engine.h"
#include "keyer/messages.h"
#include "keyer/paddle.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/clock.h"
#include "rig/rig.h"
#include "screen/editors.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/keytable.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "voice/playback.h"

EntryState Entry;

namespace {
const SideBox* superCheck2Box = nullptr;
}  // namespace

void UseSuperCheck2Box(const SideBox* box) {
  superCheck2Box = box;
}

bool SuperCheck2Shown() {
  return superCheck2Box && superCheck2Box->shown && superCheck2Box->shown();
}

void UpdateSuperCheck2Box(const QsoRecord& r) {
  if (superCheck2Box && superCheck2Box->update) superCheck2Box->update(r);
}

void ToggleSuperCheck2Box() {
  if (superCheck2Box && superCheck2Box->toggle) superCheck2Box->toggle();
}

int EntryRow() {
  return LogScreenRow(Windows.LogRow);
}
uint8_t EntryBg() {
  return Entry.EditMode ? 64 : 0;
}
void ShowEntryCall(const QsoRecord& r) {
  ShowCallField(r, EntryRow(), 15 | EntryBg());
}
void ShowEntryNumber(const QsoRecord& r) {
  ShowRcvdField(r, EntryRow(), EntryBg());
}
void ShowEntryTime(const QsoRecord& r) {
  ShowTimeField(r, EntryRow(), EntryBg());
}

// A band change as the band keys make it: the band field and the
// multipliers window of the new band.
void ShowNewBand(const QsoRecord& r) {
  ShowBandField(r, EntryRow(), EntryBg());
  ShowMultipliers(r);
}

namespace {

constexpr int kNumberPlaces = 3;

void PlaceCursor(bool callField) {
  int x = callField ? 6 + Entry.CallCursor : 19 + Entry.NumberCursor;
  VideoSetCursorPos(x, EntryRow());
}

// ---- the call field ---------------------------------------------------------------

bool IsCallChar(uint8_t c) {
  return EntryFieldTypes(kInCall, c);
}

void TypeCallChar(QsoRecord& r, char c, bool& tabPending) {
  if (StopSendingOnTyping()) tabPending = false;
  int& cur = Entry.CallCursor;
  if (Entry.InsertMode && cur < 10) {
    if (Entry.JMode && cur == 1 && c != '7') {
      std::memmove(r.call + 2, r.call, 8);
      r.call[0] = 'J';
      r.call[1] = c;
      cur = 3;
    } else {
      std::memmove(r.call + cur, r.call + cur - 1, 10 - cur);
      r.call[cur - 1] = c;
      ++cur;
    }
  } else {
    r.call[cur - 1] = c;
    if (cur < 10) ++cur;
  }
}

// Message n of set A (2, or 8 for a duplicate) expanded for the call as it
// stands and loaded in place of the text being sent, which goes on where it
// was (ends when the new text is shorter than that).
void ReloadTabMessage(int n, const QsoRecord& r) {
  // In voice mode the Tab message was a voice message: bank 0 holds other
  // CW (QRL?, a logging key's message), which must go out as it is.
  if (VoiceMode(r)) return;
  ReloadSending(ExpandMacros(Settings.Messages[1][n].View(), r));
}

// The rig's band and mode taken over, at an idle step of the entry line
// (rig/rig.h tells when a change is due).
void FollowRig(QsoRecord& r) {
  // Only between contacts or with the call field empty, so that a contact
  // is logged on the band it was worked on; never on a logged contact.
  bool mayChange = !Entry.EditMode && std::memcmp(r.call, "          ", kCallSize) == 0;
  RigChange c;
  // A band or mode chosen on the entry line sets the radio (RIGTUNE), never
  // while sending; a logged contact being edited does not.
  if (!Entry.EditMode) RigTuneStep(r.band, r.mode, IsSending() || VoicePlaying());
  if (!RigFollow(mayChange, c)) return;
  if (c.band >= 0 && c.band != r.band) {
    r.band = static_cast<uint8_t>(c.band);
    ShowNewBand(r);
  }
  if (c.mode >= 0 && c.mode != r.mode) {
    // The report shows 599 in CW and 59 otherwise; the message keys switch
    // between CW and the voice messages.
    r.mode = static_cast<uint8_t>(c.mode);
    ShowReportField(r, EntryRow(), EntryBg());
    DrawFunctionKeyBar(r);
  }
}

// Waits for the next key of a field. In the call field it also watches
// the Tab message: once its live call field has gone out, the message is
// reloaded for the call as it now stands, and the field is left (leave) or,
// for a duplicate, the DUPE notice shown and the entry cleared.
uint16_t WaitEntryKey(QsoRecord& r, bool callField, bool& tabPending, bool& leave) {
  leave = false;
  for (;;) {
    if (callField && tabPending && LiveCallSlot() == 0) {
      bool dupe = CheckDuplicate(Log, r);
      ReloadTabMessage(dupe ? 8 : 2, r);
      if (!dupe) {
        leave = true;
        return 0;
      }
      ShowDupe(r, EntryRow(), false);
      ClearRecord(r);
      Entry.CallCursor = Entry.NumberCursor = 1;
      tabPending = false;
      ShowEntryCall(r);
      ShowEntryNumber(r);
      PlaceCursor(true);
    }
    FollowRig(r);
    // A character keyed on the paddle while capture is on is typed.
    uint16_t paddleKey = 0;
    if (callField && TakePaddleKey(paddleKey)) return paddleKey;
    if (IdleKeyReady()) return ReadKeyCode();
  }
}

// Leaving a field with the contact finished: an invalid exchange is told,
// for a logged contact being edited as for a new one.
void CheckOnLeaving(const QsoRecord& r) {
  if (Entry.Done && !Entry.Quit && !IsValidExchange(r)) ShowInvalidNumber();
}

// The key's row: a key with the character of Space or Enter is that key.
const KeyRow* RowOf(uint16_t key, bool callField, int& index) {
  uint8_t c = key & 0xFF;
  uint16_t code = c == 0x20 ? Key::Space : c == 0x0D ? Key::Enter : key;
  return FindKey(code, callField ? kInCall : kInNumber, ShiftDown(), &index);
}

// Runs the row for the key in the field; Stay when the row does nothing in
// this mode.
KeyAfter RunRow(const KeyRow& row, int index, QsoRecord& r, bool callField, bool& tabPending) {
  if (!ActsIn(row, Entry.EditMode)) return KeyAfter::Stay;
  char* field = callField ? r.call : r.rcvd;
  int places = callField ? kCallSize : kNumberPlaces;
  int& cursor = callField ? Entry.CallCursor : Entry.NumberCursor;
  KeyContext ev{r,      callField, Entry.EditMode, field,         places,
                cursor, index,     tabPending,     KeyAfter::Stay};
  row.action(ev);
  return ev.after;
}

void CallFieldEditor(QsoRecord& r) {
  Entry.Done = false;
  bool tabPending = false;
  ShowEntryCall(r);
  PlaceCursor(true);
  for (;;) {
    bool leave = false;
    uint16_t key = WaitEntryKey(r, true, tabPending, leave);
    if (leave) break;
    uint8_t c = key & 0xFF;
    int index = 0;
    const KeyRow* row = RowOf(key, true, index);
    // A key that does more than move or change the fields first brings a
    // Tab message being sent up to date with the call as it stands.
    if (tabPending && IsSending() && !(row && (row->flags & kKeepsTab)) && !IsCallChar(c))
      ReloadTabMessage(CheckDuplicate(Log, r) ? 8 : 2, r);
    KeyAfter after = KeyAfter::Stay;
    if (row)
      after = RunRow(*row, index, r, true, tabPending);
    else if (IsCallChar(c))
      TypeCallChar(r, static_cast<char>(c), tabPending);
    if (after == KeyAfter::Leave || after == KeyAfter::Return) break;
    if (Entry.Quit) return;
    if (LiveCallSlot() != 0) RefreshCallField(r);
    ShowEntryCall(r);
    if (SuperCheck2Shown()) UpdateSuperCheck2Box(r);
    if (after == KeyAfter::EndField) break;
    PlaceCursor(true);
  }
  // An invalid exchange is told by EditEntry once the duplicate check and
  // the worked-elsewhere copy are done: a station worked on another band
  // finished with Enter gets its exchange copied, which is then valid.
}

void NumberFieldEditor(QsoRecord& r) {
  Entry.Done = false;
  ShowEntryNumber(r);
  PlaceCursor(false);
  for (;;) {
    bool tabPending = false, leave = false;
    uint16_t key = WaitEntryKey(r, false, tabPending, leave);
    uint8_t c = key & 0xFF;
    int index = 0;
    const KeyRow* row = RowOf(key, false, index);
    KeyAfter after = KeyAfter::Stay;
    if (row) {
      after = RunRow(*row, index, r, false, tabPending);
    } else if (EntryFieldTypes(kInNumber, c)) {
      int& cur = Entry.NumberCursor;
      if (Entry.InsertMode && cur < kNumberPlaces)
        std::memmove(r.rcvd + cur, r.rcvd + cur - 1, kNumberPlaces - cur);
      r.rcvd[cur - 1] = static_cast<char>(c);
      if (cur < kNumberPlaces) ++cur;
    }
    if (after == KeyAfter::Return) return;
    if (after == KeyAfter::Leave) break;
    if (Entry.Quit) return;
    ShowEntryNumber(r);
    if (after == KeyAfter::EndField) break;
    PlaceCursor(false);
  }
  CheckOnLeaving(r);
}

bool Cancelled() {
  return Entry.Quit || (Entry.EditMode && Entry.EditCancel);
}

bool IsDuplicate(const QsoRecord& r, long editPos) {
  return Entry.EditMode ? CheckDuplicateInEdit(Log, r, editPos) : CheckDuplicate(Log, r);
}

// The DUPE notice with the earlier contact, then the entry cleared for the
// next call. A logged contact being edited keeps its memo.
void RefuseDuplicate(QsoRecord& r) {
  ShowDupe(r, EntryRow(), Entry.EditMode);
  uint16_t memo = r.memoNo;
  ClearRecord(r);
  if (Entry.EditMode) r.memoNo = memo;
  ShowEntryCall(r);
  ShowEntryNumber(r);
  Entry.CallCursor = Entry.NumberCursor = 1;
}

bool CallIsBlank(const QsoRecord& r) {
  for (char c : r.call)
    if (c != ' ') return false;
  return true;
}

}  // namespace

void ResetEntry() {
  ClockDateTime now = ClockNow();
  Entry = EntryState{};
  Entry.CallCursor = Entry.NumberCursor = 1;
  std::memset(Entry.LastCall, ' ', sizeof Entry.LastCall);
  Entry.InsertMode = true;
  Entry.ManualTime = 2100;
  Entry.ManualMonth = static_cast<uint8_t>(now.month);
  Entry.ManualDay = static_cast<uint8_t>(now.day);
}

void EditEntry(QsoRecord& r, long editPos) {
  Entry.Done = false;
  Entry.EditCancel = false;
  for (;;) {
    ShowBandField(r, EntryRow(), EntryBg());
    ShowReportField(r, EntryRow(), EntryBg());
    if (Entry.ManualDate && Entry.TimePerQso) TypeEntryTime(r);
    CallFieldEditor(r);
    if (Cancelled()) return;
    while (IsDuplicate(r, editPos)) {
      RefuseDuplicate(r);
      CallFieldEditor(r);
      if (Cancelled()) return;
    }
    if (!Entry.EditMode && r.rcvd[0] == ' ') {
      StampTime(r);
      ShowEntryTime(r);
    }
    if (Dupe.WorkedElsewhere && Dupe.FirstElsewhere) {
      std::memcpy(r.rcvd, Dupe.FirstElsewhere->record.rcvd, kRcvdSize);
      ShowEntryNumber(r);
      Entry.NumberCursor = 1;
    }
    CheckOnLeaving(r);
    if (!Entry.Done) NumberFieldEditor(r);
    if (Cancelled()) return;
    if (!(Entry.Done && IsValidExchange(r))) continue;
    // The contact as it now stands decides, whatever changed since the call
    // field was left: the band or mode keys, k clearing the call.
    if (CallIsBlank(r)) {
      ShowEntryNotice("No call");
      Entry.Done = false;
      Entry.CallCursor = 1;
      continue;
    }
    if (IsDuplicate(r, editPos)) {
      RefuseDuplicate(r);
      Entry.Done = false;
      continue;
    }
    return;
  }
}

void StampTime(QsoRecord& r) {
  if (Entry.ManualDate) {
    r.month = Entry.ManualMonth;
    r.day = Entry.ManualDay;
    r.time = Entry.ManualTime;
    return;
  }
  ClockDateTime now = ClockNow();
  r.month = static_cast<uint8_t>(now.month);
  r.day = static_cast<uint8_t>(now.day);
  r.time = static_cast<int16_t>(now.hour * 100 + now.minute);
}

void SetManualTime(int16_t hhmm) {
  Entry.ManualTime = hhmm;
}

void TypeEntryTime(QsoRecord& r) {
  char initial[8];
  std::snprintf(initial, sizeof initial, "%04d", r.time < 0 || r.time > 9999 ? 0 : r.time);
  ShortString typed;
  // The log window's inside is the console window: column 1 is screen
  // column 2.
  WindowState saved;
  SaveWindowState(saved);
  ConsoleWindow(2, kLogTopRow + 1, 31, kLogTopRow + kLogLines);
  EditWord(typed, 1, Windows.LogRow, 4, 4, initial, Entry.EditMode ? 0x4F : 0x0F);
  RestoreWindowState(saved);
  std::string_view t = typed.View();
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  bool number = !t.empty();
  int value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') number = false;
    value = value * 10 + (c - '0');
  }
  if (number && value <= 2400) {
    r.time = static_cast<int16_t>(value);
    Entry.ManualTime = r.time;
  }
  ShowEntryTime(r);
}

void BackupCommand() {
  // The SuperCheck2 box stands over the log window: closed around the redraw.
  bool box = SuperCheck2Shown();
  if (box) ToggleSuperCheck2Box();
  OpenSavingNotice();
  StoreResult saved = RewriteLog();
  ClosePopup();
  TellIfFailed(saved);
  UpdateScore();
  ShowLast20(Log);
  if (box) ToggleSuperCheck2Box();
}

void BackupCopyCommand() {
  if (Settings.BackupDir.Empty()) return;
  OpenSavingNotice();
  StoreResult copied = AutoBackup();
  ClosePopup();
  TellIfFailed(copied);
}

void ShowEntryNotice(std::string_view text) {
  SaveRow(24);
  PutString(2, 24, Windows.FrameColour, std::string(28, static_cast<char>(FrameChars.c[6])));
  PutString(2, 24, 14, text);
  bool escaped = false;
  WaitKeyEsc(escaped);
  RestoreRow(24);
}

void ShowInvalidNumber() {
  ShowEntryNotice("Invalid number");
}

void ShowEntryLine(const QsoRecord& r) {
  ShowEntryTime(r);
  ShowEntryCall(r);
  ShowReportField(r, EntryRow(), EntryBg());
  ShowEntryNumber(r);
  ShowBandField(r, EntryRow(), EntryBg());
}

void ShowJMode() {
  PutCell(1, 1, 12, Entry.JMode ? 'J' : ' ');
}

void ShowCqFlag(bool on) {
  PutString(11, 1, 12, on ? "CQ" : "  ");
}
