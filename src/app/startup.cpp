// Start-up in its order, the command line, the log-name prompt and the
// banner, and the stop steps after the contact loop.
#include "app/startup.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/rigfreq.h"
#include "base/version.h"
#include "keyer/codetable.h"
#include "keyer/cwmenu.h"
#include "keyer/engine.h"
#include "keyer/kbmode.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "keyer/paddle.h"
#include "log/entry.h"
#include "log/entrykeys.h"
#include "log/loop.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/audio.h"
#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exitchain.h"
#include "platform/keyboard.h"
#include "platform/notices.h"
#include "platform/sjis.h"
#include "platform/terminal.h"
#include "rig/rig.h"
#include "screen/editors.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/keytable.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "serial/driver.h"
#include "serial/terminal.h"
#include "settings/settings.h"
#include "share/share.h"
#include "tools/checklist.h"
#include "tools/memo.h"
#include "tools/tools.h"
#include "voice/memory.h"
#include "voice/record.h"
#include "voice/voice.h"

namespace {

// A file name option: the characters after the option letters as typed
// (existing files are found ignoring case), ext appended when there is no
// '.', at most 12 characters.
ShortString NameOption(const std::string& arg, std::size_t from, const char* ext) {
  std::string name = arg.substr(from);
  if (name.find('.') == std::string::npos) name += ext;
  return ShortString(name.substr(0, 12));
}

// The settings file of -G: the name as given, cut to 12 characters, then
// ".CFG" when it has no '.', so that a name of up to 12 characters is
// found as typed (fieldday24 gives fieldday24.CFG).
ShortString SettingsOption(const std::string& arg) {
  std::string name = arg.substr(2, 12);
  if (name.find('.') == std::string::npos) name += ".CFG";
  return ShortString(name);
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

// What start-up told on standard error, which the screen now covers:
// shown once more over the bottom of the screen while start-up goes on,
// until the first key or kStartupNoticeMs.
void ShowStartupNotices() {
  std::vector<std::string> rows = StartupNoticeRows(StartupNotices());
  if (rows.empty()) return;
  const int y1 = kScreenRows - 1 - static_cast<int>(rows.size());
  OpenPopup(2, y1, 79, kScreenRows, "Notices", 4, 4);
  ConsoleClrScr();
  for (std::size_t i = 0; i < rows.size(); ++i) ConsoleWriteAt(1, static_cast<int>(i) + 1, rows[i]);
  PassOverScreen(2, y1, 79, kScreenRows, kStartupNoticeMs);
  ClosePopup();
}

// Caps Lock is off: the reminder is shown over the screen for three seconds
// (or until the first key) while start-up goes on.
void CapsNotice() {
  if (CapsLockOn()) return;
  OpenPopup(21, 7, 60, 11, "", 10, 10);
  ConsoleClrScr();
  ConsoleWriteAt(6, 2, Utf8ToSjis("CAPS キーをロックして下さい"));
  PassOverScreen(21, 7, 60, 11, kCapsNoticeMs);
  ClosePopup();
}

// False when the operator left with Esc.
bool AskLogName() {
  ConsoleGotoXY(1, 3);
  ConsoleWriteLn(Utf8ToSjis("ログファイルの名前を入力して下さい。拡張子は必要ありません。"));
  ConsoleWriteLn(Utf8ToSjis("（ディフォルト log）"));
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

// What every way out of a run does once the contact loop or the prompt has
// ended: the keyer stopped, the screen cleared.
void StopRun() {
  StopSharing();
  StopRig();
  StopFreqLog();
  UnhookIdle();
  StopPaddle();
  StopKeyer();
  ConsoleWindow(1, 1, kScreenCols, kScreenRows);
  ClearScreen();
  SpeakerOff();
  ShowCursor();
}

}  // namespace

std::vector<std::string> StartupNoticeRows(std::string_view all) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find('\n', at);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(at, end - at);
    if (line.substr(0, 6) == "tavo: ") line.remove_prefix(6);
    // Long lines are wrapped at a blank.
    while (line.size() > kNoticeWidth) {
      std::size_t cut = line.rfind(' ', kNoticeWidth);
      if (cut == std::string_view::npos || cut == 0) cut = kNoticeWidth;
      rows.emplace_back(line.substr(0, cut));
      line.remove_prefix(cut);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    rows.emplace_back(line);
    at = end + 1;
  }
  // What does not fit is counted on the last row; standard error has it all.
  if (rows.size() > kNoticeRows) {
    std::size_t left = rows.size() - (kNoticeRows - 1);
    rows.resize(kNoticeRows - 1);
    rows.push_back("... " + std::to_string(left) + " more rows on standard error");
  }
  return rows;
}

std::string SampleSettingsHint(const std::string& wanted) {
  const std::string sample = SamplePath("tavo.cfg");
  if (::access(sample.c_str(), R_OK) != 0) return {};
  // Names as a shell takes them: quoted when they hold more than the
  // characters of a plain path.
  auto quoted = [](const std::string& name) {
    if (!name.empty() &&
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789/._-+") == std::string::npos)
      return name;
    std::string q = "'";
    for (char c : name) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  return "Copy the sample settings: cp " + quoted(sample) + " " + quoted(wanted);
}

const OptionHelp TavoOptions[] = {
    {"name", "the log: name.bin and name.mem (asked for when not given)"},
    {"-B-, -B0", "no beep with the DUPE notice"},
    {"-Cn", "frame colour n of the windows, 0..8"},
    {"-CL", "a clock at the right of the top row"},
    {"-Gname", "settings file name (name.CFG when it has no extension) instead of tavo.cfg"},
    {"-J", "J mode from the start (a J before a call typed from its first place)"},
    {"-Lnn", "CQ loop interval, nn tenths of a second"},
    {"-PC[mmdd]", "manual date mmdd (today when left out) and manual time for new contacts"},
    {"-RSnn", "packet terminal speed: 30, 60, 12, 24, 48 or 96 (300 to 9600 bit/s)"},
    {"-Rx", "keyboard-sending option (any letter x but S)"},
    {"-SBname", "sub-screen text file (name.SUB when it has no extension)"},
    {"-SCname, -SPname", "check-partial list file (name.SPC when it has no extension)"},
    {"-Sn", "close and reopen the log after appending (-S1 every contact, -S5 every fifth)"},
    {"-TI", "with -PC: the time is typed before each contact"},
};
const int TavoOptionCount = static_cast<int>(sizeof TavoOptions / sizeof TavoOptions[0]);

int TavoHelpOrVersion(int argc, const char* const* argv) {
  // The documents where this program finds them: installed beside it, or
  // the checkout's when it runs from the build tree.
  const std::string footer = "Keys: " + DocumentPath("KEYS.md") +
                             " or tavo-keys.\nWiring: " + DocumentPath("HARDWARE.md") +
                             ".\nManual: man tavo.";
  return AnswerHelpOrVersion(argc, argv, "tavo", "tavo [name] [options]", TavoOptions,
                             TavoOptionCount, footer.c_str());
}

CommandLineOptions ReadCommandLine(const std::vector<std::string>& args) {
  CommandLineOptions o;
  ClockDateTime now = ClockNow();
  for (const std::string& raw : args) {
    std::string a = Upper(raw);
    if (a.empty()) continue;
    if (a[0] != '-' && a[0] != '/') {
      // File names keep the case they were typed in: on Linux a path's
      // directories must, and existing files are found ignoring case.
      o.LogName = ShortString(raw);
      continue;
    }
    // An option sign alone names no option.
    if (a.size() < 2) continue;
    char third = a.size() > 2 ? a[2] : '\0';
    switch (a[1]) {
      case 'B':
        if (third == '-' || third == '0') o.DupeBeepOff = true;
        break;
      case 'C':
        if (third >= '0' && third <= '8') o.FrameColour = third - '0';
        if (third == 'L') o.Clock = true;
        break;
      case 'G':
        o.SettingsFile = SettingsOption(raw);
        break;
      case 'J':
        o.JMode = true;
        break;
      case 'L': {
        // The (at most two) characters after -L as a number: -L5 is half a
        // second, -L25 two and a half.
        std::string tenths = a.substr(2, 2);
        if (!tenths.empty() && std::all_of(tenths.begin(), tenths.end(), [](char c) {
              return std::isdigit(static_cast<unsigned char>(c));
            }))
          o.LoopTenths = std::stoi(tenths);
        break;
      }
      case 'P':
        if (third == 'C') {
          o.ManualDate = true;
          int m = TwoDigits(a, 3), d = TwoDigits(a, 5);
          // A day the month does not have (0231) would be written into
          // every contact: today's day stands instead.
          static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
          o.ManualMonth = m >= 1 && m <= 12 ? m : now.month;
          int most = days[o.ManualMonth - 1];
          o.ManualDay = d >= 1 && d <= most ? d : now.day;
        }
        break;
      case 'R':
        if (third == 'S') {
          static const struct {
            const char* text;
            uint8_t index;
          } speeds[] = {{"30", 2}, {"60", 3}, {"12", 4}, {"24", 5}, {"48", 6}, {"96", 7}};
          for (const auto& s : speeds)
            if (a.compare(3, 2, s.text) == 0 && a.size() >= 5) o.BaudIndex = s.index;
        } else if (third != '\0') {
          o.KeyboardSend = true;
        }
        break;
      case 'S':
        if (third == 'B') {
          o.SubFile = NameOption(raw, 3, ".SUB");
        } else if (third == 'C' || third == 'P') {
          o.SpcFile = NameOption(raw, 3, ".SPC");
        } else if (third >= '0' && third <= '9') {
          o.Sync = true;
          if (third == '1') o.SyncEvery = 1;
          if (third == '5') o.SyncEvery = 5;
        }
        break;
      case 'T':
        if (third == 'I') o.TimePerQso = true;
        break;
      default:
        break;
    }
  }
  return o;
}

void ApplyCommandLine(const CommandLineOptions& o) {
  if (!o.LogName.Empty()) Run.LogName = o.LogName;
  if (o.DupeBeepOff) Dupe.DupeBeep = false;
  if (o.FrameColour >= 0) Windows.FrameColour = static_cast<uint8_t>(o.FrameColour);
  if (o.Clock) Run.ClockOnRow1 = true;
  if (o.JMode) Entry.JMode = true;
  if (o.LoopTenths >= 0) SetLoopSeconds(o.LoopTenths / 10.0);
  if (o.ManualDate) {
    Entry.ManualDate = true;
    Entry.ManualMonth = static_cast<uint8_t>(o.ManualMonth);
    Entry.ManualDay = static_cast<uint8_t>(o.ManualDay);
  }
  if (o.BaudIndex >= 0) Settings.BaudIndex = static_cast<uint8_t>(o.BaudIndex);
  if (o.KeyboardSend) Run.KeyboardSendOption = true;
  if (!o.SubFile.Empty()) Settings.SubFileName = o.SubFile;
  if (!o.SpcFile.Empty()) Settings.SpcFileName = o.SpcFile;
  if (o.Sync) {
    LogFile.SyncOn = true;
    if (o.SyncEvery) LogFile.SyncEvery = static_cast<uint8_t>(o.SyncEvery);
  }
  if (o.TimePerQso) Entry.TimePerQso = true;
}

// The rows of the subsystems above the log core, after its own.
static void RegisterUpperKeys() {
  RegisterToolKeys();
  RegisterSerialKeys();
}

void RegisterAllKeys() {
  ResetKeyTable();
  RegisterEntryKeys();
  RegisterKeyerKeys();
  RegisterUpperKeys();
}

void ResetProgram() {
  // The logger and what it stands on, then the subsystems above it.
  ResetLoggerAndBelow();
  StartTools();
  InitSerial();
  InitTerminal();
  RegisterUpperKeys();
}

int TavoMain(int argc, char** argv, bool openTerminal) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  if (openTerminal) {
    std::string err;
    // The screen starts at the first flush: what start-up says before it
    // (ports, audio) reaches standard error as plain lines.
    if (!TerminalOpenDeferred(err)) {
      std::fprintf(stderr, "tavo: %s\n", err.c_str());
      return kNoTerminalExitCode;
    }
    InstallExitSignals();
    UseKeyboard(&TerminalKeyboard);
  }
  ResetProgram();
  StartKeyer();
  // Runs before every other exit handler, on every way out.
  RegisterTransmitterRelease();
  // The settings file, then the command line over it. A missing settings
  // file ends the program here with exit code 1.
  CommandLineOptions options = ReadCommandLine(args);
  SettingsFileName = options.SettingsFile;
  SettingsFileHint = SampleSettingsHint(SettingsFileName.Str());
  ReadSettings();
  // What the file said, into the subsystems: the audio device, the voice
  // memory (SOUND ON), the keyer and its port.
  if (!Settings.AudioDevice.Empty()) SetAudioDevice(Settings.AudioDevice.Str().c_str());
  SetVoiceDevice(Settings.VoiceDevice.Str().c_str());
  if (Settings.SoundOn) InitVoice();
  StartKeyerFromSettings();
  OpenKeyPort();
  // The paddle's levers: a port opened for input, or the terminal's mouse
  // reports from the screen's start on.
  StartPaddleFromSettings();
  ApplyCommandLine(options);
  // -R: characters sent from the keyboard window are echoed in reverse.
  KbRing.ReverseEcho = Run.KeyboardSendOption;
  // The check-partial list, under the name the command line left.
  LoadCheckList();
  // The terminal's line, before the screen starts: a device that cannot be
  // used is told on standard error.
  OpenSerialLink();
  // Sharing the station log: settings that cannot work are told here, and
  // the position logs as a single station.
  std::string shareWhy;
  if (SharingWanted() && !ShareSettingsValid(shareWhy))
    StartupNotice(("tavo: sharing is off: " + shareWhy + "\n").c_str());
  // The title screen, the Caps Lock reminder and the log name.
  ConsoleWindow(1, 1, kScreenCols, kScreenRows);
  ClearScreen();
  DrawVersionLine();
  ShowStartupNotices();
  CapsNotice();
  if (Run.LogName.Empty() && !AskLogName()) {
    StopPaddle();
    StopKeyer();
    return 0;
  }
  // The log and its memo file. A drive error ends the program here with
  // exit code 9.
  // A replaced machine may take the position's log from the station's stream.
  OfferRebuild(Run.LogName.View());
  OpenLog(Run.LogName.View());
  OpenMemoFile();
  // The contest screen, continuing from the log's last contact.
  StartLogging();
  // The radio's frequency of each contact, beside the log.
  StartFreqLog();
  // The terminal's reception from now on, in every key wait.
  Terminal.ClockOn = Run.ClockOnRow1;
  StartSerialLink();
  HookIdle();
  // The paddle is polled in every key wait from now on.
  StartPaddlePoll();
  // The rig thread, when the settings name a rig; the entry line follows it.
  StartRig();
  // The station log shared with the other positions, when the settings ask.
  StartSharing(Run.LogName.View());

  RunContactLoop();
  StopRun();
  return Run.ExitCode;
}
