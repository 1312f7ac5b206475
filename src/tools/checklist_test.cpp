// The check-partial list and its windows: what the reader keeps of a file
// (comments, the 20-byte cut, line ends, NUL bytes, Ctrl+Z, files it must
// refuse), the two match rules, the Super Check Partial pages and the
// SuperCheck2 box.
#include "tools/checklist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log/entry.h"
#include "platform/console.h"
#include "platform/video.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "support/cells.h"
#include "support/contact.h"
#include "support/logger.h"
#include "tools/tools_testutil.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kEnter = Key::Enter, kEsc = Key::Esc;

// Copies the entries into strings, because CheckEntry returns views into the list's text, which
// the next load clears.
std::vector<std::string> Entries() {
  std::vector<std::string> v;
  for (std::size_t i = 0; i < CheckEntryCount(); ++i) v.emplace_back(CheckEntry(i));
  return v;
}

QsoRecord WithCall(std::string_view call) {
  return Qso().Call(call);
}

class CheckListTest : public LoggerTest {
 protected:
  // CheckList is global and outlives a test, so it is emptied on both sides of one. The base class
  // goes first because the path of the list is built from its dir.
  void SetUp() override {
    LoggerTest::SetUp();
    ResetCheckList();
    list = (dir / "TAVO.SPC").string();
  }
  void TearDown() override {
    ResetCheckList();
    LoggerTest::TearDown();
  }
  // The unnamed stream is destroyed at the end of its statement, so the file is flushed and closed
  // before it is read. Binary mode keeps line ends and control bytes as given.
  void Load(const std::string& bytes) {
    std::ofstream(list, std::ios::binary) << bytes;
    LoadCheckListFrom(list);
  }
  void LoadCalls(const std::vector<std::string>& calls) {
    std::string s;
    for (const std::string& c : calls) s += c + "\n";
    Load(s);
  }
  std::string list;
};

TEST_F(CheckListTest, ReaderKeepsEachLineCutTo20BytesAndSkipsComments) {
  using std::string;
  const string long25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  // The NUL row passes its lengths, since a plain literal would end at the NUL. The Ctrl+Z row is
  // split in two literals because the B would otherwise be read as a further hex digit of \x1a.
  const struct {
    string bytes;
    std::vector<string> entries;
    const char* what;
  } cases[] = {
      {"XX1ABC\n;XX1XYZ\n" + long25 + "\n", {"XX1ABC", long25.substr(0, 20)}, "comment, long line"},
      {"AA1A\r\nBB2B\r\n", {"AA1A", "BB2B"}, "CR LF"},
      {"AA1A\rBB2B", {"AA1A", "BB2B"}, "lone CR, no last line end"},
      {"A\n\nB\n", {"A", "", "B"}, "an empty line is an entry"},
      {string("A\0B\n", 4), {string("A\0B", 3)}, "NUL bytes kept"},
      {"A\nB\n\x1a", {"A", "B"}, "Ctrl+Z at the end"},
      {"A\x1a"
       "B\nC\n",
       {"A"},
       "Ctrl+Z ends the file"},
      {string(300, 'Z') + "\nC\n", {string(20, 'Z'), "C"}, "overlong line"},
      {"  xx1 \n ;no comment\n", {"  xx1 ", " ;no comment"}, "no trimming, no case change"},
      {"", {}, "empty file"},
  };
  // A load starts by resetting the list, so no row sees the entries of the one before.
  for (const auto& c : cases) {
    Load(c.bytes);
    EXPECT_EQ(Entries(), c.entries) << c.what;
  }
}

TEST_F(CheckListTest, StartUpLineOnlyForAFileThatOpens) {
  ConsoleGotoXY(1, 3);
  Load("XX1ABC\n");
  // The 6 extra cells are the blank before the name and the five characters of " read".
  EXPECT_EQ(CellText(1, 3, static_cast<int>(list.size()) + 6), " " + list + " read");
  EXPECT_EQ(ConsoleWhereY(), 4);

  // Missing, a directory, a FIFO: no line and an empty list, also after a
  // list that was loaded before.
  const std::string fifo = (dir / "fifo.spc").string();
  // Opening a FIFO for reading normally blocks until a writer comes, and there is none here: a
  // reader that did not refuse it could hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& name : {(dir / "none.spc").string(), dir.string(), fifo}) {
    ConsoleGotoXY(1, 10);
    // The list loaded above is still there on the first pass; it goes because the reset comes
    // before the attempt to open. The word about a file that is not regular goes through
    // StartupNotice, so row 10 stays blank.
    LoadCheckListFrom(name);
    EXPECT_EQ(CheckEntryCount(), 0u) << name;
    EXPECT_EQ(CellText(1, 10, 80), std::string(80, ' ')) << name;
    EXPECT_EQ(ConsoleWhereY(), 10) << name;
  }
}

TEST_F(CheckListTest, FileFoundWhateverItsCase) {
  std::ofstream(dir / "tavo.spc") << "JA1ABC\n";
  LoadCheckListFrom(list);  // TAVO.SPC
  EXPECT_EQ(Entries(), std::vector<std::string>{"JA1ABC"});
}

TEST_F(CheckListTest, MatchRules) {
  const struct {
    const char* p;
    const char* t;
    bool wild;  // WildMatch
  } cases[] = {
      {"XX?A", "XX1ABC", true}, {"XX?A", "XX2AXX", true}, {"XX?A", "YX1ABC", false},
      {"XX?A", "AXX1A", false},                          // anchored at the start
      {"XX1", "AXX1B", true},                            // without '?' anywhere
      {"XX1", "XX2", false},    {"????", "ABC", false},  // longer than the entry
      {"???", "ABC", true},     {"1AB", "XX1ABC", true},  {"1AB", "XX2ABC", false},
      {"?", "", false},         {"A", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WildMatch(c.p, c.t), c.wild) << c.p << " " << c.t;

  // The entries start at bytes 0, 7, 14 and 21 of the joined text. "1AB" is hit at byte 2 (entry
  // 0) and, from entry 1 on, at byte 9 (entry 1); from entry 2 on nothing is left and the count,
  // 4, comes back.
  LoadCalls({"XX1ABC", "YY1ABD", "XX2ABC", "AXX1B"});
  EXPECT_EQ(FindContaining("1AB", 0), 0u);
  EXPECT_EQ(FindContaining("1AB", 1), 1u);
  EXPECT_EQ(FindContaining("1AB", 2), CheckEntryCount());
  // The bytes do occur at 5 to 7, over the line end at 6, but 5 + 3 is not below 7, where entry 1
  // starts, so the hit is dropped and the search goes on from byte 6.
  EXPECT_EQ(FindContaining("C\nY", 0), CheckEntryCount()) << "never across two entries";
  EXPECT_EQ(FindWildMatch("?X1", 0), 0u);
  // AXX1B holds "XX1", yet a pattern with '?' is compared from the first byte of an entry, where
  // its third byte is X and not 1.
  EXPECT_EQ(FindWildMatch("?X1", 1), CheckEntryCount());
  EXPECT_EQ(FindWildMatch("?XX", 0), 3u);
  EXPECT_EQ(FindWildMatch("XX?A", 1), 2u);
}

TEST_F(CheckListTest, SearchTextIsTheCallUpToItsFirstBlank) {
  EXPECT_EQ(SearchText(WithCall("XX1ABC")), "XX1ABC");
  // A call that fills the field has no blank to stop at; the field's size ends the scan.
  EXPECT_EQ(SearchText(WithCall("ABCDEFGHIJ")), "ABCDEFGHIJ");
  // The scan starts behind the first byte, so the result is never empty and callers may look at
  // its first byte without a length test.
  EXPECT_EQ(SearchText(WithCall("")), " ");
  EXPECT_EQ(SearchText(WithCall(" AB")), " AB");
  EXPECT_EQ(SearchText(WithCall("JA1 X")), "JA1");
}

// Screen positions of the Super Check Partial pop-up: inside from (14, 4).
constexpr int kIn = 13, kTop = 3;
// Takes window coordinates, which count from 1, so the window's (2, 1) is read at screen (15, 4).
std::string PageCell(const std::string& s, int wx, int wy, int n) {
  return ScreenText(s, kIn + wx, kTop + wy, n);
}

TEST_F(CheckListTest, SuperCheckPartialListsEveryEntryContainingTheCall) {
  LoadCalls({"XX1ABC", "XX2ABC", "YY1ABD"});
  const std::string before = CellText(1, 1, kScreenCells);
  ScriptWaits({{"", kEnter}});
  SuperCheckPartial(WithCall("1AB"));
  ExpectAllWaitsUsed();
  ASSERT_EQ(Waits.screens.size(), 1u);
  const std::string& s = Waits.screens[0];
  EXPECT_EQ(PageCell(s, 2, 1, 8), "XX1ABC  ");
  // XX2ABC holds "2AB" and is passed over without leaving a gap, so the second match stands in row
  // 2.
  EXPECT_EQ(PageCell(s, 2, 2, 8), "YY1ABD  ");
  EXPECT_EQ(PageCell(s, 2, 3, 8), std::string(8, ' '));
  // The blank behind the text tells the closing prompt from "Hit any key, ESC to quit", which has
  // a comma there.
  EXPECT_EQ(PageCell(s, 2, 13, 12), "Hit any key ");
  EXPECT_NE(ScreenRow(s, 3).find("Super Check Partial"), std::string::npos);
  EXPECT_EQ(CellText(1, 1, kScreenCells), before) << "the pop-up leaves nothing behind";
  EXPECT_EQ(PopupDepth(), 0);
}

TEST_F(CheckListTest, SuperCheckPartialPagesAfter36AndEscStops) {
  std::vector<std::string> calls;
  for (int i = 1; i <= 40; ++i) calls.push_back("JA" + std::to_string(100 + i));
  // Put between matches, so that the search has to step over an entry in the middle of a page.
  calls.insert(calls.begin() + 5, "W1AW");  // not listed
  LoadCalls(calls);
  // The first key answers the prompt raised by the 37th match; a key other than Esc goes on. The
  // second one answers the closing prompt.
  ScriptWaits({{"", 0x2D78 /* x */}, {"", kEnter}});
  SuperCheckPartial(WithCall("JA"));
  ExpectAllWaitsUsed();
  ASSERT_EQ(Waits.screens.size(), 2u);
  const std::string& p1 = Waits.screens[0];
  // Columns of the three groups, 21 * group - 19 for groups 1 to 3.
  const int cols[] = {2, 23, 44};
  // Groups fill downwards: i = 13 is column 23, row 2, and holds JA114.
  for (int i = 0; i < 36; ++i)
    EXPECT_EQ(PageCell(p1, cols[i / 12], i % 12 + 1, 5), "JA" + std::to_string(101 + i)) << i;
  EXPECT_EQ(PageCell(p1, 2, 13, 24), "Hit any key, ESC to quit");
  EXPECT_EQ(WaitAttr(0, kIn + 2, kTop + 13), 2);
  const std::string& p2 = Waits.screens[1];
  // The 37th match, JA137, opens the second page in row 1; it is neither lost nor repeated by the
  // prompt.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(PageCell(p2, 2, i + 1, 5), "JA" + std::to_string(137 + i)) << i;
  EXPECT_EQ(PageCell(p2, 23, 1, 5), "     ");
  EXPECT_EQ(PageCell(p2, 2, 13, 24), "Hit any key             ");
  // After the first page the entries and the last line are in attribute 7.
  EXPECT_EQ(WaitAttr(1, kIn + 2, kTop + 1), 7);
  EXPECT_EQ(WaitAttr(1, kIn + 2, kTop + 13), 7);

  // Esc at the page prompt also skips the closing prompt, so a single scripted key is enough.
  ScriptWaits({{"", kEsc}});
  SuperCheckPartial(WithCall("JA"));
  ExpectAllWaitsUsed();
  EXPECT_EQ(Waits.screens.size(), 1u) << "Esc ends the listing at once";
  EXPECT_EQ(PopupDepth(), 0);
}

}  // namespace

namespace {

// The list area of the SuperCheck2 box, row by row (columns 4..25).
std::vector<std::string> BoxRows() {
  std::vector<std::string> v;
  for (int y = 4; y <= 19; ++y) v.push_back(CellText(4, y, 22));
  return v;
}
// The entry starts one column inside the list area, and 20 bytes behind that blank still leave one
// of the 22 columns free.
std::string BoxLine(std::string_view entry) {
  std::string s = std::string(" ").append(entry);
  s.resize(22, ' ');
  return s;
}

TEST_F(CheckListTest, SuperCheck2OpensWithItsFrameAndErasesItself) {
  ConsoleSetAttr(7);
  // This position lies inside the box, so drawing that failed to restore the window state would
  // show in the checks below.
  ConsoleGotoXY(5, 6);
  const uint8_t attrBefore = Console.attr;
  EXPECT_FALSE(SuperCheck2Open());
  ToggleSuperCheck2();
  EXPECT_TRUE(SuperCheck2Open());
  EXPECT_NE(CellText(3, 3, 24).find("SuperCheck2"), std::string::npos);
  EXPECT_EQ(CellAttr(3, 3), 2);
  EXPECT_EQ(CellAttr(26, 20), 2);
  EXPECT_EQ(CellText(12, 20, 5), "Alt-E");
  EXPECT_EQ(CellText(18, 20, 2), "to");
  EXPECT_EQ(CellText(21, 20, 5), "close");
  // Column 17 lies between "Alt-E" and "to". The three words are put separately, so the frame
  // shows through the gaps.
  EXPECT_EQ(CellChar(17, 20), FrameChars.c[6]);
  EXPECT_EQ(CellAttr(12, 20), 14);
  EXPECT_EQ(CellAttr(21, 20), 14);
  // The window state is the caller's again.
  EXPECT_EQ(ConsoleWhereX(), 5);
  EXPECT_EQ(ConsoleWhereY(), 6);
  EXPECT_EQ(Console.attr, attrBefore);
  EXPECT_EQ(Console.left, 0);
  EXPECT_EQ(PopupDepth(), 0) << "the box is not a pop-up";

  ToggleSuperCheck2();
  EXPECT_FALSE(SuperCheck2Open());
  // Closing clears the whole box, frame included, in the caller's attribute 7; what the box
  // covered is not brought back.
  for (int y = 3; y <= 20; ++y) {
    EXPECT_EQ(CellText(3, y, 24), std::string(24, ' ')) << y;
    EXPECT_EQ(CellAttr(3, y), 7) << y;
  }
  EXPECT_EQ(ConsoleWhereX(), 5);
  EXPECT_EQ(Console.right, 79);
}

// Opening and closing the box (also the close-and-reopen around a logged
// contact or the edit mode) leaves a shown cursor shown and a hidden one
// hidden.
TEST_F(CheckListTest, SuperCheck2LeavesTheCursorAsItFoundIt) {
  ShowCursor();
  ToggleSuperCheck2();
  EXPECT_TRUE(Cursor.visible) << "opening";
  ToggleSuperCheck2();
  EXPECT_TRUE(Cursor.visible) << "closing";
  HideCursor();
  ToggleSuperCheck2();
  EXPECT_FALSE(Cursor.visible);
  ToggleSuperCheck2();
  EXPECT_FALSE(Cursor.visible);
}

TEST_F(CheckListTest, SuperCheck2ListsTheFirst16Matches) {
  std::vector<std::string> calls = {"XX1ABC", "YX1ABC", "XX2AXX", "AXX1B", "ABCDEFGHIJKLMNOPQRST"};
  for (int i = 0; i < 20; ++i) calls.push_back("ZZ" + std::to_string(10 + i));
  // The list is loaded before the box opens; opening draws an empty box, and UpdateSuperCheck2
  // fills it.
  LoadCalls(calls);
  ToggleSuperCheck2();
  const std::vector<std::string> empty(16, std::string(22, ' '));

  UpdateSuperCheck2(WithCall("XX?A"));
  std::vector<std::string> want = empty;
  want[0] = BoxLine("XX1ABC");
  want[1] = BoxLine("XX2AXX");
  EXPECT_EQ(BoxRows(), want);
  // The first and last cell of the list area: the attribute is laid over blank cells too, not just
  // under the entries.
  EXPECT_EQ(CellAttr(4, 4), 0x0F);
  EXPECT_EQ(CellAttr(25, 19), 0x0F);

  UpdateSuperCheck2(WithCall("XX1"));
  want = empty;
  want[0] = BoxLine("XX1ABC");
  want[1] = BoxLine("AXX1B");
  EXPECT_EQ(BoxRows(), want) << "without '?' anywhere in the entry";

  UpdateSuperCheck2(WithCall("ABC"));
  want = empty;
  want[0] = BoxLine("XX1ABC");
  want[1] = BoxLine("YX1ABC");
  want[2] = BoxLine("ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(BoxRows(), want) << "a 20-byte entry stays inside the box";
  // Row 6 holds the 20-byte entry in columns 5 to 24, so the frame in column 26 must still be
  // there.
  EXPECT_EQ(CellChar(26, 6), FrameChars.c[4]);

  UpdateSuperCheck2(WithCall("ZZ"));
  // Of the 20 matches ZZ10 to ZZ29 the box has room for ZZ10 to ZZ25; the search stops when its 16
  // rows are full.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(BoxRows()[i], BoxLine("ZZ" + std::to_string(10 + i)));

  UpdateSuperCheck2(WithCall(""));
  EXPECT_EQ(BoxRows(), empty) << "an empty call field shows an empty box";
  // A blank as first byte counts as an empty call, whatever follows it, and no search is made.
  UpdateSuperCheck2(WithCall(" XX"));
  EXPECT_EQ(BoxRows(), empty);

  // A closed box is not drawn.
  ToggleSuperCheck2();
  UpdateSuperCheck2(WithCall("XX1"));
  EXPECT_EQ(CellText(4, 4, 22), std::string(22, ' '));
}

TEST_F(CheckListTest, MissingListGivesEmptyResults) {
  LoadCheckListFrom((dir / "none.spc").string());
  ToggleSuperCheck2();
  UpdateSuperCheck2(WithCall("JA1"));
  EXPECT_EQ(CellText(4, 4, 22), std::string(22, ' '));
  ScriptWaits({{"", kEnter}});
  // With no entries the first search already returns the count, 0; the pop-up still opens and
  // waits for one key.
  SuperCheckPartial(WithCall("JA1"));
  ExpectAllWaitsUsed();
  ASSERT_EQ(Waits.screens.size(), 1u);
  EXPECT_EQ(PageCell(Waits.screens[0], 2, 1, 20), std::string(20, ' '));
  EXPECT_EQ(PageCell(Waits.screens[0], 2, 13, 11), "Hit any key");
}

TEST_F(CheckListTest, ControlBytesOfAnEntryAreShownNotActedOn) {
  // The length 6 stops before the line end, so the entry runs to the end of the file.
  Load(std::string("A\x07\x08Z\tQ\n", 6));
  ScriptWaits({{"", kEnter}});
  SuperCheckPartial(WithCall("A"));
  ASSERT_EQ(Waits.screens.size(), 1u);
  // One cell for one byte: a bell, backspace or tab that was acted on would shift Z or leave its
  // own cell without the byte.
  EXPECT_EQ(PageCell(Waits.screens[0], 2, 1, 5), std::string("A\x07\x08Z\tQ", 5));
}

}  // namespace

namespace {

TEST_F(CheckListTest, AHugeListStopsAtItsLimitAndSaysSo) {
  {
    // The inner block closes the stream, so the whole file is on disk before it is loaded.
    std::ofstream f(list, std::ios::binary);
    const std::string line = "A\n";
    std::string block;
    for (int i = 0; i < 100000; ++i) block += line;
    // The bound is inclusive, which gives 41 blocks of 100000 lines, 4100000 in all. A file of
    // exactly 4000000 entries would fill the list without the note about the cut.
    for (std::size_t n = 0; n <= kCheckListMaxEntries; n += 100000) f << block;
  }
  ConsoleGotoXY(1, 5);
  LoadCheckListFrom(list);
  EXPECT_EQ(CheckEntryCount(), kCheckListMaxEntries);
  const std::string said = " " + list + " read (first 4000000 calls)";
  EXPECT_EQ(CellText(1, 5, static_cast<int>(said.size())), said);
  // The last entry kept is read through the start element behind it, so this also checks the end
  // of the table.
  EXPECT_EQ(CheckEntry(kCheckListMaxEntries - 1), "A");
}

}  // namespace
