// The renderer: no cell byte ever reaches the terminal as a control byte,
// only changed cells are written, Shift-JIS pairs take two cells, and a small
// terminal gets the enlarge request.
#include "platform/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sjis.h"

namespace {

// Removes the escape sequences the renderer writes itself (CSI ... final);
// fails on any other use of ESC.
std::string TextOnly(const std::string& out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') {
      text += out[i];
      continue;
    }
    EXPECT_LT(i + 1, out.size());
    EXPECT_EQ(out[i + 1], '[') << "only CSI sequences are written";
    i += 2;
    while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
  }
  return text;
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VideoReset();
    DisplayCodePage437 = false;
    RenderReset(st, false);
  }
  void TearDown() override { DisplayCodePage437 = false; }
  std::string Frame(int cols = 80, int rows = 25) {
    std::string out;
    RenderFrame(st, VideoRam, Cursor, cols, rows, out);
    return out;
  }
  RenderState st;
};

TEST_F(RenderTest, NoCellByteBecomesAControlByte) {
  for (bool cp437 : {false, true}) {
    DisplayCodePage437 = cp437;
    RenderReset(st, false);
    // Every byte value in every position over 256 shifted fills, each frame
    // rendered incrementally over the one before.
    for (int shift = 0; shift < 256; ++shift) {
      for (int i = 0; i < kScreenCells; ++i) {
        VideoRam[2 * i] = static_cast<uint8_t>(i + shift);
        VideoRam[2 * i + 1] = static_cast<uint8_t>(i * 7 + shift);
      }
      std::string text = TextOnly(Frame());
      for (unsigned char c : text) {
        ASSERT_GE(c, 0x20) << "shift " << shift << " cp437 " << cp437;
        ASSERT_NE(c, 0x7F) << "shift " << shift;
      }
    }
  }
}

TEST_F(RenderTest, OneChangedCellWritesAFewBytes) {
  Frame();
  VideoRam[((12 - 1) * 80 + 39) * 2] = 'A';
  std::string out = Frame();
  EXPECT_LT(out.size(), 20u) << out;
  EXPECT_NE(out.find('A'), std::string::npos);
  EXPECT_EQ(Frame(), "") << "nothing changed, nothing written";
}

// Rows whose cells are as shown are skipped whole; a change of the glyph
// rules (a user glyph loaded, the code page switched) still redraws the
// cells whose pairing it changes, though their bytes stayed.
TEST_F(RenderTest, UnchangedRowsAreSkippedUntilTheGlyphRulesChange) {
  const std::string sjis = Utf8ToSjis("テ");
  VideoRam[(4 * 80 + 10) * 2] = sjis[0];
  VideoRam[(4 * 80 + 11) * 2] = sjis[1];
  ASSERT_NE(TextOnly(Frame()).find("テ"), std::string::npos);
  EXPECT_EQ(Frame(), "");
  UserGlyph[static_cast<uint8_t>(sjis[0])] = 0x2581;  // the lead byte is a user glyph now
  std::string out = TextOnly(Frame());
  EXPECT_NE(out.find("\u2581"), std::string::npos) << out;
  UserGlyph[static_cast<uint8_t>(sjis[0])] = 0;
  EXPECT_NE(TextOnly(Frame()).find("テ"), std::string::npos);
  DisplayCodePage437 = true;
  EXPECT_EQ(TextOnly(Frame()).find("テ"), std::string::npos) << "two single cells now";
  EXPECT_EQ(Frame(), "");
}

TEST_F(RenderTest, ShiftJisPairIsOneGlyphOverTwoCells) {
  std::string sjis = Utf8ToSjis("テスト");
  ASSERT_EQ(sjis.size(), 6u);
  for (std::size_t k = 0; k < sjis.size(); ++k) VideoRam[(10 + k) * 2] = sjis[k];
  std::string text = TextOnly(Frame());
  EXPECT_NE(text.find("テスト"), std::string::npos);
  // Breaking the pair: the lead byte alone is a replacement glyph and the
  // trail byte, no longer hidden under the wide glyph, is drawn again.
  VideoRam[10 * 2] = 'x';
  std::string out = TextOnly(Frame());
  EXPECT_EQ(out.substr(0, 1), "x");
  EXPECT_GT(out.size(), 1u) << "the old trail cell must be redrawn";
}

TEST_F(RenderTest, NarrowDoubleByteCharacterStillOwnsTwoCells) {
  std::string sjis = Utf8ToSjis("●A");  // ● is one cell wide on most terminals
  ASSERT_EQ(sjis.size(), 3u);
  for (std::size_t k = 0; k < sjis.size(); ++k) VideoRam[k * 2] = sjis[k];
  std::string text = TextOnly(Frame());
  EXPECT_EQ(text.substr(0, 5), "● A");
}

TEST_F(RenderTest, FrameBytesAreBoxPiecesOnTheJapaneseDisplay) {
  const char* expect[] = {"┌", "┐", "└", "┘", "│", "─"};
  for (int b = 1; b <= 6; ++b) {
    std::string s;
    AppendUtf8(s, CellGlyph(static_cast<uint8_t>(b)));
    EXPECT_EQ(s, expect[b - 1]);
  }
  DisplayCodePage437 = true;
  std::string s;
  AppendUtf8(s, CellGlyph(0xC9));
  AppendUtf8(s, CellGlyph(0xCD));
  AppendUtf8(s, CellGlyph(0xBC));
  EXPECT_EQ(s, "╔═╝");
}

TEST_F(RenderTest, SmallTerminalGetsTheEnlargeRequestThenTheWholeScreen) {
  VideoRam[0] = 'Q';
  std::string small = Frame(60, 20);
  EXPECT_NE(small.find("enlarge"), std::string::npos);
  EXPECT_EQ(small.find('Q'), std::string::npos);
  EXPECT_EQ(Frame(60, 20), "") << "the request is written once";
  // A narrow one (a resize starts the frame afresh) gets it over several
  // rows, its size still whole.
  RenderReset(st, false);
  std::string narrow = Frame(25, 10);
  EXPECT_NE(
      narrow.find("\x1b[HPlease enlarge the\x1b[2;1Hterminal to 80 x 25 (now\x1b[3;1H25 x 10)"),
      std::string::npos)
      << narrow;
  std::string big = Frame(100, 30);
  EXPECT_NE(big.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(big.find('Q'), std::string::npos);
}

TEST_F(RenderTest, CursorShownAndHiddenAsAsked) {
  Cursor = {5, 7, true};
  std::string out = Frame();
  EXPECT_NE(out.find("\x1b[7;5H"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
  Cursor.visible = false;
  EXPECT_EQ(Frame(), "\x1b[?25l");
}

TEST_F(RenderTest, AttributesMapVgaColoursToAnsi) {
  VideoRam[1] = 0x1E;  // yellow on blue
  std::string out = Frame();
  EXPECT_NE(out.find("\x1b[0;93;44m"), std::string::npos) << out;
  RenderReset(st, true);
  out = Frame();
  EXPECT_NE(out.find("38;2;255;255;85;48;2;0;0;170"), std::string::npos);
}

}  // namespace
