// The QSO graph: hour counts and scale, the axis and its labels, bars in
// eighths with their colours, the hour digits, a bar cut at the top, and the
// glyphs the terminal shows for the bar and axis codes.
#include "tools/graph.h"

#include <string>

#include "platform/console.h"
#include "platform/render.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "support/cells.h"
#include "support/contact.h"
#include "support/logger.h"
#include "tools/tools_testutil.h"

namespace {

constexpr uint16_t kEnter = Key::Enter;

// Column of the bar of hour h (21 first).
int BarCol(int hour) {
  return 16 + 2 * ((hour - kGraphFirstHour + 24) % 24 + 1);
}

class GraphTest : public LoggerTest {
 protected:
  void TearDown() override {
    ResetLogList(log);
    LoggerTest::TearDown();
  }
  void Add(int time, int n) {
    const QsoRecord r = Qso().Time(time);
    for (int i = 0; i < n; ++i) AppendNode(log, r);
  }
  // The graph as it stood while the key was awaited.
  const std::string& Show() {
    ScriptWaits({{"", kEnter}});
    ShowQsoGraph(log);
    ExpectAllWaitsUsed();
    return Waits.screens.at(0);
  }
  uint8_t At(int x, int y) {
    return static_cast<uint8_t>(ScreenText(Waits.screens.at(0), x, y, 1)[0]);
  }
  LogList log;
};

TEST_F(GraphTest, CountsPerHourAndScale) {
  Add(2100, 3);
  Add(59, 2);
  Add(2359, 70);
  Add(2400, 5);  // hour 24: not counted
  Add(-1, 1);    // damaged: not counted
  QsoGraphCounts c = CountQsosPerHour(log);
  EXPECT_EQ(c.perHour[21], 3);
  EXPECT_EQ(c.perHour[0], 2);
  EXPECT_EQ(c.perHour[23], 70);
  EXPECT_EQ(c.scale, 2) << "70 in an hour keeps scale 2";
  Add(2330, 1);
  EXPECT_EQ(CountQsosPerHour(log).scale, 1);
}

TEST_F(GraphTest, EmptyLogShowsAxisLabelsAndHours) {
  const std::string before = CellText(1, 1, kScreenCells);
  const std::string& s = Show();
  EXPECT_NE(ScreenRow(s, 2).find("QSO Graph"), std::string::npos);
  for (int y = 4; y <= 21; ++y) {
    bool tick = y == 4 || y == 9 || y == 14 || y == 19;
    EXPECT_EQ(At(16, y), tick ? 17 : 16) << y;
    EXPECT_EQ(WaitAttr(0, 16, y), 0x0F);
  }
  EXPECT_EQ(ScreenText(s, 13, 4, 3), " 70");
  EXPECT_EQ(ScreenText(s, 13, 9, 3), " 50");
  EXPECT_EQ(ScreenText(s, 13, 14, 3), " 30");
  EXPECT_EQ(ScreenText(s, 13, 19, 3), " 10");
  for (int y = 3; y <= 21; ++y) EXPECT_EQ(ScreenText(s, 17, y, 49), std::string(49, ' ')) << y;
  // Hours 21, 22, 23, 0 .. 20: two stacked digits from 10 on, one below.
  for (int h = 0; h < 24; ++h) {
    int x = BarCol(h);
    if (h < 10) {
      EXPECT_EQ(At(x, 22), '0' + h);
      EXPECT_EQ(At(x, 23), ' ');
    } else {
      EXPECT_EQ(At(x, 22), '0' + h / 10);
      EXPECT_EQ(At(x, 23), '0' + h % 10);
    }
    EXPECT_EQ(WaitAttr(0, x, 22), 14);
  }
  EXPECT_EQ(BarCol(21), 18);
  EXPECT_EQ(BarCol(20), 64);
  EXPECT_EQ(CellText(1, 1, kScreenCells), before);
  EXPECT_EQ(PopupDepth(), 0);
}

TEST_F(GraphTest, BarsRiseInEighths) {
  const struct {
    int hour, count;  // contacts in one hour
    int otherHour, other;
    std::vector<std::pair<int, uint8_t>> cells;  // row, glyph code of the bar
    uint8_t colour;
    const char* label;  // the label on row 19
  } cases[] = {
      {21, 10, 0, 0, {{21, 15}, {20, 15}, {19, 11}, {18, ' '}}, 11, "10"},
      {3, 71, 0, 0, {{21, 15}, {14, 15}, {13, 14}, {12, ' '}}, 12, "20"},
      {4, 5, 5, 71, {{21, 12}, {20, ' '}}, 12, "20"},
      {6, 1, 0, 0, {{21, 9}, {20, ' '}}, 11, "10"},
      {7, 70, 0, 0, {{21, 15}, {5, 15}, {4, 11}, {3, ' '}}, 11, "10"},  // the most at scale 2
      {7, 144, 0, 0, {{21, 15}, {4, 15}, {3, ' '}}, 12, "20"},  // exactly the graph's height
      {8, 500, 0, 0, {{21, 15}, {4, 15}, {3, ' '}}, 12, "20"},  // cut at the top
  };
  for (const auto& c : cases) {
    ResetLogList(log);
    Add(c.hour * 100 + 5, c.count);
    if (c.other) Add(c.otherHour * 100, c.other);
    Show();
    const int x = BarCol(c.hour);
    for (const auto& [y, code] : c.cells) {
      EXPECT_EQ(At(x, y), code) << c.count << " row " << y;
      if (code != ' ') {
        EXPECT_EQ(WaitAttr(0, x, y), c.colour) << c.count;
      }
    }
    EXPECT_EQ(ScreenText(Waits.screens[0], 14, 19, 2), c.label) << c.count;
  }
  // Scale 1 labels.
  EXPECT_EQ(ScreenText(Waits.screens[0], 13, 4, 3), "140");
  EXPECT_EQ(ScreenText(Waits.screens[0], 13, 9, 3), "100");
  EXPECT_EQ(ScreenText(Waits.screens[0], 13, 14, 3), " 60");
}

TEST_F(GraphTest, GlyphsAreBlockEighthsAndBoxLinesInBothCodePages) {
  LoadGraphGlyphs();
  for (bool cp437 : {false, true}) {
    DisplayCodePage437 = cp437;
    for (uint8_t code = 8; code <= 15; ++code)
      EXPECT_EQ(CellGlyph(code), 0x2581u + (code - 8)) << int(code) << " cp437 " << cp437;
    EXPECT_EQ(CellGlyph(16), 0x2502u);
    EXPECT_EQ(CellGlyph(17), 0x251Cu);
  }
  DisplayCodePage437 = false;
}

}  // namespace
