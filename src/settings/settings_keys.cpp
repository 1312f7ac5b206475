// The key table of tavo.cfg and the rule of every key. A rule only changes
// Settings or calls the keyer, the port table or the voice set-up; reading
// lines and the end of the file are settings.cpp's.
#include "settings/settings_keys.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/notices.h"
#include "platform/ports.h"
#include "platform/sjis.h"
#include "settings/settings.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// ---- group 1: value as written -----------------------------------------

void VoiceFileRule(const SettingValue& v) {
  // The label is stored before the file name is looked at, so a line with a label alone, or with a
  // name that is refused below, still changes the label shown for that key.
  ShortString label, tail;
  SplitFirstWord(v.value, label, tail);
  Settings.VoiceLabels[v.set][v.digit].Assign(label.View());
  // DOS ends a file name at a blank, so blanks after the name never counted.
  std::string_view name = tail.View();
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  // A name longer than the field would be stored cut, naming another file.
  if (name.empty() || name.size() > ShortStr<32>::Capacity()) return;
  // The file is looked for while the settings are being read, and the field is written only when
  // it is there. A refused name leaves VoiceFiles as it was, which is empty after ResetSettings.
  if (FileExists(name)) {
    Settings.VoiceFiles[v.set][v.digit].Assign(name);
    return;
  }
  // Otherwise the key would just play nothing, told nowhere.
  std::string told = "tavo: voice file " + EscapeControls(name) + " of F" +
                     std::to_string(v.digit) + " (set " + static_cast<char>('A' + v.set - 1) +
                     ") is missing or not a regular file; that key plays nothing\n";
  // The notice is only built here. The reader goes on with the next line, so one absent voice file
  // does not end the start-up.
  StartupNotice(told.c_str());
}

// Shows the rest of a line that starts with '!' while the file is being read. The comment has been
// cut off before, so text after a ';' is not shown. The key matched only because it has at least
// one character, so the line is not empty and substr(1) stays in range. The four seconds are spent
// inside the rule: the following lines wait for them.
void BangRule(const SettingValue& v) {
  ConsoleWriteLn(v.line.substr(1));
  DelayMs(4000);
}

// The indexes come from MatchSettingKey, 1..9 for the digit and 1 or 2 for the set, so they fit
// the arrays with their unused index 0: F3_B writes Messages[2][3]. "$M" is kept as it stands
// here; FinishSettings replaces it in message 1 of set A.
void MessageRule(const SettingValue& v) {
  Settings.Messages[v.set][v.digit].Assign(v.value);
}

// The call is put in at once, not at the end of the file, so the MYCALL line has to stand above
// this one for "$M" to be replaced. An empty text is filled from message 1 of set A by
// FinishSettings.
void Cq2Rule(const SettingValue& v) {
  Settings.Cq2Text.Assign(ReplaceMyCall(v.value));
}

void Cq3Rule(const SettingValue& v) {
  Settings.Cq3Text.Assign(ReplaceMyCall(v.value));
}

// The key goes along with the value because it carries the port: LPT1DEV and COM1DEV share this
// rule and differ only there.
void PortDeviceRule(const SettingValue& v) {
  ApplyPortDeviceSetting(v.key, v.value);
}

// Blanks are taken off both ends, and a value of blanks only becomes empty, which means no cluster
// node.
void ClusterRule(const SettingValue& v) {
  std::string_view text = v.value;
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  Settings.Cluster.Assign(text);
}

void AudioDeviceRule(const SettingValue& v) {
  Settings.AudioDevice.Assign(v.value);
}

// Blanks at the end of a value as written do not count.
std::string_view Trimmed(std::string_view v) {
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  // The result is a view into the caller's text, so it has to be used while that text lives; the
  // rules copy it into the record at once. A comment makes the trimming necessary: in "RIGDEV
  // /dev/ttyUSB0 ; radio" the cut at ';' leaves a blank after the name.
  return v;
}

void RigDeviceRule(const SettingValue& v) {
  Settings.RigDevice.Assign(Trimmed(v.value));
}

void RigHostRule(const SettingValue& v) {
  Settings.RigHost.Assign(Trimmed(v.value));
}

void VoiceDeviceRule(const SettingValue& v) {
  Settings.VoiceDevice.Assign(Trimmed(v.value));
}

// ---- group 2: value in upper case --------------------------------------

// A number the rig module checks; anything else is kept as "no number", so
// that the rig field can tell the setting is wrong instead of ignoring it.
uint32_t RigNumber(std::string_view value) {
  uint32_t n;
  bool exact;
  // exact is looked at only after a successful read, since a failed one may leave it unset. Zero
  // is turned into the marker as well, because 0 in the record stands for a key that was not
  // given. So "0", an empty value and "4294967296" (one too large for 32 bits) all give
  // 0xFFFFFFFF.
  return ReadWholeNumber(Trimmed(value), n, exact) && exact && n != 0 ? n : 0xFFFFFFFFu;
}

void RigModelRule(const SettingValue& v) {
  Settings.RigModel = RigNumber(v.value);
}

void RigBaudRule(const SettingValue& v) {
  Settings.RigBaud = RigNumber(v.value);
}

void BakRule(const SettingValue& v) {
  // Linux paths are case-sensitive: the directory is taken as written, with
  // '/' as the separator and one at its end.
  std::string dir = DosPathToLinux(v.written);
  // The empty test has to come first, as back() on an empty string is undefined. This rule runs
  // after ReadBakVariable, so a BAK line in the file replaces the directory from the environment.
  if (dir.empty() || dir.back() != '/') dir += '/';
  Settings.BackupDir.Assign(dir);
}

// A Number8 value is reduced modulo 256 before its range is tested: 300 arrives as 44 and is
// taken, while 256 arrives as 0, fails the minimum of 1 and leaves the earlier value in force.
void SaveRule(const SettingValue& v) {
  if (v.ok) Settings.BackupEvery = static_cast<uint8_t>(v.number);
}

void BaudRule(const SettingValue& v) {
  // The position in this list is the value stored, so the order must not change: "1200" is entry
  // 4, the same as the default. The whole value has to equal an entry, otherwise the index stays.
  static const char* const kBauds[10] = {"110",  "150",  "300",  "600",   "1200",
                                         "2400", "4800", "9600", "19200", "38400"};
  for (int i = 0; i < 10; ++i)
    if (v.value == kBauds[i]) Settings.BaudIndex = static_cast<uint8_t>(i);
}

// "LPTn" or "COMn": only the first three characters and the fourth count.
bool PortOf(std::string_view value, PortKind& kind, int& n) {
  // The length is tested first so that value[3] exists. The comparison with capital letters works
  // because the keys that use this are in groups 2 and 3, whose values arrive in upper case.
  if (value.size() < 4 || value[3] < '0' || value[3] > '9') return false;
  std::string_view head = value.substr(0, 3);
  if (head == "LPT")
    kind = PortKind::Lpt;
  else if (head == "COM")
    kind = PortKind::Com;
  else
    return false;
  n = value[3] - '0';
  // Only one digit is read, so "LPT12" counts as LPT1 and "COM0" is refused. kind and n may
  // already be written when the answer is false; callers use them only after true.
  return n >= 1 && n <= (kind == PortKind::Lpt ? kLptPorts : kComPorts);
}

void CwPortRule(const SettingValue& v) {
  PortKind kind;
  int n;
  if (!PortOf(v.value, kind, n)) return;
  // Address, kind and number describe one port and are changed together. A value that PortOf
  // refuses has returned before this, so the three never come from different lines.
  Settings.CwPort = BiosPortAddress(kind, n);
  Settings.CwPortKind = kind;
  Settings.CwPortNumber = static_cast<uint8_t>(n);
}

// The paddle on port "LPTn" or "COMn" of the kind given; others: unchanged.
void PaddleOn(const SettingValue& v, PortKind want, PaddleKind paddle) {
  PortKind kind;
  int n;
  // The order of the tests matters: kind is set only when PortOf succeeds. A port of the other
  // kind is ignored, so PADDLE COM1 leaves the paddle unchanged; a serial paddle needs PADDLECOM.
  if (!PortOf(v.value, kind, n) || kind != want) return;
  Settings.PaddlePort = BiosPortAddress(kind, n);
  Settings.PaddlePortNumber = static_cast<uint8_t>(n);
  Settings.Paddle = paddle;
}

void PaddleRule(const SettingValue& v) {
  // OFF: no paddle at all (the mouse buttons stay the terminal's).
  if (v.value.substr(0, 3) == "OFF") {
    // The port fields are cleared too, so that no address of an earlier PADDLE or PADDLECOM line
    // remains beside a paddle that is switched off. A later line with a valid port turns the
    // paddle on again.
    Settings.Paddle = PaddleKind::None;
    Settings.PaddlePort = 0;
    Settings.PaddlePortNumber = 0;
    return;
  }
  PaddleOn(v, PortKind::Lpt, PaddleKind::Lpt);
}

// A paddle on the CTS (dot) and DSR (dash) lines of a serial port.
void PaddleComRule(const SettingValue& v) {
  PaddleOn(v, PortKind::Com, PaddleKind::Com);
}

void FixWpmRule(const SettingValue& v) {
  if (v.ok) Settings.FixedWpm = static_cast<uint8_t>(v.number);
}

void WpmRule(const SettingValue& v) {
  if (v.ok) Settings.Wpm = static_cast<uint8_t>(v.number);
}

void CqMaxRule(const SettingValue& v) {
  if (v.ok) Settings.CqMax = static_cast<uint8_t>(v.number);
}

void WeightRule(const SettingValue& v) {
  if (v.ok) Settings.Weight = static_cast<uint8_t>(v.number);
}

void PttDelayRule(const SettingValue& v) {
  // The line itself switches PTT on, before the number is judged: with an unusable number PTT is
  // enabled and the delay stays at its earlier value, 200 ms by default.
  Settings.PttEnabled = true;
  if (!v.ok) return;
  Settings.PttDelayMs = static_cast<uint16_t>(v.number);
}

// PTTHOLD alone does not enable PTT; only PTTDELAY does. Number16 values are not reduced, so 70000
// is refused instead of wrapping round.
void PttHoldRule(const SettingValue& v) {
  if (!v.ok) return;
  Settings.PttHoldMs = static_cast<uint16_t>(v.number);
}

// Serves both PROV and ZONE, which write the same field, so the later of the two lines in the file
// wins.
void ProvinceRule(const SettingValue& v) {
  Settings.Province.Assign(v.value);
}

void MyCallRule(const SettingValue& v) {
  Settings.MyCall.Assign(v.value);
}

// Zero is within the range of the table. A value such as "2,5" is no number to ReadDecimal, so the
// earlier interval stays.
void LoopRule(const SettingValue& v) {
  if (v.ok) Settings.LoopSeconds = v.real;
}

void VoiceLoopRule(const SettingValue& v) {
  if (v.ok) Settings.VoiceLoopSeconds = v.real;
}

// The sharing keys keep their value as written (checked when sharing
// starts); a value too long for its field is not cut into another name.
void StationRule(const SettingValue& v) {
  // The length is counted in bytes against the field's capacity of 8. A longer name is stored as
  // "?", which keeps it from passing for a shorter name of another position.
  if (v.value.size() <= 8)
    Settings.Station.Assign(v.value);
  else
    Settings.Station.Assign("?");
}

void ShareRule(const SettingValue& v) {
  Settings.ShareUrls.Assign(v.written);
}

void ShareNameRule(const SettingValue& v) {
  // The same treatment as for STATION, but the value keeps its case and the limit is the 32 bytes
  // of ShareName.
  if (v.written.size() <= 32)
    Settings.ShareName.Assign(v.written);
  else
    Settings.ShareName.Assign("?");
}

void ShareCredsRule(const SettingValue& v) {
  Settings.ShareCreds.Assign(v.written);
}

// ---- group 3 -------------------------------------------------------------

void TncRule(const SettingValue& v) {
  PortKind kind;
  int n;
  if (PortOf(v.value, kind, n) && kind == PortKind::Com && n <= 2)
    Settings.TncPort = static_cast<uint8_t>(n);
}

void RigTuneRule(const SettingValue& v) {
  // Unlike SOUND, this key also switches off: a value that does not begin with "ON" sets false, so
  // the last RIGTUNE line decides.
  Settings.RigTune = v.value.substr(0, 2) == "ON";
}

void ToneRule(const SettingValue& v) {
  // Only the exact value "OFF" silences the sidetone; an empty or unknown value turns it on.
  Settings.Sidetone = !(v.value == "OFF");
}

// Only the first byte counts, and it is already in upper case, so "t" is sent as 'T'. An empty
// value keeps the default.
void ZeroRule(const SettingValue& v) {
  if (!v.value.empty()) Settings.ZeroChar = v.value[0];
}

void OneRule(const SettingValue& v) {
  if (!v.value.empty()) Settings.OneChar = v.value[0];
}

void NineRule(const SettingValue& v) {
  if (!v.value.empty()) Settings.NineChar = v.value[0];
}

// The two codes are swapped, not set: 1 and 3 become 3 and 1, and a second REVERSE ON line swaps
// them back.
void ReverseRule(const SettingValue& v) {
  if (v.value.substr(0, 2) != "ON") return;
  uint8_t t = Settings.DitCode;
  Settings.DitCode = Settings.DahCode;
  Settings.DahCode = t;
}

void SoundRule(const SettingValue& v) {
  if (v.value.substr(0, 2) == "ON") Settings.SoundOn = true;
}

// Each character stands for the band at its position: "--" as the start switches off bands 0 and
// 1. Nothing here switches a band on again, so several POWER lines add up, and characters after
// the twelfth are ignored.
void PowerRule(const SettingValue& v) {
  for (std::size_t k = 0; k < v.value.size() && k < static_cast<std::size_t>(kBands); ++k)
    if (v.value[k] == '-') Settings.BandEnabled[k] = false;
}

// Loop intervals become tick counts of 32 bits (859 us a tick).
constexpr long kMaxLoopSeconds = 1800000;

}  // namespace

// clang-format off
const SettingKey SettingKeys[] = {
    // key        grp match              kind                min  max      field                rule
    {"VFd_s",     1, KeyMatch::Pattern, ValueKind::Text,     0, 0,         "VoiceLabels/VoiceFiles", VoiceFileRule},
    {"!",         1, KeyMatch::Bang,    ValueKind::Text,     0, 0,         "(screen text)",     BangRule},
    {"Fd_s",      1, KeyMatch::Pattern, ValueKind::Text,     0, 0,         "Messages",          MessageRule},
    {"CQ2",       1, KeyMatch::Pattern, ValueKind::Text,     0, 0,         "Cq2Text",           Cq2Rule},
    {"CQ3",       1, KeyMatch::Pattern, ValueKind::Text,     0, 0,         "Cq3Text",           Cq3Rule},
    {"LPTdDEV",   1, KeyMatch::Pattern, ValueKind::Text,     0, 0,         "PortTable device",  PortDeviceRule},
    {"COMdDEV",   1, KeyMatch::Pattern, ValueKind::Text,     0, 0,         "PortTable device",  PortDeviceRule},
    {"AUDIODEV",  1, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "audio device",      AudioDeviceRule},
    {"RIGDEV",    1, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "RigDevice",         RigDeviceRule},
    {"RIGCTLD",   1, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "RigHost",           RigHostRule},
    {"SHARENAME", 1, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "ShareName",         ShareNameRule},
    {"SHARECREDS",1, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "ShareCreds",        ShareCredsRule},
    {"SHARE",     1, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "ShareUrls",         ShareRule},
    {"CLUSTER",   1, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "Cluster",           ClusterRule},
    {"VOICEDEV",  1, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "voice device",      VoiceDeviceRule},
    {"BAK",       2, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "BackupDir",         BakRule},
    {"SAVE",      2, KeyMatch::Exact,   ValueKind::Number8,  1, 255,       "BackupEvery",       SaveRule},
    {"BAUD",      2, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "BaudIndex",         BaudRule},
    {"CWPORT",    2, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "CwPort/CwPortKind", CwPortRule},
    {"PADDLE",    2, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "PaddlePort",        PaddleRule},
    {"PADDLECOM", 2, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "PaddlePort",        PaddleComRule},
    {"FIXWPM",    2, KeyMatch::Exact,   ValueKind::Number8,  1, 60,        "FixedWpm",          FixWpmRule},
    {"WPM",       2, KeyMatch::Exact,   ValueKind::Number8,  1, 60,        "Wpm",               WpmRule},
    {"CQMAX",     2, KeyMatch::Exact,   ValueKind::Number8,  1, 255,       "CqMax",             CqMaxRule},
    {"WEIGHT",    2, KeyMatch::Exact,   ValueKind::Number8,  1, 99,        "Weight",            WeightRule},
    {"PTTDELAY",  2, KeyMatch::Exact,   ValueKind::Number16, 1, 65535,     "PttDelayMs/PttEnabled", PttDelayRule},
    {"PTTHOLD",   2, KeyMatch::Exact,   ValueKind::Number16, 1, 65535,     "PttHoldMs",         PttHoldRule},
    {"RIGMODEL",  2, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "RigModel",          RigModelRule},
    {"RIGBAUD",   2, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "RigBaud",           RigBaudRule},
    {"STATION",   2, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "Station",           StationRule},
    {"PROV",      2, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "Province",          ProvinceRule},
    {"ZONE",      2, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "Province",          ProvinceRule},
    {"MYCALL",    2, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "MyCall",            MyCallRule},
    {"LOOP",      2, KeyMatch::Exact,   ValueKind::Real,     0, kMaxLoopSeconds, "LoopSeconds", LoopRule},
    {"VLOOP",     2, KeyMatch::Exact,   ValueKind::Real,     0, kMaxLoopSeconds, "VoiceLoopSeconds", VoiceLoopRule},
    {"TNC",       3, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "TncPort",           TncRule},
    {"RIGTUNE",   3, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "RigTune",           RigTuneRule},
    {"TONE",      3, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "Sidetone",          ToneRule},
    {"ZERO",      3, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "ZeroChar",          ZeroRule},
    {"ONE",       3, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "OneChar",           OneRule},
    {"NINE",      3, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "NineChar",          NineRule},
    {"REVERSE",   3, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "DitCode/DahCode",   ReverseRule},
    {"SOUND",     3, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "SoundOn",           SoundRule},
    {"POWER",     3, KeyMatch::Exact,   ValueKind::Text,     0, 0,         "BandEnabled",       PowerRule},
};
// clang-format on
const int SettingKeyCount = static_cast<int>(sizeof SettingKeys / sizeof SettingKeys[0]);

// Compares a key, already in upper case, with one row of the table. ApplySettingsLine tries all
// rows and runs the rule of each that matches, so a new row must not match keys meant for another
// one. digit and set are 0 for rows without placeholders.
bool MatchSettingKey(const SettingKey& k, std::string_view upperKey, int& digit, int& set) {
  digit = 0;
  set = 0;
  std::string_view pattern = k.key;
  switch (k.match) {
    case KeyMatch::Exact:
      return upperKey == pattern;
    case KeyMatch::Bang:
      return !upperKey.empty() && upperKey[0] == '!';
    case KeyMatch::Pattern:
      break;
  }
  // A pattern only has to fit the start of the key, so the key may be longer: "CQ2TEXT" matches
  // CQ2. This test also keeps upperKey[i] in range below.
  if (upperKey.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = upperKey[i];
    // Small d and s are placeholders, which is why the fixed letters of a pattern have to be
    // capitals. VF3_B against VFd_s gives digit 3 and set 2. With F5_C the digit is already
    // written when the set letter fails, so both count only after true.
    if (pattern[i] == 'd') {
      if (c < '1' || c > '9') return false;
      digit = c - '0';
    } else if (pattern[i] == 's') {
      if (c != 'A' && c != 'B') return false;
      set = c == 'A' ? 1 : 2;
    } else if (c != pattern[i]) {
      return false;
    }
  }
  return true;
}

// Reads digits after optional leading spaces; a sign, a blank after the number or any other
// character makes it fail. On failure value is untouched, and exact is not set either if there
// were no digits to look at.
bool ReadWholeNumber(std::string_view s, uint32_t& value, bool& exact) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return false;
  uint64_t v = 0;
  exact = true;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return false;
    // v is below 2^32 before each step, so the product fits easily into 64 bits. For 4294967297
    // the last digit takes it past the limit and the mask leaves 1; exact then stays false for the
    // rest of the number.
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) {
      exact = false;
      v &= 0xFFFFFFFFull;  // the low bits stay right modulo 2^32
    }
  }
  value = static_cast<uint32_t>(v);
  return true;
}

bool ReadDecimal(std::string_view s, double& value) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  // At least one digit has to stand before the point, and no more than 12: "2.5" and "2." are
  // read, ".5" is not.
  if (i == start || i - start > 12) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  // Whatever is left over refuses the value, so the forms strtod would also take, such as "1e3",
  // do not get through.
  if (i != s.size()) return false;
  // strtod needs a terminating zero, which a view into a line does not promise, hence the copy.
  std::string text(s.substr(start));
  value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(value);
}

std::string ReplaceMyCall(std::string_view text) {
  // Before any MYCALL line there is nothing to put in: "$M" stays.
  if (Settings.MyCall.Empty()) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The look ahead is guarded, so a '$' at the very end is copied like any other character. Only
    // a capital M counts. The inserted call is not searched again.
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == 'M') {
      out.append(Settings.MyCall.View());
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string UpperValue(std::string_view s) {
  // Works on a copy of the same length. Bytes are compared unsigned, and only ASCII letters
  // change.
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(out[i]);
    // Without this step the pair 0x83 0x61 would become 0x83 0x41, a different character. A lead
    // byte with nothing after it falls through to the letter test and stays as it is.
    if (IsSjisLead(b) && i + 1 < out.size()) {
      ++i;  // the trail byte of a pair may lie in a..z: it is no letter
      continue;
    }
    if (b >= 'a' && b <= 'z') out[i] = static_cast<char>(b - 32);
  }
  return out;
}
