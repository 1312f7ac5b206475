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
#include "log/entrykeys.h"
#include "log/main.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/clock.h"
#include "screen/editors.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"

EntryState Entry;
EntryHook EntryCommandHook = nullptr;

namespace {

constexpr int kNumberPlaces = 3;

void PlaceCursor(bool callField) {
  int x = callField ? 6 + Entry.CallCursor : 19 + Entry.NumberCursor;
  VideoSetCursorPos(x, EntryRow());
}

// ---- field keys over a field of n places -----------------------------------

void DeleteAt(char* f, int n, int pos) {
  for (int i = pos; i < n; ++i) f[i - 1] = f[i];
  f[n - 1] = ' ';
}

// The keys both fields share; false when the key is not one of them.
bool FieldKey(uint16_t key, char* f, int n, int& cur, QsoRecord& r) {
  switch (SameKey(key)) {
    case 0x0E08:
    case 0x2308:  // Backspace, Ctrl+H
      if (cur > 1) DeleteAt(f, n, --cur);
      return true;
    case 0x2004:
    case 0x5300:  // Ctrl+D, Del
      DeleteAt(f, n, cur);
      return true;
    case 0x2064:  // d
      f[cur - 1] = ' ';
      if (cur < n) ++cur;
      return true;
    case 0x2E03:
    case 0x2E63:  // Ctrl+C, c
      for (int i = cur; i <= n; ++i) f[i - 1] = ' ';
      return true;
    case 0x1117:
    case 0x1177:  // Ctrl+W, w
      std::memset(f, ' ', n);
      cur = 1;
      return true;
    case 0x250B:
    case 0x256B:  // Ctrl+K, k
      ClearRecord(r);
      Entry.CallCursor = Entry.NumberCursor = 1;
      ShowEntryCall(r);
      ShowEntryNumber(r);
      return true;
    case 0x1E01:
    case 0x1E61:  // Ctrl+A, a
      cur = 1;
      return true;
    case 0x1205:
    case 0x1265: {  // Ctrl+E, e
      int last = n;
      while (last > 0 && f[last - 1] == ' ') --last;
      cur = last == 0 ? 2 : (last + 1 > n ? n : last + 1);
      return true;
    }
    case 0x2106:
    case 0x4D00:  // Ctrl+F, Right
      if (cur < n) ++cur;
      return true;
    case 0x3002:
    case 0x266C:
    case 0x4B00:  // Ctrl+B, l, Left
      if (cur > 1) --cur;
      return true;
    default:
      return false;
  }
}

// ---- the call field ---------------------------------------------------------------

bool IsCallChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '?' || c == '#' ||
         c == '*' || c == '.';
}

void TypeCallChar(QsoRecord& r, char c, bool& tabPending) {
  if (TypingStopsSending()) tabPending = false;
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
    if (IdleKeyReady()) return ReadKeyCode();
    if (callField) {
      if (uint16_t k = static_cast<uint16_t>(AskHook(EntryCommand::PaddleKey, 0, r))) return k;
    }
  }
}

// Leaving a field with the contact finished: an invalid exchange is told.
void CheckOnLeaving(const QsoRecord& r) {
  if (Entry.Done && !Entry.EditMode && !Entry.Quit && !IsValidExchange(r)) ShowInvalidNumber();
}

void CallTab(QsoRecord& r, bool& tabPending) {
  bool dupe = CheckDuplicate(Log, r);
  SendTabMessage(dupe ? 8 : 2, r);
  tabPending = true;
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
    if (c == 0x20) break;
    if (c == 0x0D && !ShiftDown()) {
      Entry.Done = true;
      break;
    }
    After after = After::Stay;
    if (tabPending && Keyer.Sending && OpensSomething(key) && key != Key::Tab && !IsCallChar(c))
      ReloadTabMessage(CheckDuplicate(Log, r) ? 8 : 2, r);
    if (c == 0x0D) {
      ShiftEnter(r);
      after = After::EndField;
    } else if (key == Key::Tab) {
      if (!Entry.EditMode) CallTab(r, tabPending);
    } else if (key == 0x260C) {  // Ctrl+L
      if (ShiftDown())
        SendText("QRL?", 0);
      else
        std::memcpy(r.call, Entry.LastCall, kCallSize);
    } else if (FieldKey(key, r.call, kCallSize, Entry.CallCursor, r)) {
    } else if (CommandKey(key, r, true, after)) {
    } else if (IsCallChar(c)) {
      TypeCallChar(r, static_cast<char>(c), tabPending);
    }
    if (Entry.Quit) return;
    if (LiveCallSlot() != 0) RefreshCallField(r);
    ShowEntryCall(r);
    if (AskHook(EntryCommand::SuperCheck2Shown, 0, r))
      AskHook(EntryCommand::UpdateSuperCheck2, 0, r);
    if (after == After::EndField) break;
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
    if (c == 0x20) break;
    if (c == 0x0D && !ShiftDown()) {
      Entry.Done = true;
      break;
    }
    After after = After::Stay;
    uint16_t k = SameKey(key);
    bool logging = k == 0x272B || k == 0x273B || k == 0x4E2B || k == 0x5000;
    if (c == 0x0D) {
      ShiftEnter(r);
      after = After::EndField;
    } else if (key == Key::Tab) {
      SendSetA(2, r);
    } else if (logging) {
      if (!Entry.EditMode) {
        if (IsValidExchange(r)) {
          SendSetA(3, r);
          Entry.Done = true;
          return;
        }
        SendSetA(4, r);
        ShowInvalidNumber();
      }
    } else if (FieldKey(key, r.rcvd, kNumberPlaces, Entry.NumberCursor, r)) {
    } else if (CommandKey(key, r, false, after)) {
    } else if (c >= 'A' && c <= 'Z') {
      int& cur = Entry.NumberCursor;
      if (Entry.InsertMode && cur < kNumberPlaces)
        std::memmove(r.rcvd + cur, r.rcvd + cur - 1, kNumberPlaces - cur);
      r.rcvd[cur - 1] = static_cast<char>(c);
      if (cur < kNumberPlaces) ++cur;
    }
    if (Entry.Quit) return;
    ShowEntryNumber(r);
    if (after == After::EndField) break;
    PlaceCursor(false);
  }
  CheckOnLeaving(r);
}

bool Cancelled() {
  return Entry.Quit || (Entry.EditMode && Entry.EditCancel);
}

bool IsDuplicate(const QsoRecord& r) {
  return Entry.EditMode ? CheckDuplicateInEdit(Log, r, Entry.EditPos) : CheckDuplicate(Log, r);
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

void EditEntry(QsoRecord& r) {
  Entry.Done = false;
  Entry.EditCancel = false;
  do {
    ShowBandField(r, EntryRow(), EntryBg());
    ShowReportField(r, EntryRow(), EntryBg());
    if (Entry.ManualDate && Entry.TimePerQso) TypeEntryTime(r);
    CallFieldEditor(r);
    if (Cancelled()) return;
    while (IsDuplicate(r)) {
      ShowDupe(r, EntryRow(), Entry.EditMode);
      ClearRecord(r);
      ShowEntryCall(r);
      ShowEntryNumber(r);
      Entry.CallCursor = Entry.NumberCursor = 1;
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
  } while (!(Entry.Done && IsValidExchange(r)));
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

void TypeEntryTime(QsoRecord& r) {
  char initial[8];
  std::snprintf(initial, sizeof initial, "%04d", r.time < 0 || r.time > 9999 ? 0 : r.time);
  EditWordAttr = Entry.EditMode ? 0x4F : 0x0F;
  ShortString typed;
  // The log window's inside is the console window: column 1 is screen
  // column 2.
  WindowState saved;
  SaveWindowState(saved);
  ConsoleWindow(2, kLogTopRow + 1, 31, kLogTopRow + kLogLines);
  EditWord(typed, 1, Windows.LogRow, 4, 4, initial);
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

void BackupCommand(QsoRecord& r) {
  // The SuperCheck2 box stands over the log window: closed around the redraw.
  bool box = AskHook(EntryCommand::SuperCheck2Shown, 0, r);
  if (box) AskHook(EntryCommand::ToggleSuperCheck2, 0, r);
  BackupWithRotation();
  ShowLast20(Log);
  if (box) AskHook(EntryCommand::ToggleSuperCheck2, 0, r);
}

void ShowInvalidNumber() {
  SaveRow(24);
  PutString(2, 24, Windows.FrameColour, std::string(28, static_cast<char>(FrameChars.c[6])));
  PutString(2, 24, 14, "Invalid number");
  bool escaped = false;
  WaitKeyEsc(escaped);
  RestoreRow(24);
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
