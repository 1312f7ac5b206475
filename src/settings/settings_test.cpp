// The settings file reader: every key's rule from a table of lines, the
// ranges of the key table, the line rules (comments, blanks, long lines,
// line ends), the end-of-file steps as the keyer then takes them, and the missing
// file's message and exit code.
#include "settings/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "keyer/codetable.h"
#include "keyer/engine.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exitchain.h"
#include "platform/notices.h"
#include "platform/video.h"
#include "settings/settings_keys.h"
#include "support/tempdir.h"
#include "voice/playback.h"
#include "voice/voice.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the tests here: SetUp puts the keyer, voice, ports, screen, console and clock back
// to a known state and moves into a fresh directory. Tests then feed lines either singly through
// ApplySettingsLine, which runs a key's rule alone, or as a whole text through Read, which adds
// the end-of-file steps and the hand-over to the keyer.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseKeyerTestBackends();
    ResetKeyerEngine();
    InitCodeTable();
    ResetSettings();
    ResetVoice();
    ResetPorts();
    VideoReset();
    ConsoleReset();
    // Waits are measured on this fake clock, so a test can demand an exact difference of
    // ClockMillis, such as 4000 for a '!' line.
    UseClock(&FakeClock);
    FakeClockSet({2026, 8, 1, 12, 0, 0, 0});
    // Both variables are inputs of the code under test. A value from the shell that started the
    // tests would change BackupDir or the outcome of SOUND ON.
    unsetenv("BAK");
    unsetenv("BLASTER");
    tmp = std::make_unique<TempDir>("tavosettings");
    ASSERT_FALSE(tmp->path.empty()) << "no temporary directory";
    dir = tmp->path;
    // Kept before the directory changes, because TearDown has to go back there.
    home = fs::current_path();
    fs::current_path(dir);  // voice file names are short, relative ones
  }
  void TearDown() override {
    // Leaves the temporary directory before tmp.reset() gives it up, so the process does not stand
    // in a directory that is being removed.
    fs::current_path(home);
    UseClock(nullptr);
    tmp.reset();
    // Several tests assign an absolute path inside their own directory. The plain name is put back
    // so that no later test inherits a path that is gone.
    SettingsFileName.Assign("tavo.cfg");
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir / name).string();
    // Binary mode keeps \r\n and Ctrl-Z as given. The stream is a temporary, so it is flushed and
    // closed at the end of this statement and the file is complete when the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Lines as a file in memory, with the end-of-file steps, handed to the
  // voice memory and the keyer as start-up does.
  void Read(const std::string& text) {
    // The three steps depend on their order: the text decides SoundOn, InitVoice then tries to
    // make the voice memory ready, and StartKeyerFromSettings comes last because the keyer's
    // VoiceEnabled depends on whether that succeeded.
    ReadSettingsText(text);
    if (Settings.SoundOn) InitVoice();
    StartKeyerFromSettings();
  }
  // Held by pointer so that TearDown can end its life at a chosen moment, after the working
  // directory was left.
  std::unique_ptr<TempDir> tmp;
  fs::path dir, home;
};

// ---- every key from a line ------------------------------------------------

struct LineCase {
  const char* name;
  // Applied in this order on top of the defaults, so a case can show that a later line wins or
  // that a refused line leaves the earlier value.
  std::vector<std::string> lines;
  // Asked after StartKeyerFromSettings, so it may look at the keyer's derived values as well as at
  // Settings.
  std::function<bool()> holds;
};

// Lines go through ApplySettingsLine one by one, without the end-of-file steps. That is why the
// loop texts can stay empty here and why "$M" in a CQ2 line ahead of MYCALL is still there at the
// end.
TEST_F(SettingsTest, EachLineActsAsItsKeySays) {
  const std::vector<LineCase> cases = {
      {"blank before a comment makes WPM no number",
       {"WPM 30 ;fast"},
       [] { return Settings.Wpm == 35; }},
      {"comment right after the number", {"WPM 30;fast"}, [] { return Settings.Wpm == 30; }},
      {"tab between key and value", {"WPM\t25"}, [] { return Settings.Wpm == 25; }},
      {"key in lower case", {"wpm 22"}, [] { return Settings.Wpm == 22; }},
      {"WPM 300 is cut to 44", {"WPM 300"}, [] { return Settings.Wpm == 44; }},
      {"WPM with letters", {"WPM 3O"}, [] { return Settings.Wpm == 35; }},
      {"WPM 60 and 61", {"WPM 60", "WPM 61"}, [] { return Settings.Wpm == 60; }},
      {"TONE OFF with a trailing blank turns it on",
       {"TONE OFF", "TONE OFF "},
       [] { return Settings.Sidetone; }},
      {"TONE off (upper-cased)", {"TONE off"}, [] { return !Settings.Sidetone; }},
      {"SAVE 300 gives 44", {"SAVE 300"}, [] { return Settings.BackupEvery == 44; }},
      {"SAVE 256 is 0: ignored", {"SAVE 256"}, [] { return Settings.BackupEvery == 10; }},
      {"SAVE of 20 digits keeps its low 8 bits",
       {"SAVE 18446744073709551621"},  // 2^64 + 5
       [] { return Settings.BackupEvery == 5; }},
      {"SAVE negative is no number", {"SAVE -5"}, [] { return Settings.BackupEvery == 10; }},
      {"CWPORT LPT4 and COM7 leave the port",
       {"CWPORT LPT4", "CWPORT COM7"},
       [] { return Settings.CwPort == 0x378 && Settings.CwPortKind == PortKind::Lpt; }},
      {"CWPORT LPT12 is LPT1",
       {"CWPORT COM2", "CWPORT LPT12"},
       [] { return Settings.CwPort == 0x378 && Settings.CwPortKind == PortKind::Lpt; }},
      {"CWPORT com2",
       {"CWPORT com2"},
       [] {
         // The value belongs to a group that is upper-cased before the rule sees it, so "com2"
         // selects the same port as "COM2". Address, kind and number must change together.
         return Settings.CwPort == 0x2F8 && Settings.CwPortKind == PortKind::Com &&
                Settings.CwPortNumber == 2;
       }},
      {"CWPORT LPT3", {"CWPORT LPT3"}, [] { return Settings.CwPort == 0x3BC; }},
      {"CWPORT LPT alone", {"CWPORT LPT"}, [] { return Settings.CwPort == 0x378; }},
      {"PADDLE LPT2",
       {"PADDLE LPT2"},
       [] { return Settings.PaddlePort == 0x278 && Settings.PaddlePortNumber == 2; }},
      {"PADDLE COM1 is not a paddle port",
       {"PADDLE COM1"},
       [] { return Settings.PaddlePort == 0 && Settings.Paddle == PaddleKind::Mouse; }},
      {"PADDLECOM COM2: CTS and DSR",
       {"PADDLECOM COM2"},
       [] { return Settings.PaddlePort == 0x2F8 && Settings.Paddle == PaddleKind::Com; }},
      {"PADDLECOM LPT1 is refused",
       {"PADDLECOM LPT1"},
       [] { return Settings.Paddle == PaddleKind::Mouse; }},
      {"PADDLE OFF after PADDLE LPT1: no paddle",
       {"PADDLE LPT1", "PADDLE off"},
       [] { return Settings.PaddlePort == 0 && Settings.Paddle == PaddleKind::None; }},
      {"PTTDELAY not a number still turns PTT on",
       {"PTTDELAY soon"},
       [] { return Settings.PttEnabled && Settings.PttDelayMs == 200; }},
      {"PTTDELAY 300",
       {"PTTDELAY 300"},
       [] {
         // The keyer counts in ticks of 859 microseconds: 300 ms is 300000 / 859 = 349.2, kept as
         // 349. The value exists only after the hand-over to the keyer.
         return Settings.PttEnabled && Settings.PttDelayMs == 300 && Keyer.PttDelayTicks == 349;
       }},
      {"PTTDELAY 70000 is out of range",
       {"PTTDELAY 70000"},
       [] { return Settings.PttDelayMs == 200; }},
      {"PTTHOLD 65535",
       {"PTTHOLD 65535"},
       [] { return Settings.PttHoldMs == 65535 && !Settings.PttEnabled; }},
      {"F1_A and F1_A with more characters",
       {"F1_A first", "F1_Axyz second one"},
       [] { return Settings.Messages[1][1] == "second one"; }},
      {"F0_A is not a message key",
       {"F0_A zero"},
       [] {
         // Sets and message numbers count from 1. Slot [1][1] is passed over in the loop and
         // tested by the final return, so together the 18 slots must be empty.
         for (int s = 1; s <= 2; ++s)
           for (int n = 1; n <= 9; ++n)
             if (!Settings.Messages[s][n].Empty() && !(s == 1 && n == 1)) return false;
         return Settings.Messages[1][1].Empty();
       }},
      {"F9_B keeps its case", {"F9_B tu ee"}, [] { return Settings.Messages[2][9] == "tu ee"; }},
      {"F1_C is no set", {"F1_C x"}, [] { return Settings.Messages[1][1].Empty(); }},
      {"message cut to 100",
       {"F2_A " + std::string(120, 'K')},
       [] { return Settings.Messages[1][2].Length() == 100; }},
      {"MYCALL in lower case is stored in upper case",
       {"MYCALL jh1xyz"},
       [] { return Settings.MyCall == "JH1XYZ"; }},
      {"CQ2 before MYCALL keeps $M",
       {"CQ2 CQ $M", "MYCALL JA1ZZZ", "CQ3 CQ $M TEST"},
       [] { return Settings.Cq2Text == "CQ $M" && Settings.Cq3Text == "CQ JA1ZZZ TEST"; }},
      {"CQ2 and CQ3 followed by more characters, in lower case",
       {"cq2x first loop", "CQ3_A second loop"},
       [] { return Settings.Cq2Text == "first loop" && Settings.Cq3Text == "second loop"; }},
      {"CQ alone and CQ4 are no loop keys",
       {"CQ x", "CQ4 y"},
       [] { return Settings.Cq2Text == "" && Settings.Cq3Text == ""; }},
      {"CQ2 cut to 70",
       {"CQ2 " + std::string(90, 'E')},
       [] { return Settings.Cq2Text.Length() == 70; }},
      {"POWER -- disables 1.9 and 3.5",
       {"POWER --"},
       [] {
         // Each place of the value stands for one band, counted from index 0. Two characters touch
         // two flags, and the bands past the end of the value, up to the last at 11, stay enabled.
         return !Settings.BandEnabled[0] && !Settings.BandEnabled[1] && Settings.BandEnabled[2] &&
                Settings.BandEnabled[11];
       }},
      {"POWER x- disables only 3.5; flags are never set again",
       {"POWER x-", "POWER ++++"},
       [] { return Settings.BandEnabled[0] && !Settings.BandEnabled[1]; }},
      {"POWER beyond 12 places",
       {"POWER ++++++++++++--"},
       [] {
         // The value has 14 places and its two '-' are the 13th and 14th. With 12 flags they have
         // nothing to act on, so no flag may be cleared.
         for (bool b : Settings.BandEnabled)
           if (!b) return false;
         return true;
       }},
      {"a comment line", {"; WPM 20"}, [] { return Settings.Wpm == 35; }},
      {"a line beginning with a blank has no key", {" WPM 20"}, [] { return Settings.Wpm == 35; }},
      {"BAUD 9600", {"BAUD 9600"}, [] { return Settings.BaudIndex == 7; }},
      {"BAUD 1201", {"BAUD 1201"}, [] { return Settings.BaudIndex == 4; }},
      {"FIXWPM 61", {"FIXWPM 61"}, [] { return Settings.FixedWpm == 20; }},
      {"WEIGHT 99 and 100", {"WEIGHT 99", "WEIGHT 100"}, [] { return Settings.Weight == 99; }},
      {"CQMAX 0", {"CQMAX 0"}, [] { return Settings.CqMax == 15; }},
      {"PROV and ZONE: the later line wins",
       {"ZONE 25", "PROV tokyo"},
       [] { return Settings.Province == "TOKYO"; }},
      {"LOOP 2.5", {"LOOP 2.5"}, [] { return Settings.LoopSeconds == 2.5; }},
      {"LOOP negative or not a number",
       {"LOOP -1", "LOOP x", "LOOP 1e3"},
       [] { return Settings.LoopSeconds == 2.0; }},
      {"LOOP too long for the tick count",
       {"LOOP 99999999"},
       [] { return Settings.LoopSeconds == 2.0; }},
      {"VLOOP 12", {"VLOOP 12"}, [] { return Settings.VoiceLoopSeconds == 12.0; }},
      {"TNC COM2", {"TNC COM2"}, [] { return Settings.TncPort == 2; }},
      {"TNC COM3", {"TNC COM3"}, [] { return Settings.TncPort == 1; }},
      {"ZERO T, ONE and NINE",
       {"ZERO t", "ONE E", "NINE n"},
       [] {
         // 't' and 'n' arrive in lower case and are stored as capitals, as these values are
         // upper-cased before the rule runs.
         return Settings.ZeroChar == 'T' && Settings.OneChar == 'E' && Settings.NineChar == 'N';
       }},
      {"ZERO without a value", {"ZERO"}, [] { return Settings.ZeroChar == 'O'; }},
      {"REVERSE ON swaps, twice swaps back",
       {"REVERSE ON", "REVERSE ONCE"},
       [] { return Settings.DitCode == 1 && Settings.DahCode == 3; }},
      {"REVERSE ON once",
       {"REVERSE on"},
       [] { return Settings.DitCode == 3 && Settings.DahCode == 1; }},
      {"REVERSE OFF", {"REVERSE OFF"}, [] { return Settings.DitCode == 1; }},
      {"BAK keeps the case and gets one '/'",
       {"BAK /home/Op/Bak"},
       [] { return Settings.BackupDir == "/home/Op/Bak/"; }},
      {"BAK with backslashes", {"BAK a:\\tavo\\"}, [] { return Settings.BackupDir == "a:/tavo/"; }},
      {"BAK without a value", {"BAK"}, [] { return Settings.BackupDir == "/"; }},
      {"unknown keys", {"XYZZY 12", "WPMX 20"}, [] { return Settings.Wpm == 35; }},
      {"device of COM1",
       {"COM1DEV /dev/ttyUSB0"},
       [] { return std::string(PortTable[kLptPorts].device) == "/dev/ttyUSB0"; }},
      {"no rig keys: no rig",
       {"WPM 20"},
       [] { return Settings.RigModel == 0 && Settings.RigHost.Empty() && Settings.RigBaud == 0; }},
      {"RIGMODEL, RIGDEV keeping its case, RIGBAUD",
       {"rigmodel 3073", "RIGDEV /dev/serial/by-id/usb-Icom_IC-7300 ", "RIGBAUD 115200"},
       [] {
         // The key is matched in any case while the device path keeps its own, since file names
         // may differ by case. The blank at the end of the RIGDEV line must not become part of the
         // path.
         return Settings.RigModel == 3073 &&
                Settings.RigDevice == "/dev/serial/by-id/usb-Icom_IC-7300" &&
                Settings.RigBaud == 115200;
       }},
      {"RIGMODEL and RIGBAUD that are no number are kept as such",
       {"RIGMODEL ic7300", "RIGBAUD 0"},
       [] { return Settings.RigModel == 0xFFFFFFFF && Settings.RigBaud == 0xFFFFFFFF; }},
      {"RIGMODEL beyond 32 bits",
       {"RIGMODEL 4294967297"},
       [] { return Settings.RigModel == 0xFFFFFFFF; }},
      {"RIGCTLD as written",
       {"RIGCTLD Shack-PC:4532"},
       [] { return Settings.RigHost == "Shack-PC:4532"; }},
      {"CLUSTER as written, blanks cut",
       {"cluster  DXC.Example.org:7300  "},
       [] { return Settings.Cluster == "DXC.Example.org:7300"; }},
      {"no CLUSTER: the TNC", {"TNC COM2"}, [] { return Settings.Cluster.Empty(); }},
      {"the sharing keys: STATION in upper case, the others as written",
       {"STATION run1", "SHARE nats://Srv1:4222, tls://srv2:4222", "SHARENAME AllJA-2027",
        "SHARECREDS /home/op/Run1.creds"},
       [] {
         // Only STATION is folded to upper case. The blank after the comma in SHARE lies inside
         // the value and stays; names, addresses and paths keep their letters.
         return Settings.Station == "RUN1" &&
                Settings.ShareUrls == "nats://Srv1:4222, tls://srv2:4222" &&
                Settings.ShareName == "AllJA-2027" && Settings.ShareCreds == "/home/op/Run1.creds";
       }},
      {"a position or station log name too long is kept as none that can be used",
       {"STATION MULTIPLIER9", "SHARENAME " + std::string(40, 'A')},
       [] { return Settings.Station == "?" && Settings.ShareName == "?"; }},
      {"no SHARE: no sharing", {"STATION RUN1"}, [] { return Settings.ShareUrls.Empty(); }},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the defaults, so the expected values of refused lines are the
    // defaults themselves. COM1DEV writes into PortTable, outside Settings, which is why the ports
    // are reset too.
    ResetSettings();
    ResetPorts();
    for (const std::string& l : c.lines) ApplySettingsLine(l);
    StartKeyerFromSettings();  // as start-up hands the values on
    EXPECT_TRUE(c.holds());
  }
}

// Every number key of the table takes its range's ends and refuses what
// lies beyond.
TEST_F(SettingsTest, NumberKeysHoldToTheRangeOfTheTable) {
  // The ranges are written out again instead of being taken from SettingKeys, so a changed range
  // in the table fails here. The lambdas capture nothing and therefore convert to plain function
  // pointers, with long as the common type for fields of different widths.
  const struct {
    const char* key;
    long min, max;
    long (*field)();
  } cases[] = {
      {"SAVE", 1, 255, [] { return long(Settings.BackupEvery); }},
      {"FIXWPM", 1, 60, [] { return long(Settings.FixedWpm); }},
      {"WPM", 1, 60, [] { return long(Settings.Wpm); }},
      {"CQMAX", 1, 255, [] { return long(Settings.CqMax); }},
      {"WEIGHT", 1, 99, [] { return long(Settings.Weight); }},
      {"PTTDELAY", 1, 65535, [] { return long(Settings.PttDelayMs); }},
      {"PTTHOLD", 1, 65535, [] { return long(Settings.PttHoldMs); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    for (long v : {c.min, c.max}) {
      ResetSettings();
      ApplySettingsLine(std::string(c.key) + " " + std::to_string(v));
      EXPECT_EQ(c.field(), v);
    }
    // Refusal has two forms for the 8-bit keys. WPM 61 stays 61 and is above 60, while SAVE 256 is
    // cut to 0 and falls below the minimum of 1. PTTDELAY 65536 is not cut and is simply too
    // large.
    for (long v : {c.min - 1, c.max + 1}) {
      ResetSettings();
      // Read after the reset, so a refused line is compared with the default and not with a number
      // stored by the previous round.
      long before = c.field();
      ApplySettingsLine(std::string(c.key) + " " + std::to_string(v));
      EXPECT_EQ(c.field(), before) << v;
    }
  }
  // Every number key of the table is one of them.
  for (int i = 0; i < SettingKeyCount; ++i) {
    const SettingKey& k = SettingKeys[i];
    // Text and Real keys are passed over: a Real has a fraction and is covered by the LOOP cases
    // above.
    if (k.kind != ValueKind::Number8 && k.kind != ValueKind::Number16) continue;
    // Makes the list above complete: a Number8 or Number16 key added to the table without a row in
    // cases fails here by name.
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                            [&](const auto& c) { return std::string(c.key) == k.key; }))
        << k.key << ": a number key without a test";
  }
}

// Each key of the table is reached by a line written with it, and by no
// line of another key.
TEST_F(SettingsTest, EveryTableKeyMatchesItsOwnLinesOnly) {
  for (int i = 0; i < SettingKeyCount; ++i) {
    std::string key = SettingKeys[i].key;
    // Table keys are in upper case, so a small 'd' or 's' can only be a pattern letter. Filling
    // them in gives a key as a line would carry it: "VFd_s" becomes "VF7_B".
    for (char& c : key) {
      if (c == 'd') c = '7';
      if (c == 's') c = 'B';
    }
    for (int j = 0; j < SettingKeyCount; ++j) {
      // Left unset on purpose of the interface: MatchSettingKey fills them for pattern keys, so
      // they may be read only after a match with such a key.
      int digit, set;
      bool m = MatchSettingKey(SettingKeys[j], key, digit, set);
      // Compares every key with every row, so exactly one row may accept it. This guards against
      // patterns that overlap, since characters behind a pattern are not looked at: a new key
      // beginning like "CQ2" would be caught here.
      EXPECT_EQ(m, i == j) << key << " against " << SettingKeys[j].key;
      // CQ2 and CQ3 are matched as patterns too but hold no 'd', so there is no digit 7 to expect
      // from them.
      if (m && SettingKeys[j].match == KeyMatch::Pattern &&
          std::string(SettingKeys[j].key).find('d') != std::string::npos) {
        EXPECT_EQ(digit, 7);
      }
    }
  }
}

// PROV values pass through UpperValue, so changing a trail byte would turn one Japanese character
// into another.
TEST_F(SettingsTest, UpperCaseLeavesShiftJisPairsAlone) {
  // A trail byte in 'a'..'z' (0x61..0x7A) is half of a character, no letter.
  std::string pair = "\x83\x61";  // a katakana with trail byte 'a'
  // The "x" behind the pair must still become "X": after the two bytes of a character the search
  // for letters has to go on at the right byte.
  EXPECT_EQ(UpperValue("tk" + pair + "x"), "TK" + pair + "X");
  ApplySettingsLine("PROV " + pair);
  EXPECT_EQ(Settings.Province.Str(), pair);
}

// ---- voice files ------------------------------------------------------------

TEST_F(SettingsTest, VoiceLinesTakeTheFileOnlyWhenItOpens) {
  Write("Cq1.raw", "pcm");
  std::string wav = "cq1.RAW";  // found ignoring case, kept as written
  std::string missing = "gone.raw";
  // The label holds seven characters, so "CQlabel1" loses its last one. The blanks after the file
  // name are not part of it.
  ApplySettingsLine("VF1_A CQlabel1 " + wav + "  ");
  EXPECT_EQ(Settings.VoiceLabels[1][1], "CQlabel");
  EXPECT_EQ(Settings.VoiceFiles[1][1].Str(), wav);
  // Cleared so that the comparison of the whole notice text below sees nothing but the message of
  // the next line.
  ResetStartupNotices();
  // Label and file are taken independently: the label changes to NEW although the file cannot be
  // used.
  ApplySettingsLine("VF1_A NEW " + missing);
  EXPECT_EQ(Settings.VoiceLabels[1][1], "NEW");
  EXPECT_EQ(Settings.VoiceFiles[1][1].Str(), wav);  // the old name stays
  // Told among the start-up notices, not left for F1 to do nothing.
  EXPECT_EQ(std::string(StartupNotices()),
            "tavo: voice file gone.raw of F1 (set A) is missing or not a regular file; that "
            "key plays nothing\n");
  ResetStartupNotices();
  // The name exists but is a directory. Existence is not enough, the file must be a regular one.
  // VF4_B is stored at [2][4], as set B counts as 2.
  std::filesystem::create_directory("dir.raw");
  ApplySettingsLine("VF4_B DIR dir.raw");
  EXPECT_TRUE(Settings.VoiceFiles[2][4].Empty());
  EXPECT_NE(std::string(StartupNotices()).find("dir.raw of F4 (set B)"), std::string::npos);
  ResetStartupNotices();
  ApplySettingsLine("VF2_B ONLY");
  EXPECT_EQ(Settings.VoiceLabels[2][2], "ONLY");
  EXPECT_TRUE(Settings.VoiceFiles[2][2].Empty());
  // No line has touched this label yet; the default is seven blanks, the full width of the field,
  // not an empty text.
  EXPECT_EQ(Settings.VoiceLabels[1][3], "       ");
  ApplySettingsLine("VF3_A LONG " + std::string(40, 'x'));  // longer than the field
  EXPECT_TRUE(Settings.VoiceFiles[1][3].Empty());
}

TEST_F(SettingsTest, SoundOnWithAMalformedBlasterSaysSoAndWaitsASecond) {
  // 'G' is no hexadecimal digit, so the base address cannot be read. The variable needs no
  // clean-up here because SetUp removes it before each test.
  setenv("BLASTER", "A22G I5 D1 H5", 1);
  int64_t t0 = ClockMillis();
  ApplySettingsLine("SOUND ON");
  EXPECT_TRUE(Settings.SoundOn);
  // The SOUND ON rule sets the flag. BLASTER is examined at this step, which is where the message
  // and the wait come from.
  InitVoice();  // start-up's step for SOUND ON
  EXPECT_FALSE(VoiceMemoryReady());
  EXPECT_GE(ClockMillis() - t0, 1000);
  std::string row;
  // A text screen cell takes two bytes, the character first and its attribute second, so
  // characters lie at even offsets. 52 is the length of the message.
  for (int x = 0; x < 52; ++x) row += static_cast<char>(VideoRam[2 * x]);
  EXPECT_EQ(row, "Invalid or non-existant BLASTER environment variable");
}

TEST_F(SettingsTest, SoundOnWithoutBlasterSetsTheVoiceMemoryUp) {
  UseVoiceStream(&TestVoiceStream);
  ResetVoiceTest();
  int64_t t0 = ClockMillis();
  // VOICEDEV stands after SOUND ON and still counts, because Read opens the voice device after the
  // whole text was read. One open is therefore expected below.
  Read("SOUND ON\nVOICEDEV tavo_test_voice \n");
  EXPECT_EQ(ClockMillis() - t0, 0) << "no message, no wait";
  EXPECT_TRUE(VoiceMemoryReady());
  EXPECT_TRUE(KeyerSettings.VoiceEnabled.load());
  EXPECT_EQ(Settings.VoiceDevice, "tavo_test_voice");
  EXPECT_EQ(VoiceTest.opens, 1);
  // The first half left the voice memory ready and the device name set. Both are cleared so that
  // the failing open is judged from a fresh start.
  ResetVoice();
  ResetSettings();
  // SoundOn is only a wish: when the device does not open, the keyer must not be told that voice
  // is enabled.
  VoiceTest.failOpen = true;
  Read("SOUND ON\n");
  EXPECT_FALSE(VoiceMemoryReady()) << "no device: no voice memory";
  EXPECT_FALSE(KeyerSettings.VoiceEnabled.load());
  // Undoes UseVoiceStream from the top of the test, so that the test stream is not left in place.
  UseVoiceStream(nullptr);
}

TEST_F(SettingsTest, BlasterFieldsAreReadAsTheCardDocumentsThem) {
  // The base is read as hexadecimal, A220 giving 0x220, and the fields P and T do not disturb the
  // result.
  EXPECT_TRUE(ParseBlaster("A220 I5 D1 H5 P330 T6"));
  EXPECT_EQ(Blaster.BlasterBase, 0x220);
  EXPECT_EQ(Blaster.BlasterIrq, 5);
  EXPECT_EQ(Blaster.BlasterDma8, 1);
  EXPECT_EQ(Blaster.BlasterDma16, 5);
  EXPECT_TRUE(ParseBlaster("a240 i10 d3 h7"));
  // The IRQ is read as a decimal number: "i10" is 10, where a hexadecimal reading would give 16.
  // Small field letters are accepted.
  EXPECT_EQ(Blaster.BlasterIrq, 10);
  EXPECT_FALSE(ParseBlaster("A220 I5 D1"));       // no H
  EXPECT_FALSE(ParseBlaster("A220 I5 D1 H1"));    // H not 5..7
  EXPECT_FALSE(ParseBlaster("A22G I5 D1 H5"));    // base not hexadecimal
  EXPECT_FALSE(ParseBlaster("A220 I500 D1 H5"));  // IRQ beyond a byte
  EXPECT_FALSE(ParseBlaster(""));
  EXPECT_EQ(BlasterValue("A220 I5", 'I', false), 5);  // the last field runs to the end
}

TEST_F(SettingsTest, BangLinesWriteTheirTextAndWaitFourSeconds) {
  int64_t t0 = ClockMillis();
  // The comment is cut before the '!' rule runs, so the text behind ';' never reaches the screen.
  ApplySettingsLine("!Hello operator;not shown");
  EXPECT_EQ(ClockMillis() - t0, 4000);
  std::string row;
  for (int x = 0; x < 14; ++x) row += static_cast<char>(VideoRam[2 * x]);
  EXPECT_EQ(row, "Hello operator");
  // The cell right after the 14 characters is still blank, which shows that nothing of the comment
  // was written.
  EXPECT_EQ(VideoRam[2 * 14], ' ');
  EXPECT_EQ(Console.curY, 2);
}

// ---- the end of the file ----------------------------------------------------

TEST_F(SettingsTest, AnEmptyFileLeavesTheDefaultsAndLoopsTheEmptyMessage) {
  Read("");
  EXPECT_EQ(Settings.Wpm, 35);
  // Settings holds what was read, KeyerSettings the keyer's own copy. Equality here shows that the
  // hand-over took place.
  EXPECT_EQ(KeyerSettings.Wpm, 35);
  EXPECT_EQ(Settings.BackupEvery, 10);
  EXPECT_TRUE(Settings.Cq2Text.Empty());
  EXPECT_TRUE(Settings.Cq3Text.Empty());
  // "@" alone: the CQ loop step in the slot, then the end.
  EXPECT_EQ(BankCode(1, 1), LoopWaitCode);
  EXPECT_EQ(BankCode(1, 2), CqRepeatCode);
  // A step takes 16 codes and positions count from 1, so the single "@" fills 1 to 16 and the end
  // mark follows at 17.
  EXPECT_EQ(BankCode(2, 17), EndCode);
}

TEST_F(SettingsTest, MessageOneGetsTheCallAndBecomesTheLoopTexts) {
  // F1_A comes before MYCALL, so the call is unknown when its line is read. "$M" is filled in at
  // the end of the text, and the two empty loop texts are then taken from the finished message.
  Read("F1_A CQ $M TEST\nMYCALL ja1zzz\n");
  EXPECT_EQ(Settings.Messages[1][1], "CQ JA1ZZZ TEST");
  EXPECT_EQ(Settings.Cq2Text, "CQ JA1ZZZ TEST");
  EXPECT_EQ(Settings.Cq3Text, "CQ JA1ZZZ TEST");
  EXPECT_EQ(BankCode(1, 1), CodeTable[uint8_t('C')][0]);
  // "CQ JA1ZZZ TEST" has 14 characters of 16 codes each, 224 in all, so the loop step begins at
  // 225.
  EXPECT_EQ(BankCode(1, 16 * 14 + 1), LoopWaitCode);  // "@" after the 14 characters
}

TEST_F(SettingsTest, PttWrapsTheLoopTextsAndASpeedPrefixChangesNothing) {
  // PTTDELAY and WEIGHT follow CQ2 on purpose: the PTT wrapping and the dit length must come from
  // the final values, not from those known when the CQ2 line was read. d is about 49.9 ticks, so
  // the 59 below includes the heavier weight.
  Read("WPM 28\r\nCQ2 >20CQ\r\nPTTDELAY 100\r\nWEIGHT 60\r\n");
  EXPECT_EQ(BankCode(1, 1), PttOnCode);  // "(" first
  EXPECT_EQ(KeyerSettings.Wpm, 28);
  EXPECT_EQ(Settings.Wpm, 28);
  // The timing is that of the final weight: d = 1200000 / (28 * 859).
  EXPECT_EQ(Keyer.DitTicks, 59);
  EXPECT_EQ(KeyerOutput.Sidetone, true);
  // The count is tested along with the register because a port that was never written could also
  // read as 0.
  EXPECT_EQ(PortWriteCount.load() > 0, true);
  EXPECT_EQ(PortRead(0x378 + 2), 0);  // the key register written with 0
}

TEST_F(SettingsTest, LinesEndWithCrLfOrLfAndTheTextWithCtrlZ) {
  // Three line ends are mixed: \r\n, a lone \r after FIXWPM 30 and a lone \n. Ctrl-Z ends the text
  // at once, so SAVE 5 still counts, and WEIGHT 70 behind it leaves the default of 50.
  Read("WPM 20\r\nFIXWPM 30\rCQMAX 3\nSAVE 5\x1AWEIGHT 70\n");
  EXPECT_EQ(Settings.Wpm, 20);
  EXPECT_EQ(Settings.FixedWpm, 30);
  EXPECT_EQ(Settings.CqMax, 3);
  EXPECT_EQ(Settings.BackupEvery, 5);
  EXPECT_EQ(Settings.Weight, 50);
}

TEST_F(SettingsTest, OnlyTheFirst255BytesOfALineCount) {
  // "PROV " takes 5 of the 255 bytes and leaves 250 for the value. The remaining 50 are dropped up
  // to the line end and do not form a line of their own.
  Read("PROV " + std::string(300, 'x') + "\nWPM 21\n");
  EXPECT_EQ(Settings.Province.Length(), 250u);
  EXPECT_EQ(Settings.Wpm, 21);  // the next line is a line of its own
}

// ---- the file itself ----------------------------------------------------------

TEST_F(SettingsTest, ReadSettingsFindsTheFileIgnoringCaseAndTakesBak) {
  Write("TAVO.CFG", "MYCALL jr1abc\nSAVE 3\n");
  // The directory from the environment gets the same treatment as a BAK line: backslashes become
  // '/', the case stays and one '/' is added at the end.
  setenv("BAK", "c:\\bak", 1);
  SettingsFileName.Assign((dir / "tavo.cfg").string());
  ReadSettings();
  EXPECT_EQ(Settings.MyCall, "JR1ABC");
  EXPECT_EQ(Settings.BackupEvery, 3);
  EXPECT_EQ(Settings.BackupDir, "c:/bak/");
  unsetenv("BAK");
}

TEST_F(SettingsTest, TheKeyerStartsFromWhatWasReadWithSetAAndBankZero) {
  Write("tavo.cfg", "WPM 25\n");
  // Message set, voice set, bank and CQ count are given values unlike those expected after the
  // start, so a reset that does not happen shows up.
  MessageState = {2, 2};
  Keyer.CurrentBank.store(2);
  Keyer.CqCount.store(7);
  SettingsFileName.Assign((dir / "tavo.cfg").string());
  ReadSettings();
  // 30 is neither the file's 25 nor the Settings default of 35, so it can only be the keyer's own
  // earlier value.
  EXPECT_EQ(KeyerSettings.Wpm.load(), 30) << "reading alone leaves the keyer alone";
  StartKeyerFromSettings();
  EXPECT_EQ(MessageState.MessageSet, 1);
  EXPECT_EQ(MessageState.VoiceSet, 1);
  EXPECT_EQ(Keyer.CurrentBank.load(), 0);
  EXPECT_EQ(Keyer.CqCount.load(), 0);
  EXPECT_EQ(KeyerSettings.Wpm.load(), 25);
}

// The environment supplies the directory first and a BAK line replaces it, so the file has the
// last word.
TEST_F(SettingsTest, ASettingsLineOverridesBak) {
  Write("tavo.cfg", "BAK /srv/copies/\n");
  setenv("BAK", "/tmp/x/", 1);
  SettingsFileName.Assign((dir / "tavo.cfg").string());
  ReadSettings();
  EXPECT_EQ(Settings.BackupDir, "/srv/copies/");
  unsetenv("BAK");
}

// The missing file: the chain (which restores the terminal) runs first,
// then the message reaches the operator, and the program ends with 1.
TEST_F(SettingsTest, AMissingFileIsToldAfterTheTerminalIsRestoredAndEndsWithOne) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // A missing file ends the process, so the call runs in a child whose output comes back through
  // the pipe and whose exit code comes from waitpid.
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    // Drops handlers registered earlier in this process, which the child inherited, so that the
    // marker is all the chain writes.
    ResetExitChain();
    RegisterExitHandler([] {
      ssize_t n = write(STDOUT_FILENO, "<restored>", 10);
      (void)n;
    });
    SettingsFileName.Assign("nothere.cfg");
    ReadSettings();
    // Reached only if ReadSettings returns. 99 cannot be mistaken for the expected 1, and _exit
    // keeps the child from running on into the remaining tests.
    _exit(99);
  }
  // The parent must close its own write end before reading. While any copy is open, read would
  // wait for more instead of reporting the end, and the loop below would hang.
  close(out[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  close(out[0]);
  int status = 0;
  // Waits after the pipe was drained, so a child with much to write cannot block on a full pipe
  // while the parent waits for it.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(got, "<restored>nothere.cfg がみつかりません\n");
}

TEST_F(SettingsTest, ADirectoryIsNoSettingsFile) {
  fs::create_directories(dir / "tavo.cfg");
  SettingsFileName.Assign((dir / "tavo.cfg").string());
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
  // empty pattern accepts any text on standard error.
  EXPECT_EXIT(ReadSettings(), ::testing::ExitedWithCode(1), "");
}

}  // namespace

namespace {

// A single field read for the programs beside the logger: the line rules of
// the reader, the last line wins, and nothing of Settings changes.
TEST_F(SettingsTest, TextValueOfOneFieldRunsNoRule) {
  // Fills Settings with other values first, so that the last checks can tell an untouched field
  // from one that was overwritten.
  Read("MYCALL JA1OLD\nPROV SY\n");
  const std::string text =
      "; MYCALL JA1NOT\r\nmycall ja1abc ;comment\r\nZONE kn\r\nSOUND ON\r\nMYCALL\tja1xyz/1\x1a"
      "MYCALL JA1AFTEREOF\n";
  std::string v;
  // The field is asked for by its Settings name, not by the key of a line. Of the MYCALL lines the
  // first is a comment and the last lies behind Ctrl-Z, so the tabbed one is the last that counts;
  // its value comes back in upper case.
  ASSERT_TRUE(SettingsTextValue(text, "MyCall", v));
  EXPECT_EQ(v, "JA1XYZ/1");
  ASSERT_TRUE(SettingsTextValue(text, "Province", v));  // ZONE sets the province too
  EXPECT_EQ(v, "KN");
  // A known field that no line sets gives false, so a caller can tell it apart from a value that
  // was found.
  EXPECT_FALSE(SettingsTextValue("WPM 30\n", "MyCall", v));
  EXPECT_FALSE(SettingsTextValue(text, "Wpm", v));  // no text field
  EXPECT_EQ(Settings.MyCall.View(), "JA1OLD");
  EXPECT_EQ(Settings.Province.View(), "SY");
  // The text holds SOUND ON; no voice memory may appear, as looking up a field must not run the
  // rules of the lines it passes.
  EXPECT_FALSE(VoiceMemoryReady());
}

}  // namespace
