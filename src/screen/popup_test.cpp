// Frames and the pop-up stack: geometry, titles, nesting and exact restore.
#include "screen/popup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "screen/screen.h"

namespace {

// Opens pop-ups and frames over a patterned video buffer and checks the resulting cells, window
// and cursor. The fixture sets up the console, the frame characters and the pop-up stack again,
// since all three are global and outlive a test. The helpers read VideoRam by screen position
// counted from 1, whatever the window, while Console keeps its corners counted from 0.
uint8_t Ch(int x, int y) {
  return VideoRam[CellOffset(x, y)];
}
uint8_t At(int x, int y) {
  return VideoRam[CellOffset(x, y) + 1];
}
std::string Row(int y, int x1, int x2) {
  std::string s;
  for (int x = x1; x <= x2; ++x) s += static_cast<char>(Ch(x, y));
  return s;
}

class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VideoReset();
    VideoInit();
    // Overrides what VideoInit took from the environment; it has to come before InitFrameChars,
    // which copies the frame set that this flag selects.
    DisplayCodePage437 = false;
    InitFrameChars();
    InitPopups();
    // Something under the pop-ups to restore.
    for (int i = 0; i < kScreenCells; ++i) {
      // Lower-case letters cannot be mistaken for frame pieces, and as 80 is no multiple of 26, a
      // restore shifted by one column or row shows up.
      VideoRam[2 * i] = static_cast<uint8_t>('a' + i % 26);
      VideoRam[2 * i + 1] = static_cast<uint8_t>(i % 128);
    }
  }
  void TearDown() override { InitPopups(); }
};

TEST_F(PopupTest, MemoryLeftGeometry) {
  OpenPopup(20, 5, 66, 9, "Memory Left", 10, 10);
  EXPECT_EQ(Ch(20, 5), 0x01);
  EXPECT_EQ(Ch(66, 5), 0x02);
  EXPECT_EQ(Ch(20, 9), 0x03);
  EXPECT_EQ(Ch(66, 9), 0x04);
  EXPECT_EQ(Ch(20, 7), 0x05);
  EXPECT_EQ(Ch(66, 7), 0x05);
  EXPECT_EQ(Ch(21, 5), 0x06);
  // Width 47 and an 11-byte title give frame column (47 - 11) / 2 + 1 = 19, which is screen column
  // 38.
  EXPECT_EQ(Row(5, 38, 48), "Memory Left");
  EXPECT_EQ(Ch(37, 5), 0x06);
  EXPECT_EQ(Ch(49, 5), 0x06);
  EXPECT_EQ(Console.left + 1, 21);
  EXPECT_EQ(Console.right + 1, 65);
  EXPECT_EQ(Console.top + 1, 6);
  EXPECT_EQ(Console.bottom + 1, 8);
}

TEST_F(PopupTest, LongTitlesAreCut) {
  std::string title(70, 'T');
  OpenPopup(1, 1, 40, 5, title, 4, 4);
  // 70 -> 63 -> 38 bytes, starting at frame column 2.
  EXPECT_EQ(Ch(1, 1), 0x01);
  EXPECT_EQ(Row(1, 2, 39), std::string(38, 'T'));
  EXPECT_EQ(Ch(40, 1), 0x02);
}

TEST_F(PopupTest, EmptyTitleLeavesTheTopEdgeUnbroken) {
  OpenPopup(10, 10, 30, 14, "", 4, 4);
  for (int x = 11; x <= 29; ++x) EXPECT_EQ(Ch(x, 10), 0x06);
}

TEST_F(PopupTest, NestedPopupsDimAndBrightenAndRestoreExactly) {
  uint8_t before[kScreenBytes];
  std::memcpy(before, VideoRam, sizeof before);
  OpenPopup(5, 5, 40, 15, "First", 14, 4);
  ConsoleClrScr();
  ConsoleGotoXY(3, 2);
  uint8_t afterFirst[kScreenBytes];
  std::memcpy(afterFirst, VideoRam, sizeof afterFirst);
  // The title starts at frame column (36 - 5) / 2 + 1 = 16, screen column 20, so this is its
  // second letter. The second pop-up does not cover row 5: only the frame redraw changes this
  // cell.
  EXPECT_EQ(At(21, 5), 14) << "title in its title colour";
  OpenPopup(20, 10, 60, 20, "Second", 14, 4);
  EXPECT_EQ(PopupDepth(), 2);
  EXPECT_EQ(At(21, 5), 4) << "the title underneath is dimmed to the frame colour";
  // Spoils the covered cells, so the match below depends on the saved area.
  ConsoleClrScr();
  ClosePopup();
  EXPECT_EQ(At(21, 5), 14) << "brightened again";
  EXPECT_EQ(std::memcmp(afterFirst, VideoRam, sizeof afterFirst), 0);
  EXPECT_EQ(ConsoleWhereX(), 3) << "window, cursor and attribute from before";
  EXPECT_EQ(ConsoleWhereY(), 2);
  EXPECT_EQ(Console.left + 1, 6);
  ClosePopup();
  EXPECT_EQ(std::memcmp(before, VideoRam, sizeof before), 0);
  EXPECT_EQ(Console.left, 0);
  EXPECT_EQ(Console.right, 79);
}

TEST_F(PopupTest, CloseWithNothingOpenChangesNothing) {
  uint8_t before[kScreenBytes];
  std::memcpy(before, VideoRam, sizeof before);
  ClosePopup();
  EXPECT_EQ(std::memcmp(before, VideoRam, sizeof before), 0);
}

TEST_F(PopupTest, ShortFramesHaveOnlyTheRowsTheyCan) {
  ConsoleWindow(10, 10, 20, 11);  // 2 rows: top and bottom only
  // With h = 2 the side loop, from 2 to 1, does not run, and the window is not shrunk.
  DrawFrame("", FrameChars, 4, 4);
  EXPECT_EQ(Ch(10, 10), 0x01);
  EXPECT_EQ(Ch(10, 11), 0x03);
  ConsoleWindow(30, 10, 40, 12);  // 3 rows: one side-edge row
  DrawFrame("", FrameChars, 4, 4);
  EXPECT_EQ(Ch(30, 11), 0x05);
  EXPECT_EQ(Ch(30, 12), 0x03);
  EXPECT_EQ(Console.top + 1, 11);
  EXPECT_EQ(Console.bottom + 1, 11);
}

TEST_F(PopupTest, CodePage437UsesTheDoubleLineBox) {
  DisplayCodePage437 = true;
  // FrameChars refers to a copy, so the flag alone changes no frame until the set is chosen again.
  InitFrameChars();
  OpenPopup(1, 1, 10, 5, "", 4, 4);
  EXPECT_EQ(Ch(1, 1), 0xC9);
  EXPECT_EQ(Ch(2, 1), 0xCD);
  EXPECT_EQ(Ch(10, 5), 0xBC);
  DisplayCodePage437 = false;
}

TEST_F(PopupTest, PopupAtTheEdgeStaysOnTheScreen) {
  uint8_t before[kScreenBytes];
  std::memcpy(before, VideoRam, sizeof before);
  // Cut to columns 60..80 and rows 20..25 before the area is saved, so the bottom-right corner
  // lands in the last cell.
  OpenPopup(60, 20, 95, 30, "Edge", 4, 4);
  EXPECT_EQ(Ch(80, 25), 0x04);
  ClosePopup();
  EXPECT_EQ(std::memcmp(before, VideoRam, sizeof before), 0);
}

TEST_F(PopupTest, ScrollWindowUpDeletesTheFirstLine) {
  ConsoleWindow(1, 3, 80, 23);
  PutString(1, 3, 15, "first");
  PutString(1, 4, 15, "second");
  ScrollWindowUp(21);
  EXPECT_EQ(Row(3, 1, 6), "second");
  EXPECT_EQ(Row(23, 1, 3), "   ");
  EXPECT_EQ(ConsoleWhereX(), 11);
  EXPECT_EQ(ConsoleWhereY(), 21);
}

TEST_F(PopupTest, WindowAreaRoundTrip) {
  ConsoleWindow(3, 3, 6, 4);
  EXPECT_EQ(WindowAreaSize(), 2 * 4 * 2);
  uint8_t block[16];
  SaveWindowArea(block);
  EXPECT_EQ(block[0], Ch(3, 3));
  // A row takes 4 cells of 2 bytes, so the second row begins at byte 8.
  EXPECT_EQ(block[8], Ch(3, 4));
  PokeWindowRun(1, 1, 4, 'Z', 7);
  PokeWindowString(1, 2, "YYYY", 7);
  RestoreWindowArea(block);
  EXPECT_EQ(block[0], Ch(3, 3));
  EXPECT_NE(Ch(4, 4), 'Y');
}

}  // namespace
