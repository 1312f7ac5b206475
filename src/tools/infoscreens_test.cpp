// Memory left and the sub screen: the free-memory rule over its figures and
// as read from /proc and the cgroup files, the pop-up's text and colours,
// and the sub-screen page for short, long, missing and unusual files with
// the screen put back exactly.
#include "tools/infoscreens.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "log/entry.h"
#include "platform/console.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "support/cells.h"
#include "support/logger.h"
#include "tools/tools_testutil.h"

namespace fs = std::filesystem;

namespace {

// Checks the free-memory rule on hand-made figures first, then on figures read from a made-up
// /proc and cgroup tree, and last the two displays on a simulated screen. A display test scripts
// the key the display will wait for, calls the display, and then looks at Waits.screens, the
// screen as it stood at that wait, because the display has already cleaned up when it returns. The
// waits must therefore be scripted before the call. Raw() taken before and after shows whether the
// screen came back.
constexpr uint16_t kEnter = Key::Enter;

// Creates the parent directories and replaces the content of an existing file, which lets a test
// rewrite one figure and read again. Binary mode keeps "\r\n" as written, and the temporary stream
// closes the file at the end of the statement, so the next read sees all of it.
void Put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Each row gives the figures in the order of MemoryFigures: available, then limit and use for the
// cgroup, RLIMIT_AS and RLIMIT_DATA. Use above the limit must give 0, since 1000 - 1400 in
// unsigned arithmetic would be a huge number.
TEST(FreeMemory, TheLeastOfWhatEachLimitLeavesCappedAt32Bits) {
  // 64 bits wide on purpose: 8 * G is 2^33, whose low 32 bits are all zero, so a plain cast would
  // show 0 where the cap gives 2147483647.
  const uint64_t G = 1ull << 30;
  const struct {
    MemoryFigures m;
    uint32_t free;
    const char* what;
  } cases[] = {
      {{560, kNoLimit, 0, kNoLimit, 0, kNoLimit, 0}, 560, "machine only"},
      {{8 * G, 1000, 400, kNoLimit, 0, kNoLimit, 0}, 600, "cgroup limit less usage"},
      {{8 * G, 1000, 1400, kNoLimit, 0, kNoLimit, 0}, 0, "cgroup over its limit"},
      {{8 * G, kNoLimit, 0, 5000, 4000, kNoLimit, 0}, 1000, "RLIMIT_AS less VmSize"},
      {{8 * G, kNoLimit, 0, kNoLimit, 0, 3000, 2900}, 100, "RLIMIT_DATA less VmData"},
      {{8 * G, kNoLimit, 0, kNoLimit, 0, kNoLimit, 0}, 2147483647u, "capped, not wrapped"},
      {{kNoLimit, kNoLimit, 0, kNoLimit, 0, kNoLimit, 0}, 2147483647u, "nothing known"},
  };
  for (const auto& c : cases) EXPECT_EQ(FreeMemoryOf(c.m), c.free) << c.what;
}

TEST(FreeMemory, FiguresReadFromProcAndTheCgroupFiles) {
  TempDir tmp("tavoinfo");
  ASSERT_FALSE(tmp.path.empty());
  const fs::path root = tmp.path;
  Put(root / "proc/meminfo", "MemTotal: 9000 kB\nMemFree: 10 kB\nMemAvailable:    2048 kB\n");
  Put(root / "proc/self/status", "Name: tavo\nVmSize:\t  300 kB\nVmData:\t 100 kB\n");
  // cgroup v2, with the process's own group.
  Put(root / "proc/self/cgroup", "0::/user/tavo\n");
  Put(root / "sys/fs/cgroup/user/tavo/memory.max", "1048576\n");
  Put(root / "sys/fs/cgroup/user/tavo/memory.current", "524288\n");
  MemoryFigures m = ReadMemoryFigures(root.string());
  EXPECT_EQ(m.available, 2048u * 1024);
  EXPECT_EQ(m.cgroupLimit, 1048576u);
  EXPECT_EQ(m.cgroupUsage, 524288u);
  EXPECT_EQ(m.addressSpace, 300u * 1024);
  EXPECT_EQ(m.dataSegment, 100u * 1024);
  // The machine offers 2097152 bytes, but the cgroup leaves 1048576 - 524288 = 524288, which is
  // less. The resource limits come from getrlimit even under a made-up root, so this holds as long
  // as the test process's own limits leave at least that much.
  EXPECT_EQ(FreeMemoryOf(m), 524288u);

  // "max" is no limit.
  Put(root / "sys/fs/cgroup/user/tavo/memory.max", "max\n");
  // memory.max is present and not empty, so the search stops at this directory instead of trying
  // the mount's root.
  EXPECT_EQ(ReadMemoryFigures(root.string()).cgroupLimit, kNoLimit);

  // cgroup v1 at the root of its mount (a cgroup namespace hides the path).
  fs::remove_all(root / "sys");
  // The "0::/" line makes the v2 directories be tried first. They hold no memory.max now, so the
  // search goes on to v1, finds nothing under /hidden/path and ends at the root of the v1 mount,
  // which leaves 4096 - 1000 = 3096.
  Put(root / "proc/self/cgroup", "4:memory:/hidden/path\n0::/\n");
  Put(root / "sys/fs/cgroup/memory/memory.limit_in_bytes", "4096\n");
  Put(root / "sys/fs/cgroup/memory/memory.usage_in_bytes", "1000\n");
  m = ReadMemoryFigures(root.string());
  EXPECT_EQ(m.cgroupLimit, 4096u);
  EXPECT_EQ(FreeMemoryOf(m), 3096u);

  // Nothing readable: no limit from any of them.
  fs::remove_all(root);
  fs::create_directories(root);
  m = ReadMemoryFigures(root.string());
  EXPECT_EQ(m.available, kNoLimit);
  EXPECT_EQ(m.cgroupLimit, kNoLimit);
  fs::remove_all(root);
  // This machine gives some figure.
  EXPECT_GT(FreeMemory(), 0u);
}

class InfoScreenTest : public LoggerTest {
 protected:
  // Every row differs in its text and in the attribute passed for it, so a row put back in the
  // wrong place or colour shows up in Raw(). The cursor is moved away from the corner for the same
  // reason.
  void SetUp() override {
    LoggerTest::SetUp();
    // A screen worth restoring.
    for (int y = 1; y <= 25; ++y)
      PutString(1, y, static_cast<uint8_t>(y), "row " + std::to_string(y) + std::string(60, '.'));
    ConsoleGotoXY(7, 9);
  }
  // Compares video memory byte for byte, so a changed colour counts as much as a changed
  // character.
  std::string Raw() { return std::string(reinterpret_cast<char*>(VideoRam), kScreenBytes); }
};

TEST_F(InfoScreenTest, MemoryLeftShowsBytesAndContacts) {
  // Rows 7 and 8 of the screen (the box's inside rows 2 and 3) from column
  // 22; large figures put the contacts on the row below, never past the
  // box's inside (columns 21..65).
  const struct {
    uint32_t bytes;
    std::string row7, row8;
    std::string qsos;
  } cases[] = {{560, "560 bytes available for 10 more QSOs", "", "10"},
               {111, "111 bytes available for 1 more QSOs", "", "1"},
               {999999, "999999 bytes available for 17857 more QSOs", "", "17857"},
               {9999999, "9999999 bytes available for", "178571 more QSOs", "178571"},
               {2147483647u, "2147483647 bytes available for", "38347922 more QSOs", "38347922"}};
  for (const auto& c : cases) {
    const std::string before = Raw();
    ScriptWaits({{"", kEnter}});
    ShowMemoryLeftFor(c.bytes);
    ExpectAllWaitsUsed();
    const std::string& s = Waits.screens.at(0);
    EXPECT_NE(ScreenRow(s, 5).find("Memory Left"), std::string::npos);
    EXPECT_EQ(WaitAttr(0, 20, 5), 10);
    EXPECT_EQ(ScreenText(s, 21, 7, 45), " " + c.row7 + std::string(44 - c.row7.size(), ' '))
        << c.bytes;
    EXPECT_EQ(ScreenText(s, 21, 8, 45), " " + c.row8 + std::string(44 - c.row8.size(), ' '))
        << c.bytes;
    const int row = c.row8.empty() ? 7 : 8;
    const std::string& text = c.row8.empty() ? c.row7 : c.row8;
    const int at = 22 + static_cast<int>(text.find(c.qsos, c.row8.empty() ? 10 : 0));
    EXPECT_EQ(WaitAttr(0, at, row), 14) << c.bytes;
    EXPECT_EQ(WaitAttr(0, at + static_cast<int>(c.qsos.size()) + 1, row), 7) << c.bytes;
    EXPECT_EQ(Raw(), before) << "the pop-up leaves nothing behind";
    EXPECT_TRUE(Cursor.visible);
  }
}

// One file ends its lines with "\r\n" and the other with "\n"; both must give the same clean rows,
// with no carriage return in a cell.
TEST_F(InfoScreenTest, SubScreenShowsTheFirst25LinesAndPutsTheScreenBack) {
  std::string ten, forty;
  for (int i = 1; i <= 10; ++i) ten += "line " + std::to_string(i) + "\r\n";
  for (int i = 1; i <= 40; ++i) forty += "line " + std::to_string(i) + "\n";
  const std::string longLine = std::string(100, 'L') + "\n";
  const struct {
    std::string bytes;
    int lines;  // rows with "line n"
  } cases[] = {{ten, 10}, {forty, 25}};
  for (const auto& c : cases) {
    Put(dir / "TAVO.SUB", c.bytes);
    const std::string before = Raw();
    const auto cursor = Cursor;
    ScriptWaits({{"", kEnter}});
    ShowSubScreenFrom((dir / "TAVO.SUB").string());
    ExpectAllWaitsUsed();
    const std::string& s = Waits.screens.at(0);
    for (int y = 1; y <= 25; ++y) {
      std::string want = y <= c.lines ? "line " + std::to_string(y) : "";
      want.resize(80, ' ');
      EXPECT_EQ(ScreenRow(s, y), want) << y;
      // Rows after the end of the file get an empty string, which writes no cell, so they keep the
      // attribute of the cleared screen.
      EXPECT_EQ(WaitAttr(0, 1, y), y <= c.lines ? 0x0F : kDefaultAttr) << y;
    }
    EXPECT_EQ(Raw(), before);
    EXPECT_EQ(Cursor.x, cursor.x);
    EXPECT_TRUE(Cursor.visible);
  }
}

TEST_F(InfoScreenTest, SubScreenLongLinesStopAtTheRightEdge) {
  std::string bytes = std::string(100, 'A') + "\nB\n";
  for (int i = 3; i <= 24; ++i) bytes += "\n";
  bytes += std::string(300, 'Z') + "\n";  // row 25: nothing past the last cell
  Put(dir / "long.sub", bytes);
  ScriptWaits({{"", kEnter}});
  ShowSubScreenFrom((dir / "long.sub").string());
  const std::string& s = Waits.screens.at(0);
  EXPECT_EQ(ScreenRow(s, 1), std::string(80, 'A'));
  EXPECT_EQ(ScreenRow(s, 2), std::string("B").append(79, ' '));
  EXPECT_EQ(ScreenRow(s, 25), std::string(80, 'Z'));
}

TEST_F(InfoScreenTest, SubScreenThatCannotBeOpenedLeavesTheScreen) {
  const std::string before = Raw();
  // The second path is the directory itself: it exists but is no text file, and must be treated
  // like the missing one.
  for (const fs::path& p : {dir / "none.sub", dir}) {
    ScriptWaits({{"", kEnter}});
    ShowSubScreenFrom(p.string());
    ExpectAllWaitsUsed();
    EXPECT_EQ(Waits.screens.size(), 1u) << "still waits for the key";
    EXPECT_EQ(Waits.screens[0], CellText(1, 1, kScreenCells)) << p;
    EXPECT_EQ(Raw(), before);
  }
}

TEST_F(InfoScreenTest, SubScreenBinaryBytesLandInCellsOnly) {
  std::string bytes;
  // Carriage return, line feed and 0x1A, the DOS end-of-file mark, are replaced so that the 256
  // bytes stay one line. That is one byte more than kLineMax, and row 2 must still be blank.
  for (int i = 0; i < 256; ++i)
    bytes += static_cast<char>(i == '\n' || i == '\r' || i == 0x1A ? 'x' : i);
  Put(dir / "bin.sub", bytes);
  ScriptWaits({{"", kEnter}});
  ShowSubScreenFrom((dir / "bin.sub").string());
  const std::string& s = Waits.screens.at(0);
  EXPECT_EQ(ScreenRow(s, 1), bytes.substr(0, 80));
  EXPECT_EQ(ScreenRow(s, 2), std::string(80, ' '));
}

}  // namespace
