// The Settings record, its defaults and the reader of tavo.cfg: lines, the
// comment rule, the key and value split, the two value forms, and the steps
// after the last line. What each key does is in settings_keys.cpp.
#include "settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/sjis.h"
#include "settings/settings_keys.h"

SettingsRecord Settings;
ShortString SettingsFileName("tavo.cfg");
std::string SettingsFileHint;

namespace {

constexpr std::size_t kLineKept = 255;  // bytes of a line that count

// The defaults that do not come from the keyer's start.
void SetFileDefaults() {
  Settings.MyCall.Assign("");
  Settings.Province.Assign("");
  Settings.FixedWpm = 20;
  Settings.CqMax = 15;
  Settings.PttEnabled = false;
  Settings.CwPort = BiosPortAddress(PortKind::Lpt, 1);
  Settings.CwPortKind = PortKind::Lpt;
  Settings.CwPortNumber = 1;
  Settings.PaddlePort = 0;
  Settings.PaddlePortNumber = 0;
  Settings.Paddle = PaddleKind::Mouse;
  Settings.DitCode = 1;
  Settings.DahCode = 3;
  Settings.ZeroChar = 'O';
  Settings.OneChar = 'A';
  Settings.NineChar = 'N';
  for (int s = 0; s <= kMessageSets; ++s) {
    for (int n = 0; n <= kMessagesPerSet; ++n) {
      Settings.Messages[s][n].Assign("");
      Settings.VoiceLabels[s][n].Assign("       ");
      Settings.VoiceFiles[s][n].Assign("");
    }
  }
  Settings.Cq2Text.Assign("");
  Settings.Cq3Text.Assign("");
  Settings.SoundOn = false;
  Settings.AudioDevice.Assign("");
  Settings.VoiceDevice.Assign("");
  Settings.BaudIndex = 4;
  Settings.TncPort = 1;
  Settings.Cluster.Assign("");
  Settings.BackupEvery = 10;
  Settings.BackupDir.Assign("");
  for (bool& b : Settings.BandEnabled) b = true;
  Settings.RigModel = 0;
  Settings.RigDevice.Assign("");
  Settings.RigBaud = 0;
  Settings.RigHost.Assign("");
  Settings.Station.Assign("");
  Settings.ShareUrls.Assign("");
  Settings.ShareName.Assign("");
  Settings.ShareCreds.Assign("");
  Settings.RigTune = false;
  Settings.SubFileName.Assign("TAVO.SUB");
  Settings.SpcFileName.Assign("TAVO.SPC");
  Settings.PttDelayMs = 200;
  Settings.PttHoldMs = 200;
  Settings.Wpm = 35;
}

// BAK from the environment: a directory with one separator at its end.
void ReadBakVariable() {
  const char* bak = std::getenv("BAK");
  if (!bak || !*bak) return;
  std::string dir = DosPathToLinux(bak);
  if (dir.back() != '/') dir += '/';
  if (dir.size() > ShortStr<255>::Capacity()) return;  // cut, it would name another place
  Settings.BackupDir.Assign(dir);
}

// Splits a byte stream into lines: CR, LF or CR LF end a line, Ctrl+Z ends
// the text (DOS editors leave one behind), only the first 255 bytes of a
// line are kept.
struct LineSplitter {
  std::string line;
  bool lastWasCr = false;
  bool ended = false;    // Ctrl+Z seen
  bool pending = false;  // bytes of a line not yet handed on
  // Where a line goes: ApplySettingsLine unless a reader of single values
  // takes it.
  void (*take)(std::string_view line, void* ctx) = nullptr;
  void* ctx = nullptr;

  void Feed(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n && !ended; ++i) {
      char c = p[i];
      if (c == '\n' && lastWasCr) {
        lastWasCr = false;
        continue;
      }
      lastWasCr = c == '\r';
      if (c == '\r' || c == '\n') {
        Flush();
      } else if (c == 0x1A) {
        ended = true;
      } else {
        pending = true;
        if (line.size() < kLineKept) line += c;
      }
    }
  }
  void Flush() {
    if (take)
      take(line, ctx);
    else
      ApplySettingsLine(line);
    line.clear();
    pending = false;
  }
  void Finish() {
    if (pending) Flush();
  }
};

// The line as the settings file reader has it: the message on the screen,
// then, once the terminal is back, on standard output in UTF-8.
[[noreturn]] void SettingsFileMissing(const std::string& name) {
  const char* kNotFound = " がみつかりません";
  ConsoleWriteLn(name + Utf8ToSjis(kNotFound));
  if (!SettingsFileHint.empty()) ConsoleWriteLn(SettingsFileHint);
  // The exit chain stops the keyer and gives the transmitter back first.
  RunExitChain();
  std::string out = name + kNotFound + "\n";
  if (!SettingsFileHint.empty()) out += SettingsFileHint + "\n";
  ssize_t ignored = ::write(STDOUT_FILENO, out.data(), out.size());
  (void)ignored;
  ExitProgramWithCode(1);
}

}  // namespace

void ResetSettings() {
  SetFileDefaults();
  Settings.Weight = 50;
  Settings.Sidetone = true;
  Settings.LoopSeconds = 2.0;
  Settings.VoiceLoopSeconds = 8.0;
}

// The line without its comment, split into the key (upper case) and the
// value as written; false for a comment line.
bool SplitSettingLine(std::string_view& line, ShortString& upperKey, ShortString& value) {
  if (line.size() > kLineKept) line = line.substr(0, kLineKept);
  if (!line.empty() && line[0] == ';') return false;
  std::size_t semi = line.find(';');
  if (semi != std::string_view::npos) line = line.substr(0, semi);
  ShortString key;
  SplitFirstWord(line, key, value);
  upperKey = UpperText(key.View());
  return true;
}

void ApplySettingsLine(std::string_view line) {
  ShortString upperKey, value;
  if (!SplitSettingLine(line, upperKey, value)) return;
  std::string upperValue;
  bool upperDone = false;
  for (int i = 0; i < SettingKeyCount; ++i) {
    const SettingKey& k = SettingKeys[i];
    SettingValue v{};
    if (!MatchSettingKey(k, upperKey.View(), v.digit, v.set)) continue;
    if (k.group != 1 && !upperDone) {
      upperValue = UpperValue(value.View());
      upperDone = true;
    }
    v.key = upperKey.View();
    v.written = value.View();
    v.value = k.group == 1 ? value.View() : std::string_view(upperValue);
    v.line = line;
    switch (k.kind) {
      case ValueKind::Text:
        v.ok = true;
        break;
      case ValueKind::Number8: {
        uint32_t n;
        bool exact;
        if (ReadWholeNumber(v.value, n, exact)) {
          v.number = static_cast<long>(n & 0xFF);
          v.ok = v.number >= k.min && v.number <= k.max;
        }
        break;
      }
      case ValueKind::Number16: {
        uint32_t n;
        bool exact;
        if (ReadWholeNumber(v.value, n, exact) && exact) {
          v.number = static_cast<long>(n);
          v.ok = n >= static_cast<uint32_t>(k.min) && n <= static_cast<uint32_t>(k.max);
        }
        break;
      }
      case ValueKind::Real:
        if (ReadDecimal(v.value, v.real)) v.ok = v.real >= k.min && v.real <= k.max;
        break;
    }
    k.apply(v);
  }
}

void FinishSettings() {
  Settings.Messages[1][1].Assign(ReplaceMyCall(Settings.Messages[1][1].View()));
  if (Settings.Cq2Text.Empty()) Settings.Cq2Text.Assign(Settings.Messages[1][1].View());
  if (Settings.Cq3Text.Empty()) Settings.Cq3Text.Assign(Settings.Messages[1][1].View());
}

void ReadSettingsText(std::string_view text) {
  LineSplitter split;
  split.Feed(text.data(), text.size());
  split.Finish();
  FinishSettings();
}

namespace {

struct ValueSearch {
  std::string_view field;
  std::string* value = nullptr;
  bool found = false;
};

// The text keys of the table that set the field (PROV and ZONE both set the
// province).
bool SetsField(const SettingKey& k, std::string_view field) {
  return k.match == KeyMatch::Exact && k.kind == ValueKind::Text && field == k.field;
}

void TakeValueLine(std::string_view line, void* ctx) {
  ValueSearch& s = *static_cast<ValueSearch*>(ctx);
  ShortString upperKey, value;
  if (!SplitSettingLine(line, upperKey, value)) return;
  int digit, set;
  for (int i = 0; i < SettingKeyCount; ++i) {
    const SettingKey& k = SettingKeys[i];
    if (!SetsField(k, s.field) || !MatchSettingKey(k, upperKey.View(), digit, set)) continue;
    *s.value = k.group == 1 ? value.Str() : UpperValue(value.View());
    s.found = true;
  }
}

}  // namespace

bool SettingsTextValue(std::string_view text, std::string_view field, std::string& value) {
  ValueSearch s;
  s.field = field;
  s.value = &value;
  LineSplitter split;
  split.take = TakeValueLine;
  split.ctx = &s;
  split.Feed(text.data(), text.size());
  split.Finish();
  return s.found;
}

void ReadSettings() {
  // The values a key of the file does not give: those the keyer starts
  // with.
  ResetSettings();
  ReadBakVariable();

  std::string name = SettingsFileName.Str();
  std::string path = ResolveDosName(name);
  int fd = OpenNamedFile(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) SettingsFileMissing(name);
  LineSplitter split;
  int err = ReadToEnd(fd, [&](const char* piece, std::size_t n) {
    split.Feed(piece, n);
    return true;
  });
  ::close(fd);
  if (err) FatalIoError(IoErrorNumber(err, false), name.c_str());
  split.Finish();
  FinishSettings();
}
