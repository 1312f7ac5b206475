// The whole logger in-process: TavoMain with scripted keys, the fake clock,
// the keyer's test back ends and a temporary directory. A new log with three
// contacts, the exit and the restart; the exit refused while a contact is
// not on disk, and ending when only its rewrite fails; Esc at the prompts;
// the command-line options; the automatic backup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/startup.h"
#include "keyer/engine.h"
#include "log/entry.h"
#include "log/loop.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/notices.h"
#include "platform/sjis.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "settings/settings.h"
#include "support/cells.h"
#include "support/logfiles.h"
#include "support/logger.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The screen as it was when the script first ran out, and the keys that
// then finish the run.
uint8_t shot[kScreenBytes];
char shownShot[kScreenRows][kScreenCols];  // with the notices over the screen
bool shotTaken = false;
std::vector<uint16_t> finish;
void TakeShotAndFinish() {
  if (!shotTaken) {
    std::memcpy(shot, VideoRam, sizeof shot);
    for (int y = 1; y <= kScreenRows; ++y) ShownText(1, y, kScreenCols, shownShot[y - 1]);
    shotTaken = true;
    for (uint16_t k : finish) ScriptKey(k);
    finish.clear();
  }
}
std::string ShotText(int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(shot[((y - 1) * 80 + x - 1 + i) * 2]);
  return s;
}
std::string ShownShotText(int x, int y, int n) {
  return std::string(shownShot[y - 1] + x - 1, static_cast<std::size_t>(n));
}
uint8_t ShotAttr(int x, int y) {
  return shot[((y - 1) * 80 + x - 1) * 2 + 1];
}

constexpr uint16_t kSpace = Key::Space, kEnter = Key::Enter, kEsc = Key::Esc, kAltX = Key::AltX;

// The keys of one contact: call, Space, exchange, Enter.
void Contact(const char* call, const char* exchange) {
  ScriptText(call);
  ScriptKey(kSpace);
  ScriptText(exchange);
  ScriptKey(kEnter);
}

class MainTest : public LoggerTest {
 protected:
  MainTest() { workInDir = true; }
  void SetUp() override {
    LoggerTest::SetUp();
    WriteFile("tavo.cfg", "MYCALL JA1ZZZ\nPOWER --\nSAVE 10\n");
    ScriptSetCapsLock(true);
    ScriptOnEmpty(TakeShotAndFinish);
    shotTaken = false;
    finish = {kAltX, 'y'};
    ::unsetenv("BAK");
  }
  int Start(std::vector<std::string> args) {
    args.insert(args.begin(), "tavo");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return TavoMain(static_cast<int>(argv.size()), argv.data(), false);
  }
};

QsoRecord Expected(const char* call, const char* rcvd, int band, int points) {
  return Qso()
      .Date(8, 20)
      .Time(2107)
      .Call(call)
      .Rst(59)
      .Rcvd(rcvd)
      .Band(band)
      .Mode(1)
      .Power(7)
      .NewMulti(1)
      .Points(points);
}

TEST_F(MainTest, ANewLogWithThreeContactsTheExitAndTheRestart) {
  ScriptKey('x');  // the start banner
  Contact("JH1XYZ", "TK");
  ScriptText("b");       // 7 -> 14 MHz
  ScriptText("JH1XYZ");  // worked on 7: TK is copied
  ScriptKeys({kSpace, kEnter});
  Contact("W1AW", "NA");
  EXPECT_EQ(Start({"contest"}), 1);
  ASSERT_TRUE(shotTaken);

  // Every window at its place.
  EXPECT_EQ(ShotText(25, 1, 21), "Tavo Version MWT 4.1v");
  EXPECT_EQ(ShotText(2, 2, 4), "time");
  EXPECT_EQ(ShotText(45, 2, 11), "DATA Window");
  EXPECT_EQ(ShotText(72, 2, 5), "Rates");
  EXPECT_EQ(ShotText(74, 8, 2), "CW");
  EXPECT_EQ(ShotText(48, 17, 17), "Multipliers 14MHz");
  EXPECT_EQ(ShotAttr(1, 2), 3);
  EXPECT_EQ(ShotText(65, 25, 15), " Multi  Partial");
  // The DATA window: 3 contacts, 3 multipliers, 21 points.
  EXPECT_EQ(ShotText(51, 13, 9), "        3");
  EXPECT_EQ(ShotText(51, 14, 9), "        3");
  EXPECT_EQ(ShotText(51, 15, 9), "       21");
  EXPECT_EQ(ShotText(40, 8, 4), "   1");  // 7 MHz
  EXPECT_EQ(ShotText(40, 9, 4), "   2");  // 14 MHz
  // TK worked on 14 MHz in the multipliers window.
  EXPECT_EQ(ShotText(68, 19, 2), "TK");
  EXPECT_EQ(ShotAttr(68, 19), 5);
  EXPECT_EQ(ShotText(59, 23, 19), "69 multipliers left");
  // The three lines with points and marks above the entry row.
  EXPECT_EQ(ShotText(2, 20, 30), "2107 JH1XYZ    599TK  7    1 *");
  EXPECT_EQ(ShotText(2, 21, 30), "2107 JH1XYZ    599TK  14   1 *");
  EXPECT_EQ(ShotText(2, 22, 30), "2107 W1AW      599NA  14   5 *");
  EXPECT_EQ(ShotAttr(29, 22), 14);
  EXPECT_EQ(ShotAttr(31, 22), 10);

  std::string want = LogBytes({Expected("JH1XYZ", "TK", 2, 1), Expected("JH1XYZ", "TK", 3, 1),
                               Expected("W1AW", "NA", 3, 5)});
  ASSERT_EQ(want.size(), 96u);
  EXPECT_EQ(ReadFile("contest.bin"), want);
  EXPECT_EQ(ReadFile("contest.bak"), want);

  // The restart continues with the last contact's band, mode and report.
  shotTaken = false;
  finish = {kAltX, 'y'};
  ScriptKey('x');
  EXPECT_EQ(Start({"contest"}), 1);
  ASSERT_TRUE(shotTaken);
  EXPECT_EQ(::Run.CurrentEntry.band, 3);
  EXPECT_EQ(::Run.CurrentEntry.mode, 1);
  EXPECT_EQ(::Run.CurrentEntry.rst, 59);
  EXPECT_EQ(ShotText(2, 22, 30), "2107 W1AW      599NA  14   5 *");
  EXPECT_EQ(ShotText(2, 20, 11), "2107 JH1XYZ");
  EXPECT_EQ(ShotText(51, 15, 9), "       21");
  EXPECT_EQ(ShotText(48, 17, 17), "Multipliers 14MHz");
  EXPECT_EQ(ReadFile("contest.bin"), want);
}

TEST_F(MainTest, ExitIsRefusedOnlyWhileAContactIsNotOnDisk) {
  ScriptKey('x');
  Contact("JH1XYZ", "TK");
  static LogFileBackend full;
  static int phase;
  full = PosixLogFiles;
  full.pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  phase = 0;
  ScriptOnEmpty([] {
    if (phase == 0) {
      // The disk is full: the next contact is not on disk (its Error pop-up
      // answered), the exit is asked for, its Error pop-up and the refusal
      // are each answered with a key.
      phase = 1;
      UseLogFiles(&full);
      Contact("JA1AAA", "TK");
      ScriptKeys({'x', kAltX, 'y', 'x', 'x'});
    } else if (phase == 1) {
      // Still running: the entry line waits. The disk has room again.
      phase = 2;
      EXPECT_FALSE(Entry.Quit);
      UseLogFiles(nullptr);
      ScriptKeys({kAltX, 'y'});
    }
  });
  EXPECT_EQ(Start({"full"}), 1);
  EXPECT_EQ(phase, 2);
  std::string bin = ReadFile("full.bin");
  ASSERT_EQ(bin.size(), 64u);
  EXPECT_EQ(bin.substr(32 + 4, 6), "JA1AAA");
}

// A directory the operator cannot write, the log file itself writable: every
// contact is on disk, only the exit rewrite cannot make its temporary file.
// That is told, and the program ends.
TEST_F(MainTest, AnExitWhoseRewriteAloneFailsEndsWithEveryContactKept) {
  ScriptKey('x');
  Contact("JH1XYZ", "TK");
  static LogFileBackend noTemporaries;
  noTemporaries = PosixLogFiles;
  noTemporaries.open = [](const char* p, int flags, mode_t mode) -> int {
    std::string_view path(p);
    if (path.size() > 4 && path.substr(path.size() - 4) == ".tmp") {
      errno = EACCES;
      return -1;
    }
    return ::open(p, flags, mode);
  };
  UseLogFiles(&noTemporaries);
  // The exit question, the Error pop-up, the notice that nothing is lost.
  finish = {kAltX, 'y', 'x', 'x'};
  EXPECT_EQ(Start({"rodir"}), 1);
  EXPECT_TRUE(Entry.Quit);
  EXPECT_EQ(ReadFile("rodir.bin"), LogBytes({Expected("JH1XYZ", "TK", 2, 1)}));
  EXPECT_EQ(LogFile.fd, -1);
}

TEST_F(MainTest, EscInTheExitQuestionGoesBackWithNothingWritten) {
  ScriptKey('x');
  Contact("JH1XYZ", "TK");
  finish = {kAltX, kEsc, kAltX, 'y'};
  EXPECT_EQ(Start({"esc"}), 1);
  // Only the final exit rotated: the .bak holds the one contact too.
  EXPECT_EQ(ReadFile("esc.bak").size(), 32u);
}

TEST_F(MainTest, LogNamePrompt) {
  // Esc ends the program with 0 and no log.
  ScriptKey(kEsc);
  EXPECT_EQ(Start({}), 0);
  EXPECT_FALSE(DosNameExists("log.bin"));
  // An empty answer means "log".
  shotTaken = false;
  finish = {kAltX, 'y'};
  ScriptKeys({kEnter, 'x'});
  EXPECT_EQ(Start({}), 1);
  EXPECT_EQ(::Run.LogName.Str(), "log");
  EXPECT_TRUE(DosNameExists("log.bin"));
  // A name with an extension is opened under exactly that name.
  shotTaken = false;
  finish = {kAltX, 'y'};
  ScriptKey('x');
  EXPECT_EQ(Start({"field.day"}), 1);
  EXPECT_TRUE(DosNameExists("field.day"));
}

TEST_F(MainTest, AutomaticBackupAfterBackupEveryContactsOfThisRun) {
  ASSERT_EQ(mkdir("bk", 0755), 0);
  WriteFile("tavo.cfg", "POWER --\nSAVE 2\nBAK " + dir.string() + "/bk\n");
  ScriptKey('x');
  Contact("JA1AAA", "TK");
  finish = {};
  ScriptOnEmpty([] {
    if (!shotTaken) {
      shotTaken = true;
      // One contact of this run: no copy yet.
      EXPECT_FALSE(DosNameExists("bk/bk.bin"));
      Contact("JA1BBB", "TK");
      return;
    }
    ScriptKeys({kAltX, 'y'});
  });
  EXPECT_EQ(Start({"bk"}), 1);
  EXPECT_EQ(ReadFile("bk/bk.bin").size(), 64u);
}

TEST_F(MainTest, MainMenuEndsTheProgramFromItsLastItem) {
  ScriptKey('x');
  Contact("JH1XYZ", "TK");
  // ',' opens the menu; Esc in it does nothing; Esc on the entry line opens
  // it too; five Downs reach item 6, whose exit question is answered.
  finish = {0x332C, kEsc, kEsc, 0x50E0, 0x50E0, 0x50E0, 0x50E0, 0x50E0, kEnter, 'y'};
  EXPECT_EQ(Start({"menu"}), 1);
  EXPECT_EQ(ReadFile("menu.bak").size(), 32u);
}

// The Caps Lock reminder, the start-up notices and the log's line are shown
// over the screen while start-up goes on: nothing waits for them, and the
// first key goes on to the banner.
TEST_F(MainTest, StartUpNoticesHoldNothing) {
  ScriptSetCapsLock(false);
  StartupNotice("tavo: terminal port COM1 (/dev/ttyS9): No such file; not connected\n");
  finish = {'x', kAltX, 'y'};
  int64_t before = ClockMillis();
  EXPECT_EQ(Start({"caps"}), 1);
  EXPECT_LT(ClockMillis() - before, 100) << "start-up waited";
  const std::string caps = Utf8ToSjis("CAPS キーをロックして下さい");
  EXPECT_EQ(ShownShotText(27, 9, static_cast<int>(caps.size())), caps);
  EXPECT_NE(ShotText(27, 9, static_cast<int>(caps.size())), caps) << "drawn into the buffer";
  EXPECT_NE(ShownShotText(1, 24, 80).find("terminal port COM1 (/dev/ttyS9)"), std::string::npos);
  EXPECT_NE(ShownShotText(1, 23, 80).find("Notices"), std::string::npos);
  const std::string created = Utf8ToSjis("このファイルは存在しません。");
  EXPECT_EQ(ShownShotText(2, 8, static_cast<int>(created.size())), created);
  EXPECT_FALSE(PassingNoticeShown()) << "the first key took them away";
  ResetStartupNotices();
}

TEST_F(MainTest, ADamagedLastRecordIsNotCarriedIntoNewContacts) {
  QsoRecord last = Expected("JH1XYZ", "TK", 3, 1);
  last.band = 200;
  last.mode = 9;
  last.rst = 0;
  last.power = 99;
  WriteFile("odd.bin", LogBytes({last}));
  ScriptKey('x');
  finish = {kAltX, 'y'};
  EXPECT_EQ(Start({"odd"}), 1);
  EXPECT_EQ(::Run.CurrentEntry.band, 2);  // the lowest enabled band
  EXPECT_EQ(::Run.CurrentEntry.mode, 1);
  EXPECT_EQ(::Run.CurrentEntry.rst, 59);
  EXPECT_EQ(::Run.CurrentEntry.power, 7);
  // The record itself is kept as it was.
  EXPECT_EQ(ReadFile("odd.bin"), LogBytes({last}));
}

TEST_F(MainTest, TheLastContactsBandCarriesOnEvenWhenTheSettingsLeaveItOut) {
  // Logged on 3.5 MHz; the settings (POWER --) now leave out 1.9 and 3.5.
  WriteFile("old.bin", LogBytes({Expected("JH1XYZ", "TK", 1, 1)}));
  ScriptKey('x');
  finish = {kAltX, 'y'};
  EXPECT_EQ(Start({"old"}), 1);
  ASSERT_FALSE(Settings.BandEnabled[1]);
  EXPECT_EQ(::Run.CurrentEntry.band, 1);
  EXPECT_NE(ShotText(33, 17, 48).find("Multipliers 3.5MHz"), std::string::npos);
}

TEST_F(MainTest, CommandLineOptions) {
  struct Case {
    std::vector<std::string> args;
    bool (*check)();
    const char* name;
  } cases[] = {
      {{"-b-"}, [] { return !Dupe.DupeBeep; }, "-B- beep off"},
      {{"-B0"}, [] { return !Dupe.DupeBeep; }, "-B0 beep off"},
      {{"-BX"}, [] { return Dupe.DupeBeep; }, "-BX no effect"},
      {{"-C5"}, [] { return Windows.FrameColour == 5; }, "-C5 frame colour"},
      {{"-C9"}, [] { return Windows.FrameColour == 3; }, "-C9 no effect"},
      {{"-CL"}, [] { return ::Run.ClockOnRow1; }, "-CL clock"},
      {{"-j"}, [] { return Entry.JMode; }, "-J"},
      {{"-L25"}, [] { return KeyerSettings.LoopSeconds == 2.5; }, "-L25"},
      {{"-L5"}, [] { return KeyerSettings.LoopSeconds == 0.5; }, "-L5: one digit"},
      {{"-L123"}, [] { return KeyerSettings.LoopSeconds == 1.2; }, "-L123: two characters"},
      {{"-L5X"}, [] { return KeyerSettings.LoopSeconds == 2.0; }, "-L5X: no number"},
      {{"-PC0315"},
       [] { return Entry.ManualDate && Entry.ManualMonth == 3 && Entry.ManualDay == 15; },
       "-PC0315"},
      {{"-PC1340"},
       [] { return Entry.ManualDate && Entry.ManualMonth == 8 && Entry.ManualDay == 20; },
       "-PC out of range: today"},
      {{"-PC0231"},
       [] { return Entry.ManualDate && Entry.ManualMonth == 2 && Entry.ManualDay == 20; },
       "-PC a day the month lacks: today's day"},
      {{"-PC0229"}, [] { return Entry.ManualMonth == 2 && Entry.ManualDay == 29; }, "-PC0229"},
      {{"-RS96"}, [] { return Settings.BaudIndex == 7; }, "-RS96"},
      {{"-RS11"}, [] { return Settings.BaudIndex == 4; }, "-RS11 keeps"},
      {{"-RX"}, [] { return ::Run.KeyboardSendOption; }, "-RX"},
      {{"-S5"}, [] { return LogFile.SyncOn && LogFile.SyncEvery == 5; }, "-S5"},
      {{"-S5", "-S1"}, [] { return LogFile.SyncEvery == 1; }, "-S1"},
      {{"-SBnotes"}, [] { return Settings.SubFileName.Str() == "notes.SUB"; }, "-SB"},
      {{"-SPcalls.lst"}, [] { return Settings.SpcFileName.Str() == "calls.lst"; }, "-SP"},
      {{"-SCverylongname123"},
       [] { return Settings.SpcFileName.Str() == "verylongname"; },
       "-SC cut to 12"},
      {{"-TI"}, [] { return Entry.TimePerQso; }, "-TI"},
      {{"first", "second"}, [] { return ::Run.LogName.Str() == "second"; }, "the later name"},
      {{"a"}, [] { return ::Run.LogName.Str() == "a"; }, "a log name of one character"},
      {{"-", "/"}, [] { return ::Run.LogName.Empty(); }, "a lone option sign"},
      {{"-", "-Z", "-CP"},
       [] { return ::Run.LogName.Empty() && Windows.FrameColour == 3; },
       "none"},
  };
  for (const Case& c : cases) {
    ResetSettings();
    ResetKeyerEngine();
    ResetRun();
    ResetEntry();
    ResetWindows();
    ResetPersistence();
    ResetScore();
    ApplyCommandLine(ReadCommandLine(c.args));
    EXPECT_TRUE(c.check()) << c.name;
  }
  EXPECT_EQ(ReadCommandLine({"-Gcontest"}).SettingsFile.Str(), "contest.CFG");
  EXPECT_EQ(ReadCommandLine({"/gother.ini"}).SettingsFile.Str(), "other.ini");
  EXPECT_EQ(ReadCommandLine({"log"}).SettingsFile.Str(), "tavo.cfg");
  // A name of up to 12 characters is cut before the extension is added.
  EXPECT_EQ(ReadCommandLine({"-Gfieldday24"}).SettingsFile.Str(), "fieldday24.CFG");
  EXPECT_EQ(ReadCommandLine({"-Gabcdefghijkl"}).SettingsFile.Str(), "abcdefghijkl.CFG");
}

}  // namespace
