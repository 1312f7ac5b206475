// Tests of the command help and the pick lists: the Shift-JIS texts, the
// paging and the page kept between showings, the list geometry, the
// wrapping bar and the remembered choices. The screen is caught while the
// dialog waits for its next key.
#include "screen/help.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/sjis.h"
#include "platform/video.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"

namespace {

// What the screen looked like each time the dialog waited for a key.
struct Snapshot {
  std::vector<uint8_t> vram;
  bool cursorVisible;
  bool reverse;
  std::string Cells(int x, int y, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(vram[CellOffset(x + i, y)]);
    return s;
  }
  uint8_t Attr(int x, int y) const { return vram[CellOffset(x, y) + 1]; }
};
std::vector<Snapshot> snaps;
std::deque<uint16_t> nextKeys;

// Keyboard on-empty handler: takes a snapshot, then hands over the next key.
void SnapAndFeed() {
  snaps.push_back(
      {std::vector<uint8_t>(VideoRam, VideoRam + kScreenBytes), Cursor.visible, ReverseOn()});
  if (nextKeys.empty()) return;  // the keyboard then ends the program
  ScriptKey(nextKeys.front());
  nextKeys.pop_front();
}

class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VideoInit();
    InitFrameChars();
    InitPopups();
    InitHelp();
    UseKeyboard(&ScriptedKeyboard);
    snaps.clear();
    nextKeys.clear();
    ScriptOnEmpty(SnapAndFeed);
    // Something under the dialogs, to see it come back.
    for (int y = 1; y <= kScreenRows; ++y)
      for (int x = 1; x <= kScreenCols; ++x)
        PokeCell(x, y, 0x17, static_cast<uint8_t>('a' + x % 26));
    ShowCursor();
  }
  void TearDown() override {
    ScriptOnEmpty(nullptr);
    ScriptClear();
    InitPopups();
    SetReverse(false);
  }
  // Runs the dialog with these keys, one snapshot before each.
  void Keys(std::initializer_list<uint16_t> keys) { nextKeys.assign(keys); }
};

// The inside of the help (columns 34..79) as a page shows it: line i from
// column 35 in row i + 2, blanks elsewhere.
void ExpectHelpPage(const Snapshot& s, int page) {
  for (int i = 1; i <= kHelpLines; ++i) {
    std::string line = HelpTexts().pages[page - 1][i - 1].Str();
    std::string expect = " " + line + std::string(45 - line.size(), ' ');
    EXPECT_EQ(s.Cells(34, i + 2, 46), expect) << "page " << page << " line " << i;
    if (!line.empty()) {
      EXPECT_EQ(s.Attr(35, i + 2), 7);
    }
  }
  EXPECT_EQ(s.Cells(77, 2, 1), std::string(1, static_cast<char>('0' + page)));
  EXPECT_EQ(s.Attr(77, 2), 11);
}

TEST_F(HelpTest, HelpTextIsTheSourceInShiftJis) {
  for (int p = 0; p < kHelpPages; ++p) {
    for (int l = 0; l < kHelpLines; ++l) {
      EXPECT_LE(HelpTexts().pages[p][l].Str().size(), 45u) << "page " << p + 1 << " line " << l + 1;
      EXPECT_EQ(SjisToUtf8(HelpTexts().pages[p][l].View()), HelpTextUtf8[p][l]);
      EXPECT_EQ(HelpTexts().pages[p][l].Str().find('?'), std::string::npos) << "unmapped character";
    }
  }
  // Bytes worked out by hand: the full-width blank, a heading mark,
  // full-width letters, half-width katakana, whole lines.
  EXPECT_EQ(HelpTexts().pages[0][0].Str(),
            "\x81\x9C\x93\xFC\x97\xCD\x91\x80\x8D\xEC");  // ●入力操作
  EXPECT_EQ(
      HelpTexts().pages[0][1].Str(),
      "    Ctrl A   : \x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x82\xCC\x8D\xC5\x8F\x89\x82\xD6"
      "\x88\xDA\x93\xAE");  // フィールドの最初へ移動
  EXPECT_EQ(HelpTexts().pages[0][8].Str().substr(0, 4), std::string("  \x81\x40", 4));
  EXPECT_EQ(HelpTexts().pages[0][11].Str(),
            "\x81\x9C\x82\x70\x82\x72\x82\x6E\x91\x80\x8D\xEC");  // ●ＱＳＯ操作
  EXPECT_EQ(HelpTexts().pages[2][1].Str().substr(15, 10),
            "\xCA\xDF\xB0\xBC\xAC\xD9\xC1\xAA\xAF\xB8");
  EXPECT_EQ(HelpTexts().pages[1][14].Str(), "    Shift ");
  EXPECT_TRUE(HelpTexts().pages[1][18].Empty());
  EXPECT_EQ(HelpTexts().pages[2][20].Str().substr(0, 5), std::string("  \x81\x40 ", 5));
}

TEST_F(HelpTest, FirstShowingIsPageOneWithItsFrameAndLabels) {
  std::vector<uint8_t> before(VideoRam, VideoRam + kScreenBytes);
  Keys({Key::Esc});
  ShowHelp(false);
  ASSERT_EQ(snaps.size(), 1u);
  const Snapshot& s = snaps[0];
  ExpectHelpPage(s, 1);
  // Frame at columns 33..80, rows 2..24 in red.
  EXPECT_EQ(s.vram[CellOffset(33, 2)], FrameChars.c[0]);
  EXPECT_EQ(s.vram[CellOffset(80, 2)], FrameChars.c[2]);
  EXPECT_EQ(s.vram[CellOffset(33, 24)], FrameChars.c[5]);
  EXPECT_EQ(s.vram[CellOffset(80, 24)], FrameChars.c[7]);
  EXPECT_EQ(s.Attr(33, 12), 4);
  EXPECT_EQ(s.Cells(60, 24, 19), "PageUp,PageDown,ESC");
  EXPECT_EQ(s.Attr(60, 24), 14);
  EXPECT_EQ(s.Cells(36, 2, 4), "Help");
  EXPECT_EQ(s.Attr(36, 2), 14);
  EXPECT_EQ(s.Cells(72, 2, 4), "Page");
  EXPECT_EQ(s.Attr(72, 2), 11);
  EXPECT_FALSE(s.cursorVisible);
  // Closed: the screen is back and the cursor shows.
  EXPECT_EQ(std::memcmp(before.data(), VideoRam, kScreenBytes), 0);
  EXPECT_TRUE(Cursor.visible);
  EXPECT_EQ(Help.page, 1);
}

TEST_F(HelpTest, PageIsKeptBetweenShowingsAndWraps) {
  Keys({Key::PgDn, Key::PgDnPad, Key::Esc});
  ShowHelp(false);
  ASSERT_EQ(snaps.size(), 3u);
  ExpectHelpPage(snaps[1], 2);
  ExpectHelpPage(snaps[2], 3);
  EXPECT_EQ(Help.page, 3);

  snaps.clear();
  Keys({Key::PgDn, Key::PgUp, Key::PgUpPad, Key::Esc});
  ShowHelp(false);
  ASSERT_EQ(snaps.size(), 4u);
  ExpectHelpPage(snaps[0], 3);  // starts where it was left
  ExpectHelpPage(snaps[1], 1);  // after 3 comes 1
  ExpectHelpPage(snaps[2], 3);  // before 1 comes 3
  ExpectHelpPage(snaps[3], 2);
  EXPECT_EQ(Help.page, 2);
}

TEST_F(HelpTest, OtherKeysChangeNothing) {
  Keys({Key::Down, Key::Enter, 'a', Key::F1, Key::Up, Key::Esc});
  ShowHelp(false);
  ASSERT_EQ(snaps.size(), 6u);
  for (std::size_t i = 1; i < snaps.size(); ++i)
    EXPECT_EQ(snaps[i].vram, snaps[0].vram) << "after key " << i;
  EXPECT_EQ(Help.page, 1);
}

TEST_F(HelpTest, ReverseIsOffInsideAndRestoredOnRequest) {
  for (bool restore : {false, true}) {
    snaps.clear();
    SetReverse(true);
    Keys({Key::Esc});
    ShowHelp(restore);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_FALSE(snaps[0].reverse);
    EXPECT_EQ(ReverseOn(), restore);
  }
}

// --- Pick lists ---------------------------------------------------------------

TEST_F(HelpTest, ProgramListsAreShiftJisOfOneWidth) {
  struct Case {
    const ShortStr<20>* entries;
    int count;
    std::size_t width;
    const char* title;
    int id;
  } cases[] = {
      {HelpTexts().mainMenu, 6, 18, "Main", kPickMain},
      {HelpTexts().band, 12, 11, "Band", kPickBand},
      {HelpTexts().mode, 4, 5, "Mode", kPickMode},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 12; ++i) {
      if (i < c.count) {
        EXPECT_EQ(c.entries[i].Length(), c.width) << c.title << " " << i + 1;
        EXPECT_EQ(c.entries[i].Str().find('?'), std::string::npos);
      } else {
        EXPECT_TRUE(c.entries[i].Empty()) << c.title << " " << i + 1;
      }
    }
    EXPECT_EQ(HelpTexts().pickTitle[c.id].Str(), c.title);
  }
  for (int id = 4; id <= 10; ++id) EXPECT_TRUE(HelpTexts().pickTitle[id].Empty());
  // Full-width blanks count two bytes.
  EXPECT_EQ(HelpTexts().mainMenu[2].Str().substr(0, 3), std::string(" \x81\x40", 3));
  EXPECT_EQ(HelpTexts().band[2].Str(), std::string(" \x81\x40 7      ", 11));
  EXPECT_EQ(SjisToUtf8(HelpTexts().mainMenu[5].View()), "       終了       ");
  EXPECT_EQ(HelpTexts().band[11].Str(), "    5600   ");
  EXPECT_EQ(HelpTexts().mode[0].Str(), " CW  ");
  EXPECT_EQ(HelpTexts().mode[3].Str(), " AM  ");
}

TEST_F(HelpTest, MainMenuGeometryAndHighlight) {
  std::vector<uint8_t> before(VideoRam, VideoRam + kScreenBytes);
  uint16_t choice = 99;
  Keys({Key::Enter});
  PickFromList(kPickMain, HelpTexts().mainMenu, 3, 3, choice, false);
  ASSERT_EQ(snaps.size(), 1u);
  const Snapshot& s = snaps[0];
  // Frame 3..22 x 3..10, title centred on the top edge.
  EXPECT_EQ(s.vram[CellOffset(3, 3)], FrameChars.c[0]);
  EXPECT_EQ(s.vram[CellOffset(22, 3)], FrameChars.c[2]);
  EXPECT_EQ(s.vram[CellOffset(3, 10)], FrameChars.c[5]);
  EXPECT_EQ(s.vram[CellOffset(22, 10)], FrameChars.c[7]);
  EXPECT_EQ(s.Attr(3, 5), 4);
  EXPECT_NE(s.Cells(4, 3, 18).find("Main"), std::string::npos);
  // Entries in 4..21, rows 4..9; the first is highlighted.
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(s.Cells(4, 3 + i, 18), HelpTexts().mainMenu[i - 1].Str());
    uint8_t want = i == 1 ? 0xF0 : 0x0F;
    EXPECT_EQ(s.Attr(4, 3 + i), want);
    EXPECT_EQ(s.Attr(21, 3 + i), want);
  }
  EXPECT_FALSE(s.cursorVisible);
  EXPECT_FALSE(s.reverse);
  // Enter without moving chooses the first.
  EXPECT_EQ(choice, 1);
  EXPECT_EQ(std::memcmp(before.data(), VideoRam, kScreenBytes), 0);
  EXPECT_TRUE(Cursor.visible);
}

TEST_F(HelpTest, BarWrapsAtBothEnds) {
  struct Case {
    int id;
    const ShortStr<20>* entries;
    int n, x, y;
  } cases[] = {{kPickMain, HelpTexts().mainMenu, 6, 3, 3},
               {kPickBand, HelpTexts().band, 12, 37, 4},
               {kPickMode, HelpTexts().mode, 4, 37, 9}};
  for (const Case& c : cases) {
    snaps.clear();
    uint16_t choice = 0;
    Keys({Key::Up, Key::DownPad, Key::Enter});
    PickFromList(c.id, c.entries, c.x, c.y, choice, false);
    ASSERT_EQ(snaps.size(), 3u);
    // Up on the first: the last is highlighted, the first back to 0Fh.
    EXPECT_EQ(snaps[1].Attr(c.x + 1, c.y + c.n), 0xF0) << c.id;
    EXPECT_EQ(snaps[1].Attr(c.x + 1, c.y + 1), 0x0F) << c.id;
    // Down on the last: the first again.
    EXPECT_EQ(snaps[2].Attr(c.x + 1, c.y + 1), 0xF0) << c.id;
    EXPECT_EQ(snaps[2].Attr(c.x + 1, c.y + c.n), 0x0F) << c.id;
    EXPECT_EQ(choice, 1);

    snaps.clear();
    Keys({Key::Up, Key::Enter});
    PickFromList(c.id, c.entries, c.x, c.y, choice, false);
    EXPECT_EQ(choice, c.n);
    EXPECT_EQ(Help.pickChoice[c.id], c.n);
  }
}

TEST_F(HelpTest, ChoiceIsRememberedAndEscKeepsIt) {
  uint16_t choice = 0;
  Keys({Key::Down, Key::Down, Key::Enter});
  PickFromList(kPickMode, HelpTexts().mode, 37, 9, choice, false);
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(Help.pickChoice[kPickMode], 3);

  snaps.clear();
  Keys({Key::Down, Key::Esc});
  PickFromList(kPickMode, HelpTexts().mode, 37, 9, choice, false);
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(Help.pickChoice[kPickMode], 3);
  EXPECT_EQ(snaps[0].Attr(38, 12), 0xF0);  // opened on the third

  snaps.clear();
  Keys({Key::Enter});
  PickFromList(kPickMode, HelpTexts().mode, 37, 9, choice, false);
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(snaps[0].Attr(38, 12), 0xF0);
  // The other lists keep their own.
  EXPECT_EQ(Help.pickChoice[kPickMain], 1);
  EXPECT_EQ(Help.pickChoice[kPickBand], 1);
}

TEST_F(HelpTest, ReverseAfterThePickFollowsEditMode) {
  for (bool editMode : {false, true}) {
    snaps.clear();
    SetReverse(true);
    uint16_t choice = 0;
    Keys({Key::Esc});
    PickFromList(kPickBand, HelpTexts().band, 37, 4, choice, editMode);
    EXPECT_FALSE(snaps[0].reverse);
    EXPECT_EQ(ReverseOn(), editMode);
    EXPECT_TRUE(Cursor.visible);
  }
}

// A remembered choice past this list's end, an empty list and an id without
// a slot neither read nor write outside the tables.
TEST_F(HelpTest, PickListGuardsItsTables) {
  uint16_t choice = 77;
  Help.pickChoice[kPickMode] = 9;
  Keys({Key::Enter});
  PickFromList(kPickMode, HelpTexts().mode, 37, 9, choice, false);
  EXPECT_EQ(choice, 1);
  EXPECT_EQ(snaps[0].Attr(38, 10), 0xF0);

  ShortStr<20> none[12];
  int depth = PopupDepth();
  PickFromList(5, none, 10, 10, choice, false);
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(PopupDepth(), depth);

  uint16_t saved[11];
  std::memcpy(saved, Help.pickChoice, sizeof saved);
  for (int id : {0, 11, -1}) {
    Keys({Key::Down, Key::Enter});
    PickFromList(id, HelpTexts().mode, 37, 9, choice, false);
    EXPECT_EQ(choice, 2);
  }
  EXPECT_EQ(std::memcmp(saved, Help.pickChoice, sizeof saved), 0);
}

}  // namespace
