// Screen output: cell writes and their notices, the save slots, centred
// text, the reverse switch and user glyphs.
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes through the screen functions, then reads the result back from VideoRam, from Console and,
// for the change notices, from NoticeStats. Characters lie at the even offsets CellOffset gives,
// with the attribute one byte later. The fixture starts each test with a blank screen, the reverse
// switch off and the notice counts at zero.
std::string Row(int y, int x1, int x2) {
  std::string s;
  for (int x = x1; x <= x2; ++x) s += static_cast<char>(VideoRam[CellOffset(x, y)]);
  return s;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VideoReset();
    VideoInit();
    // Has to come last: VideoInit sets the video mode, which sends a whole-screen notice of its
    // own.
    NoticeStats = {};
  }
};

TEST_F(ScreenTest, CellOffsetCountsFromOne) {
  EXPECT_EQ(CellOffset(1, 1), 0);
  EXPECT_EQ(CellOffset(80, 1), 158);
  EXPECT_EQ(CellOffset(1, 2), 160);
  EXPECT_EQ(CellOffset(80, 25), 3998);
}

TEST_F(ScreenTest, EmptyPutStringChangesNothingAndSendsNoNotice) {
  VideoRam[CellOffset(5, 5)] = 'z';
  PutString(5, 5, 14, "");
  EXPECT_EQ(NoticeStats.notices, 0);
  EXPECT_EQ(VideoRam[CellOffset(5, 5)], 'z');
}

TEST_F(ScreenTest, PutStringRunsOnIntoTheNextRowAndNoticesItsCells) {
  PutString(75, 3, 12, "ABCDEFGHIJ");
  EXPECT_EQ(Row(3, 75, 80), "ABCDEF");
  EXPECT_EQ(Row(4, 1, 4), "GHIJ");
  EXPECT_EQ(VideoRam[CellOffset(2, 4) + 1], 12);
  EXPECT_EQ(NoticeStats.notices, 1);
  // Cell index of (75, 3): two full rows and 74 cells. A single notice covers the run across both
  // rows.
  EXPECT_EQ(NoticeStats.lastFirst, 2 * 80 + 74);
  EXPECT_EQ(NoticeStats.lastCount, 10);
}

TEST_F(ScreenTest, WritesPastTheLastCellAreDropped) {
  PutString(78, 25, 15, "WXYZ");
  EXPECT_EQ(Row(25, 78, 80), "WXY");
  // The text starts at index 1997, so 1997 + 4 passes 2000 and the count is cut to 3.
  EXPECT_EQ(NoticeStats.lastCount, 3);
  // Only the cell index is checked, not the column: (81, 25) gives 2000, just past the end, but
  // column 81 of a higher row would be the first cell of the next row.
  PokeCell(81, 25, 15, 'Q');  // beyond the buffer: nothing
  PokeString(1, 26, 15, "Q");
  PutCell(0, 0, 15, 'Q');
  for (int i = 0; i < kScreenCells; ++i) EXPECT_NE(VideoRam[2 * i], 'Q');
}

TEST_F(ScreenTest, PokeSendsNoNoticeButPutCellDoes) {
  PokeCell(1, 1, 15, 'a');
  PokeString(1, 2, 15, "abc");
  EXPECT_EQ(NoticeStats.notices, 0);
  PutCell(2, 2, 15, 'b');
  EXPECT_EQ(NoticeStats.notices, 1);
  EXPECT_EQ(NoticeStats.lastCount, 1);
}

TEST_F(ScreenTest, SaveScreenHasOneSlot) {
  PutString(1, 1, 15, "first");
  SaveScreen();
  PutString(1, 1, 15, "secnd");
  SaveScreen();
  PutString(1, 1, 15, "third");
  RestoreScreen();
  EXPECT_EQ(Row(1, 1, 5), "secnd");
  EXPECT_EQ(NoticeStats.lastCount, 2000);
}

TEST_F(ScreenTest, RestoreRowSendsAWholeScreenNotice) {
  PutString(1, 10, 15, "row ten");
  SaveRow(10);
  PutString(1, 10, 15, "changed");
  RestoreRow(10);
  EXPECT_EQ(Row(10, 1, 7), "row ten");
  EXPECT_EQ(NoticeStats.lastFirst, 0);
  EXPECT_EQ(NoticeStats.lastCount, 2000);
}

TEST_F(ScreenTest, ClearScreenUsesTheDefaultAttribute) {
  PutString(1, 1, 4, "x");
  ClearScreen();
  EXPECT_EQ(VideoRam[0], ' ');
  EXPECT_EQ(VideoRam[1], 15);
  EXPECT_EQ(VideoRam[3999], 15);
}

TEST_F(ScreenTest, WriteCenteredInAWindow) {
  ConsoleWindow(10, 5, 50, 10);  // 41 columns
  ConsoleGotoXY(1, 2);
  WriteCentered("0123456789");
  // Column (41 - 10) / 2 + 1 = 16 in the window, which begins after screen column 9.
  EXPECT_EQ(Row(6, 9 + 16, 9 + 25), "0123456789");
  // Wider than the window: written from where the cursor was.
  ConsoleGotoXY(3, 3);
  std::string wide(50, 'w');
  // The centred column would be (41 - 50) / 2 + 1 = -3; the cursor is expected to stay at column
  // 3.
  WriteCentered(wide);
  EXPECT_EQ(VideoRam[CellOffset(9 + 3, 7)], 'w');
  EXPECT_EQ(VideoRam[CellOffset(9 + 2, 7)], ' ');
}

TEST_F(ScreenTest, ReverseSwapsForegroundAndBackground) {
  ConsoleSetAttr(0x1E);  // yellow (6 + bright) on blue
  SetReverse(true);
  EXPECT_EQ(Console.attr, 0x69);  // light blue on brown: the bright bit stays in front
}

TEST_F(ScreenTest, ReverseLeavesExplicitAttributesAlone) {
  ConsoleSetAttr(0x07);
  SetReverse(true);
  EXPECT_EQ(Console.attr, 0x70);
  PutString(1, 1, 0x0F, "x");
  EXPECT_EQ(VideoRam[1], 0x0F);
  ConsoleGotoXY(1, 2);
  ConsoleWrite("y");
  EXPECT_EQ(VideoRam[CellOffset(1, 2) + 1], 0x70);
  SetReverse(true);  // already on: no second swap
  EXPECT_EQ(Console.attr, 0x70);
  // Switching off does the same swap again, which undoes the first: 0x70 becomes 0x07.
  SetReverse(false);
  EXPECT_EQ(Console.attr, 0x07);
}

TEST_F(ScreenTest, LoadedShapesGetTheNearestBlockOrLine) {
  struct Case {
    int fill;  // lines filled from the bottom, or -1 line, -2 line with tick
    uint32_t glyph;
  } cases[] = {{2, 0x2581},  {4, 0x2582},  {8, 0x2584}, {14, 0x2587},
               {16, 0x2588}, {-1, 0x2502}, {-2, 0x251C}};
  for (const Case& c : cases) {
    uint8_t b[16] = {};
    if (c.fill > 0)
      for (int i = 16 - c.fill; i < 16; ++i) b[i] = 0xFF;
    if (c.fill < 0)
      for (int i = 0; i < 16; ++i) b[i] = 0x08;
    // Set after the fill, which would overwrite it. 0x0F keeps the line bit 0x08 and adds the bits
    // below it; bit 7 is leftmost, so the tick points right.
    if (c.fill == -2) b[7] = b[8] = 0x0F;
    LoadGlyph(b, 9);
    EXPECT_EQ(UserGlyph[9], c.glyph) << c.fill;
  }
}

}  // namespace
