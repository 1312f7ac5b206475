// The logger's start-up, command line, contact loop, main menu and exit
// command. Subsystems outside the log core come in through Hooks and
// EntryCommandHook (wired by tavo_main.cpp); the keyer and the settings are
// called directly, as the log core links them anyway.
#include "log/main.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "keyer/engine.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "log/entry.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/keyboard.h"
#include "platform/sjis.h"
#include "platform/terminal.h"
#include "screen/editors.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"

RunState Run;
MainHooks Hooks = {};

namespace {

void Call(void (*f)()) {
  if (f) f();
}

// A text of the program (written here in UTF-8) as the screen's Shift-JIS.
std::string Sjis(const char* utf8) {
  return Utf8ToSjis(utf8);
}

void WriteAt(int x, int y, std::string_view s) {
  ConsoleGotoXY(x, y);
  ConsoleWrite(s);
}

// A file name option: the characters after the option letters as typed
// (existing files are found ignoring case), ext appended when there is no
// '.', at most 12 characters.
ShortString NameOption(const std::string& arg, std::size_t from, const char* ext) {
  std::string name = arg.substr(from);
  if (name.find('.') == std::string::npos) name += ext;
  return ShortString(name.substr(0, 12));
}

int TwoDigits(const std::string& s, std::size_t at) {
  if (s.size() < at + 2 || !std::isdigit(static_cast<unsigned char>(s[at])) ||
      !std::isdigit(static_cast<unsigned char>(s[at + 1])))
    return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void CapsNotice() {
  if (CapsLockOn()) return;
  OpenPopup(21, 7, 60, 11, "", 10, 10);
  ConsoleClrScr();
  WriteAt(6, 2, Sjis("CAPS キーをロックして下さい"));
  DelayMs(3000);
  ClosePopup();
}

// Step 9: false when the operator left with Esc.
bool AskLogName() {
  ConsoleGotoXY(1, 3);
  ConsoleWriteLn(Sjis("ログファイルの名前を入力して下さい。拡張子は必要ありません。"));
  ConsoleWriteLn(Sjis("（ディフォルト log）"));
  WindowState saved;
  SaveWindowState(saved);
  ConsoleWindow(2, 5, 15, 7);
  DrawFrame("File name", FrameChars, 4, 4);
  ShortString name;
  bool escaped = false;
  ShowCursor();
  EditField(1, 1, 8, true, true, false, "", name, escaped);
  RestoreWindowState(saved);
  if (escaped) return false;
  // The letter class lets blanks through; a file name has none.
  std::string n;
  for (char c : name.View())
    if (c != ' ') n += c;
  Run.LogName = ShortString(n.empty() ? std::string("log") : n);
  return true;
}

void StartBanner() {
  OpenPopup(20, 7, 60, 12, "", 10, 10);
  ConsoleClrScr();
  WriteAt(18, 1, "Tavo");
  WriteAt(11, 2, "Version  MWT 4.1v");
  WriteAt(12, 3, "August 20, 1999");
  WaitKey();
  ClosePopup();
}

// The lowest band the settings enable (0 when none is).
uint8_t LowestBand() {
  for (int b = 0; b < kBandCount; ++b)
    if (Settings.BandEnabled[b]) return static_cast<uint8_t>(b);
  return 0;
}

// Step 18: the next contact continues with the last one's band, mode,
// report, power and CQ flag, also on a band the settings now leave out (b
// moves off it). Values the logger never writes (a damaged or foreign log)
// are not carried on into new contacts.
void ContinueFrom(const QsoRecord& last) {
  QsoRecord& e = Run.CurrentEntry;
  e = last;
  if (e.band >= kBandCount) e.band = LowestBand();
  if (e.mode >= kModeCount) e.mode = 1;
  int readability = e.rst / 10, strength = e.rst % 10;
  if (readability < 1 || readability > 5 || strength < 1) e.rst = 59;
  if (e.power >= kPowerCount) e.power = 7;
  if (e.cq > 1) e.cq = 0;
}

void RedrawScore() {
  UpdateScore();
}

void EndOfRun() {
  StopKeyer();
  Call(Hooks.stopSubsystems);
  ConsoleWindow(1, 1, kScreenCols, kScreenRows);
  ClearScreen();
  SpeakerOff();
  ShowCursor();
}

}  // namespace

void ResetRun() {
  Run.LogName = ShortString();
  Run.CurrentEntry = BlankRecord();
  Run.ContactsCounter = 0;
  Run.ClockOnRow1 = false;
  Run.KeyboardSendOption = false;
  Run.ExitCode = 0;
}

void SettingsNameFromArgs(const std::vector<std::string>& args) {
  SettingsFileName = "tavo.cfg";
  for (const std::string& raw : args) {
    std::string a = Upper(raw);
    if (a.size() >= 2 && (a[0] == '-' || a[0] == '/') && a[1] == 'G')
      SettingsFileName = NameOption(raw, 2, ".CFG");
  }
}

void ReadCommandLine(const std::vector<std::string>& args) {
  for (const std::string& raw : args) {
    std::string a = Upper(raw);
    if (a.empty()) continue;
    if (a[0] != '-' && a[0] != '/') {
      // File names keep the case they were typed in: on Linux a path's
      // directories must, and existing files are found ignoring case.
      Run.LogName = ShortString(raw);
      continue;
    }
    // An option sign alone names no option.
    if (a.size() < 2) continue;
    char third = a.size() > 2 ? a[2] : '\0';
    switch (a[1]) {
      case 'B':
        if (third == '-' || third == '0') Dupe.DupeBeep = false;
        break;
      case 'C':
        if (third >= '0' && third <= '8') Windows.FrameColour = static_cast<uint8_t>(third - '0');
        if (third == 'L') Run.ClockOnRow1 = true;
        break;
      case 'J':
        Entry.JMode = true;
        break;
      case 'L': {
        int n = TwoDigits(a, 2);
        if (n >= 0) {
          Settings.LoopSeconds = n / 10.0;
          SetLoopSeconds(n / 10.0);
        }
        break;
      }
      case 'P':
        if (third == 'C') {
          Entry.ManualDate = true;
          int m = TwoDigits(a, 3), d = TwoDigits(a, 5);
          ClockDateTime now = ClockNow();
          // A day the month does not have (0231) would be written into
          // every contact: today's day stands instead.
          static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
          Entry.ManualMonth = static_cast<uint8_t>(m >= 1 && m <= 12 ? m : now.month);
          int most = days[Entry.ManualMonth - 1];
          Entry.ManualDay = static_cast<uint8_t>(d >= 1 && d <= most ? d : now.day);
        }
        break;
      case 'R':
        if (third == 'S') {
          static const struct {
            const char* text;
            uint8_t index;
          } speeds[] = {{"30", 2}, {"60", 3}, {"12", 4}, {"24", 5}, {"48", 6}, {"96", 7}};
          for (const auto& s : speeds)
            if (a.compare(3, 2, s.text) == 0 && a.size() >= 5) Settings.BaudIndex = s.index;
        } else if (third != '\0') {
          Run.KeyboardSendOption = true;
        }
        break;
      case 'S':
        if (third == 'B') {
          Settings.SubFileName = NameOption(raw, 3, ".SUB");
        } else if (third == 'C' || third == 'P') {
          Settings.SpcFileName = NameOption(raw, 3, ".SPC");
        } else if (third >= '0' && third <= '9') {
          LogFile.SyncOn = true;
          if (third == '1') LogFile.SyncEvery = 1;
          if (third == '5') LogFile.SyncEvery = 5;
        }
        break;
      case 'T':
        if (third == 'I') Entry.TimePerQso = true;
        break;
      default:
        break;
    }
  }
}

void DrawContestScreen() {
  ConsoleWindow(1, 1, kScreenCols, kScreenRows);
  ClearScreen();
  DrawFunctionKeyBar(Run.CurrentEntry);
  DrawVersionLine();
  DrawRatesWindow();
  DrawCwWindow();
  DrawDataWindow();
  UpdateScore();
  DrawLogWindow();
}

int TavoMain(int argc, char** argv, bool openTerminal) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  if (openTerminal) {
    std::string err;
    // The screen starts at the first flush: what start-up says before it
    // (ports, audio) reaches standard error as plain lines.
    if (!TerminalOpenDeferred(err)) {
      std::fprintf(stderr, "tavo: %s\n", err.c_str());
      return 1;
    }
    InstallExitSignals();
    UseTerminalKeyboard();
  }
  // 1. Each subsystem's own set-up.
  VideoInit();
  InitFrameChars();
  InitPopups();
  InitHelp();
  InitCodeTable();
  Call(Hooks.startSubsystems);
  // 2.
  ResetRun();
  ResetPersistence();
  ResetWindows();
  ResetEntry();
  ResetScore();
  ResetMessages();
  StartKeyer();
  // Runs before every other exit handler, on every way out.
  RegisterTransmitterRelease();
  // 3, 4. A missing file ends the program here with exit code 1.
  SettingsNameFromArgs(args);
  ReadSettings();
  OpenKeyPort();
  // 5.
  ReadCommandLine(args);
  // 6.
  Call(Hooks.loadCheckList);
  // 7, 8.
  ConsoleWindow(1, 1, kScreenCols, kScreenRows);
  ClearScreen();
  DrawVersionLine();
  CapsNotice();
  // 9.
  if (Run.LogName.Empty() && !AskLogName()) {
    StopKeyer();
    Call(Hooks.stopSubsystems);
    return 0;
  }
  // 10, 11. A drive error ends the program here with exit code 9.
  OpenLog(Run.LogName.View());
  // 12.
  Call(Hooks.openMemoFile);
  // 13.
  Entry.EditMode = false;
  Windows.LogRow = kEntryRow;
  ClearScreen();
  LogFile.syncCounter = 0;
  ClearRecord(Run.CurrentEntry);
  // 14. The score state is cleared; -B- has already spoken for the beep.
  bool beep = Dupe.DupeBeep;
  ResetScore();
  Dupe.DupeBeep = beep;
  ScoreRedraw = RedrawScore;
  LoadLog();
  // 15, 16.
  ResetRateRing();
  Run.CurrentEntry.band = LowestBand();
  Run.CurrentEntry.mode = 1;
  Run.CurrentEntry.rst = 59;
  Run.CurrentEntry.power = 7;
  Entry.InsertMode = true;
  // 17, 18, 19.
  DrawContestScreen();
  if (Log.count > 0) {
    ContinueFrom(Log.last->record);
    RecomputeScore(Log);
    ShowLast20(Log);
  }
  ShowMultipliers(Run.CurrentEntry);
  // 20, 21.
  StartBanner();
  std::memset(Entry.LastCall, ' ', sizeof Entry.LastCall);
  if (Entry.JMode) ShowJMode();
  // 22.
  Call(Hooks.startSerialLink);

  // The contact loop works in the log window's inside, where the logged
  // line scrolls up above the entry row.
  ConsoleWindow(2, kLogTopRow + 1, 31, kLogTopRow + kLogLines);
  ShowCursor();
  while (!Entry.Quit) {
    QsoRecord& e = Run.CurrentEntry;
    Entry.CallCursor = Entry.NumberCursor = 1;
    ClearRecord(e);
    e.rst = 59;
    StampTime(e);
    ShowTimeField(e, LogScreenRow(Windows.LogRow), 0);
    e.cq = Entry.CqFlag;
    ShowCqFlag(e.cq);
    EditEntry(e);
    if (Entry.Quit) break;
    LogCurrentEntry();
  }
  return Run.ExitCode;
}

void LogCurrentEntry() {
  QsoRecord& e = Run.CurrentEntry;
  std::memcpy(Entry.LastCall, e.call, sizeof Entry.LastCall);
  MarkMultiplier(e);
  UpdateRates();
  ShowMultipliers(e);
  ScoreContact(e);
  int row = LogScreenRow(Windows.LogRow);
  if (e.newMulti == 1) PutCell(31, row, 10, '*');
  PutCell(29, row, 14, static_cast<uint8_t>('0' + e.points % 10));
  // A failed write has been told; the contact is in the list and on the
  // screen and goes to disk with the next rewrite.
  AppendContact(e);
  ScrollWindowUp(Windows.LogRow);
  UpdateScore();
  if (EntryCommandHook && EntryCommandHook(EntryCommand::SuperCheck2Shown, 0, e)) {
    ClearRecord(e);
    EntryCommandHook(EntryCommand::ToggleSuperCheck2, 0, e);
    EntryCommandHook(EntryCommand::ToggleSuperCheck2, 0, e);
  }
  ++Run.ContactsCounter;
  if (Settings.BackupEvery != 0 && Run.ContactsCounter % Settings.BackupEvery == 0) AutoBackup();
}

void MainMenu(QsoRecord& entry) {
  PickInEditMode = Entry.EditMode;
  uint16_t choice = PickChoice[kPickMain];
  PickFromList(kPickMain, MainMenuEntries, 3, 3, choice);
  ShowCursor();
  switch (choice) {
    case 1:
      BackupCommand(entry);
      break;
    case 2:
      if (EntryCommandHook) EntryCommandHook(EntryCommand::CwMenu, 0, entry);
      RedrawCwValues();
      break;
    case 3:
      if (EntryCommandHook) EntryCommandHook(EntryCommand::EditMemo, 0, entry);
      break;
    case 4:
      // The memos are gone: the contact on the entry line points at none.
      if (ResetMemo()) entry.memoNo = 0;
      break;
    case 5:
      MultiMap();
      break;
    case 6:
      ExitCommand();
      break;
    default:  // Esc
      break;
  }
}

bool ExitCommand() {
  OpenPopup(20, 7, 60, 14, "", 4, 4);
  ConsoleClrScr();
  WriteAt(3, 2, Sjis("Tavo を終了します。よろしいですか？"));
  WriteAt(12, 5, "Hit ESC to cancel");
  bool escaped = false;
  WaitKeyEsc(escaped);
  ClosePopup();
  if (escaped) return false;
  if (!ExitProgram()) {
    // The Error pop-up has told why; the operator frees the disk and tries
    // again, since ending now would lose what the file lacks.
    OpenPopup(20, 7, 60, 14, "Error", 4, 4);
    ConsoleClrScr();
    ConsoleGotoXY(1, 2);
    WriteCentered(Sjis("ログを保存できないので終了しません"));
    ConsoleGotoXY(1, 5);
    WriteCentered("Hit any key");
    WaitKey();
    ClosePopup();
    return false;
  }
  EndOfRun();
  Run.ExitCode = 1;
  Entry.Quit = true;
  return true;
}
