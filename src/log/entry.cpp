// The entry line's two field editors and the dispatch of every entry-line
// key. The fields are edited in place in the record: call (10 places) and
// the first 3 places of rcvd. The screen cursor stands at column 6 + call
// cursor or 19 + number cursor of the entry row.
#include "log/entry.h"

#include <cstdio>
#include <cstring>
#include <string>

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

int Ask(EntryCommand c, int arg, QsoRecord& r) {
  return EntryCommandHook ? EntryCommandHook(c, arg, r) : 0;
}

int Row() {
  return LogScreenRow(Windows.LogRow);
}
uint8_t Bg() {
  return Entry.EditMode ? 64 : 0;
}

void ShowCall(const QsoRecord& r) {
  ShowCallField(r, Row(), 15 | Bg());
}
void ShowNumber(const QsoRecord& r) {
  ShowRcvdField(r, Row(), Bg());
}
void ShowTime(const QsoRecord& r) {
  ShowTimeField(r, Row(), Bg());
}

void PlaceCursor(bool callField) {
  int x = callField ? 6 + Entry.CallCursor : 19 + Entry.NumberCursor;
  VideoSetCursorPos(x, Row());
}

// How a handled key leaves the editor.
enum class After { Stay, EndField };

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
      ShowCall(r);
      ShowNumber(r);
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

// ---- keys that change the record --------------------------------------------

void StepBand(QsoRecord& r, int step) {
  int b = r.band < kBandCount ? r.band : 0;
  for (int i = 1; i <= kBandCount; ++i) {
    int c = ((b + step * i) % kBandCount + kBandCount) % kBandCount;
    if (Settings.BandEnabled[c]) {
      r.band = static_cast<uint8_t>(c);
      break;
    }
  }
  // With no band enabled nothing changes.
  ShowBandField(r, Row(), Bg());
  ShowMultipliers(r);
}

void NextReadability(QsoRecord& r) {
  int d = r.rst / 10 % 10;
  r.rst = static_cast<uint8_t>((d >= 5 ? 1 : d + 1) * 10 + r.rst % 10);
  ShowReportField(r, Row(), Bg());
}

void NextStrength(QsoRecord& r) {
  int d = r.rst % 10;
  r.rst = static_cast<uint8_t>(r.rst / 10 % 10 * 10 + (d >= 9 ? 1 : d + 1));
  ShowReportField(r, Row(), Bg());
}

void ToggleCq(QsoRecord& r) {
  if (Entry.EditMode) {
    r.cq = r.cq ? 0 : 1;
  } else {
    Entry.CqFlag = !Entry.CqFlag;
    r.cq = Entry.CqFlag;
  }
  ShowCqFlag(r.cq);
}

void ShiftEnter(QsoRecord& r) {
  std::memmove(r.rcvd + 1, r.rcvd, kRcvdSize - 1);
  r.rcvd[0] = '#';
  Entry.Done = true;
}

// Keys whose whole work is one command of another subsystem.
struct HookKey {
  uint16_t code;
  EntryCommand command;
};
constexpr HookKey kHookKeys[] = {
    {0x2166, EntryCommand::ToggleMessageSet},   // f
    {0x1579, EntryCommand::SpeedUp},            // y
    {0x1519, EntryCommand::SpeedUp},            // Ctrl+Y
    {0x1675, EntryCommand::SpeedDown},          // u
    {0x1615, EntryCommand::SpeedDown},          // Ctrl+U
    {0x342E, EntryCommand::ToggleFixedSpeed},   // .
    {0x1414, EntryCommand::ToggleSidetone},     // Ctrl+T
    {0x1312, EntryCommand::SwapPaddle},         // Ctrl+R
    {0x1769, EntryCommand::KeyboardSending},    // i
    {0x2500, EntryCommand::KeyboardSending},    // Alt+K
    {0x2D78, EntryCommand::AuxPulse},           // x
    {0x3500, EntryCommand::TogglePtt},          // scan 35 alone
    {0x7D5C, EntryCommand::TogglePtt},          // yen
    {0xAB00, EntryCommand::TogglePtt},          //
    {0x0D5E, EntryCommand::SuperCheckPartial},  // ^
    {0x1600, EntryCommand::SuperCheckPartial},  // Alt+U
    {0x5100, EntryCommand::SuperCheckPartial},  // PgDn
    {0x6700, EntryCommand::SuperCheckPartial},  // Ctrl+F10
    {0x0C5F, EntryCommand::SubScreen},          // _
    {0x735F, EntryCommand::SubScreen},          // _ (scan 73)
    {0x2600, EntryCommand::MemoryLeft},         // Alt+L
    {0x3200, EntryCommand::MemoryLeft},         // Alt+M
    {0x2200, EntryCommand::QsoGraph},           // Alt+G
    {0x3100, EntryCommand::EditMemo},           // Alt+N
    {0x1400, EntryCommand::Terminal},           // Alt+T
};

// Keys of the key table that both fields handle the same way. The call
// field's Tab and Ctrl+L and the number field's Tab and logging keys are
// the editors' own.
bool CommandKey(uint16_t key, QsoRecord& r, bool callField, After& after) {
  after = After::Stay;
  uint16_t k = SameKey(key);
  if (k >= 0x3B00 && k <= 0x4200 && (k & 0xFF) == 0) {
    Ask(EntryCommand::SendMessage, (k >> 8) - 0x3B + 1, r);
    return true;
  }
  if (k >= 0x5400 && k <= 0x5B00 && (k & 0xFF) == 0) {
    Ask(EntryCommand::EditMessage, (k >> 8) - 0x54 + 1, r);
    return true;
  }
  for (const HookKey& h : kHookKeys) {
    if (h.code == k) {
      Ask(h.command, 0, r);
      return true;
    }
  }
  switch (k) {
    case 0x011B:  // Esc
      if (Ask(EntryCommand::StopSending, 0, r)) return true;
      if (Entry.EditMode) {
        Entry.EditCancel = true;
        after = After::EndField;
      } else {
        MainMenu(r);
      }
      return true;
    case 0x1C0D:  // Enter with Shift (without it, Enter ends the field earlier)
      ShiftEnter(r);
      after = After::EndField;
      return true;
    case 0x5200:  // Ins
      Entry.InsertMode = !Entry.InsertMode;
      return true;
    case 0x240A:  // Ctrl+J
      Entry.JMode = !Entry.JMode;
      ShowJMode();
      return true;
    case 0x1071:  // q
      ToggleCq(r);
      return true;
    case 0x1474:  // t
      StampTime(r);
      ShowTime(r);
      return true;
    case 0x2F76:  // v
      Ask(EntryCommand::TimePopup, Windows.LogRow, r);
      Entry.ManualTime = r.time;
      ShowTime(r);
      return true;
    case 0x2F16:  // Ctrl+V
      TypeEntryTime(r);
      return true;
    case 0x180F:  // Ctrl+O
    case 0x1910:  // Ctrl+P
      Ask(k == 0x180F ? EntryCommand::StepMinuteBack : EntryCommand::StepMinuteForward, 0, r);
      if (Entry.ManualDate) Entry.ManualTime = r.time;
      ShowTime(r);
      return true;
    case 0x1372:  // r
      NextReadability(r);
      return true;
    case 0x1F73:  // s
      NextStrength(r);
      return true;
    case 0x3062:
    case 0x5F00:  // b, Ctrl+F2
      StepBand(r, 1);
      return true;
    case 0x5E00:  // Ctrl+F1
      StepBand(r, -1);
      return true;
    case 0x2C7A:  // z
    case 0x2C1A:  // Ctrl+Z
      Ask(EntryCommand::StartCqLoop, k == 0x2C1A, r);
      return true;
    case 0x1011:  // Ctrl+Q
      if (callField) Ask(EntryCommand::TogglePaddleCapture, 0, r);
      return true;
    case 0x2E00:  // Alt+C
      Ask(EntryCommand::CwMenu, 0, r);
      RedrawCwValues();
      return true;
    case 0x4300:  // F9
      MultiplierCheck(r);
      return true;
    case 0x4400:  // F10
    case 0x5D00:  // Shift+F10
      PartialCheck(Log, r, callField ? PartialKind::Call : PartialKind::Exchange, k == 0x5D00);
      return true;
    case 0x1A40:  // @
    case 0x0B00:
      PartialCheck(Log, r, PartialKind::Position, k == 0x0B00);
      return true;
    case 0x1200:
    case 0xA100:  // Alt+E, Alt+PgDn
      if (!Entry.EditMode && Ask(EntryCommand::ToggleSuperCheck2, 0, r)) ShowLast20(Log);
      return true;
    case 0x2300:
    case 0x2368:
    case 0x4F00:  // Alt+H, h, End
      ShowHelp(Entry.EditMode);
      return true;
    case 0x1F00:  // Alt+S
      Ask(EntryCommand::ScratchSheet, 0, r);
      ShowCall(r);
      ShowNumber(r);
      return true;
    case 0x2C00:  // Alt+Z
      MultiMap();
      return true;
    case 0x3000:  // Alt+B
      if (!Entry.EditMode) BackupCommand(r);
      return true;
    case 0x1100:  // Alt+W
      AutoBackup();
      return true;
    case 0x332C:  // ,
      if (!Entry.EditMode) MainMenu(r);
      return true;
    case 0x2D00:  // Alt+X
      if (ExitCommand()) after = After::EndField;
      return true;
    case 0x4800:  // Up
      if (!Entry.EditMode && Log.count > 0) Ask(EntryCommand::EnterEditMode, 0, r);
      return true;
    default:
      return false;
  }
}

// Keys that open a window or start another subsystem: while a Tab message
// is being sent they first reload it for the call as it now stands.
bool OpensSomething(uint16_t key) {
  switch (SameKey(key)) {
    case 0x1474:
    case 0x1372:
    case 0x1F73:
    case 0x3062:
    case 0x5F00:
    case 0x5E00:
    case 0x5200:
    case 0x240A:
    case 0x1071:
    case 0x0E08:
    case 0x2308:
    case 0x2004:
    case 0x5300:
    case 0x2064:
    case 0x2E03:
    case 0x2E63:
    case 0x1117:
    case 0x1177:
    case 0x250B:
    case 0x256B:
    case 0x1E01:
    case 0x1E61:
    case 0x1205:
    case 0x1265:
    case 0x2106:
    case 0x4D00:
    case 0x3002:
    case 0x266C:
    case 0x4B00:
      return false;
    default:
      return true;
  }
}

// ---- the call field ---------------------------------------------------------------

bool IsCallChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '?' || c == '#' ||
         c == '*' || c == '.';
}

void TypeCallChar(QsoRecord& r, char c, bool& tabPending) {
  if (Ask(EntryCommand::TypingStops, 0, r)) tabPending = false;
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
    if (callField && tabPending && Ask(EntryCommand::CallSlot, 0, r) == 0) {
      bool dupe = CheckDuplicate(Log, r);
      Ask(EntryCommand::ReloadTabMessage, dupe ? 8 : 2, r);
      if (!dupe) {
        leave = true;
        return 0;
      }
      ShowDupe(r, Row(), false);
      ClearRecord(r);
      Entry.CallCursor = Entry.NumberCursor = 1;
      tabPending = false;
      ShowCall(r);
      ShowNumber(r);
      PlaceCursor(true);
    }
    if (IdleKeyReady()) return ReadKeyCode();
    if (callField) {
      if (uint16_t k = static_cast<uint16_t>(Ask(EntryCommand::PaddleKey, 0, r))) return k;
    }
  }
}

// Leaving a field with the contact finished: an invalid exchange is told.
void CheckOnLeaving(const QsoRecord& r) {
  if (Entry.Done && !Entry.EditMode && !Entry.Quit && !IsValidExchange(r)) ShowInvalidNumber();
}

void CallTab(QsoRecord& r, bool& tabPending) {
  bool dupe = CheckDuplicate(Log, r);
  Ask(EntryCommand::SendTabMessage, dupe ? 8 : 2, r);
  tabPending = true;
}

void CallFieldEditor(QsoRecord& r) {
  Entry.Done = false;
  bool tabPending = false;
  ShowCall(r);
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
    if (tabPending && OpensSomething(key) && key != Key::Tab && !IsCallChar(c))
      Ask(EntryCommand::ReloadTabMessage, CheckDuplicate(Log, r) ? 8 : 2, r);
    if (c == 0x0D) {
      ShiftEnter(r);
      after = After::EndField;
    } else if (key == Key::Tab) {
      if (!Entry.EditMode) CallTab(r, tabPending);
    } else if (key == 0x260C) {  // Ctrl+L
      if (ShiftDown())
        Ask(EntryCommand::SendQrl, 0, r);
      else
        std::memcpy(r.call, Entry.LastCall, kCallSize);
    } else if (FieldKey(key, r.call, kCallSize, Entry.CallCursor, r)) {
    } else if (CommandKey(key, r, true, after)) {
    } else if (IsCallChar(c)) {
      TypeCallChar(r, static_cast<char>(c), tabPending);
    }
    if (Entry.Quit) return;
    if (Ask(EntryCommand::CallSlot, 0, r) != 0) Ask(EntryCommand::RefreshCall, 0, r);
    ShowCall(r);
    if (Ask(EntryCommand::SuperCheck2Shown, 0, r)) Ask(EntryCommand::UpdateSuperCheck2, 0, r);
    if (after == After::EndField) break;
    PlaceCursor(true);
  }
  // An invalid exchange is told by EditEntry once the duplicate check and
  // the worked-elsewhere copy are done: a station worked on another band
  // finished with Enter gets its exchange copied, which is then valid.
}

void NumberFieldEditor(QsoRecord& r) {
  Entry.Done = false;
  ShowNumber(r);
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
      Ask(EntryCommand::SendSetA, 2, r);
    } else if (logging) {
      if (!Entry.EditMode) {
        if (IsValidExchange(r)) {
          Ask(EntryCommand::SendSetA, 3, r);
          Entry.Done = true;
          return;
        }
        Ask(EntryCommand::SendSetA, 4, r);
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
    ShowNumber(r);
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
  Entry.MessageSet = Entry.VoiceSet = 1;
}

void EditEntry(QsoRecord& r) {
  Entry.Done = false;
  Entry.EditCancel = false;
  do {
    ShowBandField(r, Row(), Bg());
    ShowReportField(r, Row(), Bg());
    if (Entry.ManualDate && Entry.TimePerQso) TypeEntryTime(r);
    CallFieldEditor(r);
    if (Cancelled()) return;
    while (IsDuplicate(r)) {
      ShowDupe(r, Row(), Entry.EditMode);
      ClearRecord(r);
      ShowCall(r);
      ShowNumber(r);
      Entry.CallCursor = Entry.NumberCursor = 1;
      CallFieldEditor(r);
      if (Cancelled()) return;
    }
    if (!Entry.EditMode && r.rcvd[0] == ' ') {
      StampTime(r);
      ShowTime(r);
    }
    if (Dupe.WorkedElsewhere && Dupe.FirstElsewhere) {
      std::memcpy(r.rcvd, Dupe.FirstElsewhere->record.rcvd, kRcvdSize);
      ShowNumber(r);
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
  ShowTime(r);
}

void BackupCommand(QsoRecord& r) {
  // The SuperCheck2 box stands over the log window: closed around the redraw.
  bool box = Ask(EntryCommand::SuperCheck2Shown, 0, r);
  if (box) Ask(EntryCommand::ToggleSuperCheck2, 0, r);
  BackupWithRotation();
  ShowLast20(Log);
  if (box) Ask(EntryCommand::ToggleSuperCheck2, 0, r);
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
  ShowTime(r);
  ShowCall(r);
  ShowReportField(r, Row(), Bg());
  ShowNumber(r);
  ShowBandField(r, Row(), Bg());
}

void ShowJMode() {
  PutCell(1, 1, 12, Entry.JMode ? 'J' : ' ');
}

void ShowCqFlag(bool on) {
  PutString(11, 1, 12, on ? "CQ" : "  ");
}
