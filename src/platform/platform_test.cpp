// The platform services: console layer, exit chain, clock, idle chain,
// DOS-era names, the keyboard back ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "support/tempdir.h"

namespace {

// Columns and rows count from 1, and a cell is two bytes with the character first: (11, 5) is byte
// (4 * 80 + 10) * 2 = 660.
uint8_t Ch(int x, int y) {
  return VideoRam[((y - 1) * 80 + x - 1) * 2];
}

// The video buffer and the console state are global, so each test starts from a reset of both.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VideoReset();
    ConsoleReset();
  }
};

TEST_F(ConsoleTest, WritesWrapAndScrollInsideTheWindow) {
  ConsoleWindow(11, 5, 15, 6);  // 5 x 2
  ConsoleWrite("abcdefghij");
  // "abcde" then "fghij" on row 2; the last byte wraps and scrolls.
  EXPECT_EQ(Ch(11, 5), 'f');
  EXPECT_EQ(Ch(15, 5), 'j');
  // The blank row shows that the scroll comes with the tenth byte itself and does not wait for an
  // eleventh.
  EXPECT_EQ(Ch(11, 6), ' ');
  EXPECT_EQ(Ch(10, 5), ' ') << "nothing outside the window";
  EXPECT_EQ(Ch(16, 5), ' ');
}

TEST_F(ConsoleTest, ControlBytesAct) {
  ConsoleWindow(1, 1, 80, 25);
  // CR returns to column 1, where X replaces a. LF goes down in column 2, Y lands there and moves
  // the cursor to column 3, and BS brings it back so that Z replaces Y.
  ConsoleWrite("ab\rX\nY\bZ");
  EXPECT_EQ(Ch(1, 1), 'X');
  EXPECT_EQ(Ch(2, 1), 'b');
  EXPECT_EQ(Ch(2, 2), 'Z') << "LF keeps the column; BS steps back";
}

TEST_F(ConsoleTest, GotoOutsideTheWindowIsIgnored) {
  ConsoleWindow(10, 10, 20, 12);
  ConsoleGotoXY(3, 2);
  // The window is 11 columns wide (10..20), so column 12 is just outside. The cursor must stay at
  // (3, 2) in the window, which is 10 + 3 - 1 = 12 and 10 + 2 - 1 = 11 on the screen.
  ConsoleGotoXY(12, 1);
  EXPECT_EQ(ConsoleWhereX(), 3);
  EXPECT_EQ(ConsoleWhereY(), 2);
  EXPECT_EQ(Cursor.x, 12);
  EXPECT_EQ(Cursor.y, 11);
}

TEST_F(ConsoleTest, InsertAndDeleteLine) {
  ConsoleWindow(1, 1, 10, 3);
  ConsoleWrite("1111111111");
  // Two full rows of ten leave the cursor on row 3 without a scroll, so the ones are still on row
  // 1.
  ConsoleWrite("2222222222");
  ConsoleGotoXY(1, 1);
  ConsoleInsLine();
  EXPECT_EQ(Ch(1, 1), ' ');
  EXPECT_EQ(Ch(1, 2), '1');
  EXPECT_EQ(Ch(1, 3), '2');
  // The cursor is still on row 1, so this takes out the blank line just inserted: the rows move up
  // again and row 3 comes in blank.
  ConsoleDelLine();
  EXPECT_EQ(Ch(1, 1), '1');
  EXPECT_EQ(Ch(1, 3), ' ');
}

TEST_F(ConsoleTest, ColoursSetTheirNibbles) {
  ConsoleSetAttr(0x17);
  ConsoleTextColor(14);
  EXPECT_EQ(Console.attr, 0x1E);
  // The 16 in the colour is the blink flag and lands in bit 7 of the attribute: 80h + background
  // 10h + 0Eh = 9Eh.
  ConsoleTextColor(14 + 16);
  EXPECT_EQ(Console.attr, 0x9E);
  // Only bits 4 to 6 change. Blink and foreground stay: 80h + 40h + 0Eh = CEh.
  ConsoleTextBackground(4);
  EXPECT_EQ(Console.attr, 0xCE);
}

// Exit handlers take no argument, so they record their runs in these globals. A test sets orderLen
// to 0 before it registers them.
int order[8];
int orderLen = 0;
void H1() {
  order[orderLen++] = 1;
}
void H2() {
  order[orderLen++] = 2;
}
void H3() {
  order[orderLen++] = 3;
}

TEST(ExitChainTest, RunsLastRegisteredFirstAndOnce) {
  ResetExitChain();
  orderLen = 0;
  RegisterExitHandler(H1);
  RegisterExitHandler(H2);
  RegisterExitHandler(H3);
  // A repeated registration must neither add a run nor move H2 to the front of the order, hence 3,
  // 2, 1 below.
  RegisterExitHandler(H2);  // already there
  RunExitChain();
  // The second run must call nothing: orderLen would be 6 if the handlers stayed due.
  RunExitChain();
  ASSERT_EQ(orderLen, 3);
  EXPECT_EQ(order[0], 3);
  EXPECT_EQ(order[1], 2);
  EXPECT_EQ(order[2], 1);
  ResetExitChain();
}

// H1 and H3 keep the last-in, first-out order between themselves, so the whole run is 2, 3, 1.
TEST(ExitChainTest, FirstHandlersRunBeforeAllOthersWheneverRegistered) {
  ResetExitChain();
  orderLen = 0;
  RegisterExitHandler(H1);
  RegisterFirstExitHandler(H2);
  RegisterExitHandler(H3);  // registered later, still after H2
  RunExitChain();
  ASSERT_EQ(orderLen, 3);
  EXPECT_EQ(order[0], 2);
  EXPECT_EQ(order[1], 3);
  EXPECT_EQ(order[2], 1);
  ResetExitChain();
}

// Uses write(2) and no stdio because it also runs inside a signal handler. The length leaves out
// the terminating null.
void Marker() {
  const char m[] = "chain-ran\n";
  ssize_t r = ::write(2, m, sizeof m - 1);
  (void)r;
}

TEST(ExitChainDeathTest, SignalsRunTheChain) {
  // In this style the child starts the test program anew and runs just this death test, instead of
  // going on from a fork of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGSEGV}) {
    // The process must still die of the signal itself after the chain has run. A handler that
    // ended with a plain exit would fail the test.
    EXPECT_EXIT(
        {
          ResetExitChain();
          RegisterExitHandler(Marker);
          InstallExitSignals();
          raise(sig);
        },
        ::testing::KilledBySignal(sig), "chain-ran")
        << sig;
  }
}

// One pattern spans both texts, so it also checks the order: the exit chain runs first, then the
// message is written.
TEST(ExitChainDeathTest, FatalIoErrorEndsWithItsNumber) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ResetExitChain();
        RegisterExitHandler(Marker);
        FatalIoError(101, "LOG.BIN");
      },
      ::testing::ExitedWithCode(101), "chain-ran\nRuntime error 101: LOG.BIN");
}

TEST(ExitChainDeathTest, AFatalErrorShowsTheControlsOfItsFileNameEscaped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is a regular expression inside a C string, so four backslashes here stand
  // for one in the output.
  EXPECT_EXIT(FatalIoError(100, "LOG\x1b]0;x\x07.BIN"), ::testing::ExitedWithCode(100),
              "Runtime error 100: LOG\\\\x1B]0;x\\\\x07.BIN\n");
}

TEST(ExitChainDeathTest, AVanishedTerminalIsAFatalWriteError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With the read end closed, a write to the pipe fails with EPIPE. Should the pipe itself fail,
  // exit code 3 keeps that apart from the expected 101.
  EXPECT_EXIT(
      {
        ResetExitChain();
        InstallExitSignals();  // SIGPIPE ignored: the write fails instead
        RegisterExitHandler(Marker);
        int p[2];
        if (pipe(p) != 0) _exit(3);
        close(p[0]);
        TerminalUseOutputFd(p[1], 80, 25);
        VideoNotice(0, 1);
        TerminalFlush();
      },
      ::testing::ExitedWithCode(101), "chain-ran");
}

TEST(ClockTest, FakeClockCarriesAcrossMidnightAndMonthEnds) {
  UseClock(&FakeClock);
  FakeClockSet({2026, 2, 28, 23, 59, 30, 0});
  int64_t m0 = ClockMillis();
  // February 2026 has 28 days, so 23:59:30 plus 45 seconds is 00:00:15 on 1 March.
  FakeClockAdvance(45000);
  ClockDateTime t = ClockNow();
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 15);
  EXPECT_EQ(ClockMillis() - m0, 45000);
  // The delay moves the fake clock instead of waiting: 15 + 3 = 18 seconds, and 45000 + 3000 gives
  // the 48000 used below.
  DelayMs(3000);
  EXPECT_EQ(ClockNow().second, 18);
  FakeClockSet({2026, 8, 21, 21, 5, 0, 0});
  EXPECT_GE(ClockMillis(), m0 + 48000) << "setting the time never moves the counter back";
  EXPECT_EQ(ClockNow().hour, 21);
  UseClock(nullptr);
}

int idleCalls = 0;
void CountIdle() {
  ++idleCalls;
}

TEST(IdleTest, HandlersRunInOrderOnce) {
  ResetIdle();
  idleCalls = 0;
  AddIdleHandler(CountIdle);
  // The second add must be dropped: one run counts one call, and a single removal is enough to end
  // the calls.
  AddIdleHandler(CountIdle);
  RunIdle();
  EXPECT_EQ(idleCalls, 1);
  RemoveIdleHandler(CountIdle);
  RunIdle();
  EXPECT_EQ(idleCalls, 1);
}

void OtherIdle() {}

TEST(IdleTest, WaitLimitIsTheShortestOfTheChain) {
  ResetIdle();
  // -1 means that no handler limits the wait.
  EXPECT_EQ(IdleWaitLimitMs(), -1);
  AddIdleHandler(CountIdle);
  AddIdleHandler(OtherIdle);
  SetIdleWaitLimit(CountIdle, 9);
  EXPECT_EQ(IdleWaitLimitMs(), 9);
  SetIdleWaitLimit(OtherIdle, 1);
  EXPECT_EQ(IdleWaitLimitMs(), 1);
  RemoveIdleHandler(OtherIdle);  // its limit goes with it
  EXPECT_EQ(IdleWaitLimitMs(), 9);
  // A limit of 0 withdraws the handler's limit. It does not ask for a wait of no length.
  SetIdleWaitLimit(CountIdle, 0);
  EXPECT_EQ(IdleWaitLimitMs(), -1);
  SetIdleWaitLimit(OtherIdle, 5);  // not in the chain: nothing
  EXPECT_EQ(IdleWaitLimitMs(), -1);
  ResetIdle();
}

TEST(IdleTest, ThreadedWakeEndsAWaitAtOnce) {
  ResetIdle();
  AddIdleHandler(CountIdle);
  // Takes away wake-ups left from before, so that the look with timeout 0 below finds the
  // descriptor quiet.
  IdleWakeClear();
  struct pollfd p = {IdleWakeFd(), POLLIN, 0};
  ASSERT_GE(p.fd, 0);
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  std::thread waker([] { IdleWake(); });
  // The 5 seconds are only a bound: a lost wake-up fails the test instead of hanging it.
  EXPECT_EQ(::poll(&p, 1, 5000), 1);  // the wait ends long before its time
  waker.join();
  for (int i = 0; i < 1000; ++i) IdleWake();  // a full pipe is no error
  // One clear must drain all the wake-ups piled up by the loop, or the next wait would end at once
  // for no reason.
  IdleWakeClear();
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  ResetIdle();
}

TEST(FilesTest, DosNamesAndErrorNumbers) {
  TempDir tmp("tavofiles");
  ASSERT_FALSE(tmp.path.empty());
  const std::filesystem::path dir = tmp.path;
  std::filesystem::create_directories(dir / "Bak");
  // The temporary stream is closed at the end of the statement, so the file is on disk before the
  // names are looked up.
  std::ofstream(dir / "contest.bin") << "x";
  std::string d = dir.string();
  EXPECT_EQ(ResolveDosName(d + "/CONTEST.BIN"), d + "/contest.bin");
  EXPECT_EQ(ResolveDosName(d + "/contest.bin"), d + "/contest.bin");
  EXPECT_EQ(ResolveDosName(d + "/NEW.BIN"), d + "/NEW.BIN") << "new files keep their spelling";
  EXPECT_EQ(DosPathToLinux("BAK\\LOG.BIN"), "BAK/LOG.BIN");
  // Both steps are needed here: the backslash becomes a slash, and BAK is matched to the directory
  // Bak.
  EXPECT_TRUE(DosNameExists(d + "\\BAK"));
  // This makes a second file only where the file system tells upper from lower case.
  std::ofstream(dir / "CONTEST.BIN") << "y";  // two matches: neither is taken
  EXPECT_EQ(ResolveDosName(d + "/Contest.Bin"), d + "/Contest.Bin");
  EXPECT_EQ(IoErrorNumber(ENOENT, false), 2);
  EXPECT_EQ(IoErrorNumber(ENOTDIR, false), 3);
  EXPECT_EQ(IoErrorNumber(EACCES, true), 5);
  EXPECT_EQ(IoErrorNumber(EROFS, true), 150);
  EXPECT_EQ(IoErrorNumber(ENOSPC, true), 101);
  EXPECT_EQ(IoErrorNumber(EIO, false), 100);
}

TEST(FilesTest, ControlCharactersOfANameAreEscapedForNotices) {
  // The literal with \x9b is split before 31m because a hex escape takes in every hex digit after
  // it and would swallow the 31.
  struct {
    std::string in, out;
  } cases[] = {
      {"/dev/ttyS0", "/dev/ttyS0"},
      {"a\x1b[2Jb", "a\\x1B[2Jb"},
      {"cr\r\nlf\x7f", "cr\\x0D\\x0Alf\\x7F"},
      {"csi \xc2\x9b"
       "31m",
       "csi \\u009B31m"},                                      // C1 in UTF-8
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009F\xc2\xa0"},  // U+00A0 is no control
      {"raw \x9b\x85", "raw \\x9B\\x85"},                      // C1 as lone bytes
      {"日本 é", "日本 é"},      // continuation bytes 80h..9Fh inside characters
      {"cut \xc2", "cut \xc2"},  // a cut-off character is no control
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << c.in;
}

TEST(FilesTest, ReadToEndHandsOverEveryByteStopsWhenAskedAndGivesTheError) {
  // More than one read's worth through a pipe, so that it comes in pieces.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string sent;
  // The pattern repeats every 26 bytes, so a lost or misplaced piece shows up in the comparison as
  // well as in the length.
  for (int i = 0; i < 40000; ++i) sent += static_cast<char>('a' + i % 26);
  // Writing on a thread of its own lets a full pipe block only the writer, while this thread reads
  // and makes room.
  std::thread writer([&] {
    for (std::size_t at = 0; at < sent.size();) {
      ssize_t n = write(p[1], sent.data() + at, std::min<std::size_t>(5000, sent.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // Closing the write end is what gives the reader its end of file. Without it ReadToEnd would
    // wait for more.
    close(p[1]);
  });
  std::string got;
  int pieces = 0;
  EXPECT_EQ(ReadToEnd(p[0],
                      [&](const char* b, std::size_t n) {
                        got.append(b, n);
                        ++pieces;
                        return true;
                      }),
            0);
  writer.join();
  close(p[0]);
  EXPECT_EQ(got, sent);
  EXPECT_GT(pieces, 1);

  // Stopped after the first piece: nothing more is read.
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "abc", 3), 3);
  pieces = 0;
  // The callback returns false on its first call, since 1 < 1 does not hold. The write end is
  // still open, so a further read would block. Being stopped is no error, hence 0.
  EXPECT_EQ(ReadToEnd(p[0], [&](const char*, std::size_t) { return ++pieces < 1; }), 0);
  EXPECT_EQ(pieces, 1);
  close(p[1]);
  close(p[0]);

  // A descriptor that cannot be read gives its errno.
  int w = open("/dev/null", O_WRONLY);
  ASSERT_GE(w, 0);
  EXPECT_EQ(ReadToEnd(w, [](const char*, std::size_t) { return true; }), EBADF);
  close(w);
}

TEST(FilesTest, FileExistsFindsNamesIgnoringCase) {
  TempDir tmp("tavotext");
  ASSERT_FALSE(tmp.path.empty());
  const std::filesystem::path dir = tmp.path;
  std::ofstream(dir / "Contest.bin") << "x";
  EXPECT_TRUE(FileExists((dir / "Contest.bin").string()));
  EXPECT_TRUE(FileExists((dir / "CONTEST.BIN").string()));
  EXPECT_FALSE(FileExists((dir / "other.bin").string()));
  // A missing directory on the way gives a plain false as well.
  EXPECT_FALSE(FileExists(dir.string() + "/missing/x"));
}

TEST(KeyboardTest, ScriptedQueueWithPauses) {
  UseClock(&FakeClock);
  FakeClockSet({2026, 1, 1, 0, 0, 0, 0});
  UseKeyboard(&ScriptedKeyboard);
  // Each look at the empty queue uses up one millisecond of the pause on the fake clock: three
  // looks say no, the fourth finds the key.
  ScriptPause(3);
  ScriptKey(0x1C0D, true);
  int64_t t0 = ClockMillis();
  EXPECT_FALSE(PlatformKeyReady());
  EXPECT_FALSE(PlatformKeyReady());
  EXPECT_FALSE(PlatformKeyReady());
  EXPECT_TRUE(PlatformKeyReady());
  EXPECT_EQ(ClockMillis() - t0, 3);
  KeyEvent k = PlatformReadKey();
  EXPECT_EQ(k.code, 0x1C0D);
  EXPECT_TRUE(PlatformShiftDown());
  ScriptText("a+");
  EXPECT_EQ(PlatformReadKey().code, 0x1E61);
  // The scan code is the high byte and the character the low one: 27h with 2Bh for the plus sign.
  EXPECT_EQ(PlatformReadKey().code, 0x272B);
  UseClock(nullptr);
}

TEST(KeyboardTest, LoneEscArrivesAfterTheTimeout) {
  UseClock(&FakeClock);
  FakeClockSet({2026, 1, 1, 0, 0, 0, 0});
  UseKeyboard(&TerminalKeyboard);
  const uint8_t esc[] = {0x1B};
  TerminalFeedInput(esc, 1);
  EXPECT_FALSE(PlatformKeyReady()) << "could still be the start of a sequence";
  // The fake clock passes the timeout without a real wait, and the lone ESC that was Partial until
  // now becomes 011Bh.
  FakeClockAdvance(30);
  ASSERT_TRUE(PlatformKeyReady());
  EXPECT_EQ(PlatformReadKey().code, 0x011B);
  // A whole sequence in one read is decoded at once.
  const uint8_t f1[] = {0x1B, 'O', 'P', 'x'};
  // The first three bytes are F1. The x behind them must stay in the queue as a key of its own.
  TerminalFeedInput(f1, sizeof f1);
  ASSERT_TRUE(PlatformKeyReady());
  EXPECT_EQ(PlatformReadKey().code, 0x3B00);
  EXPECT_EQ(PlatformReadKey().code, 0x2D78);
  UseKeyboard(&ScriptedKeyboard);
  UseClock(nullptr);
}

TEST(KeyboardTest, MouseReportsHoldTheButtonsBetweenKeys) {
  UseKeyboard(&TerminalKeyboard);
  auto feed = [](std::string_view b) {
    TerminalFeedInput(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  };
  feed("\x1b[<2;5;5M");
  EXPECT_EQ(PlatformMouseButtons(), 0) << "reports are not taken while off";
  PlatformMouseReports(true);
  EXPECT_EQ(PlatformMouseSupport(), MouseSupport::Unknown);
  // Button 2 (right) sets bit value 2 and button 0 (left) sets 1, together 3. Looking at the
  // buttons must pass over the x without losing it.
  feed("\x1b[<2;5;5Mx\x1b[<0;5;5M");
  EXPECT_EQ(PlatformMouseButtons(), 3);
  EXPECT_EQ(PlatformMouseSupport(), MouseSupport::Yes);
  ASSERT_TRUE(PlatformKeyReady()) << "the key between the reports";
  EXPECT_EQ(PlatformReadKey().code, 0x2D78);
  feed("\x1b[<2;5;5m");
  EXPECT_EQ(PlatformMouseButtons(), 1);
  // The release is at column 6, the press was at column 5: the position plays no part in the
  // matching.
  feed("\x1b[<0;6;5m");
  EXPECT_EQ(PlatformMouseButtons(), 0);
  // A short touch whose press and release come in one read is seen once.
  feed("\x1b[<0;5;5M\x1b[<0;5;5m");
  EXPECT_EQ(PlatformMouseButtonsPending(), 1) << "looking leaves the touch";
  // The first read gives the touch although the button is up again, and so uses it up. The next
  // read gives the true state, 0.
  EXPECT_EQ(PlatformMouseButtons(), 1);
  EXPECT_EQ(PlatformMouseButtons(), 0);
  // A terminal that answers that it has no such mode.
  PlatformMouseReports(false);
  PlatformMouseReports(true);
  // The reply names mode 1000 with state 0, which means unknown to the terminal.
  feed("\x1b[?1000;0$y");
  EXPECT_EQ(PlatformMouseSupport(), MouseSupport::No);
  EXPECT_FALSE(PlatformKeyReady()) << "the answer is no key";
  PlatformMouseReports(false);
  // The back end is global, so the scripted one is put back for the tests that follow.
  UseKeyboard(&ScriptedKeyboard);
}

}  // namespace
