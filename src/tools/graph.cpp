// The QSO graph pop-up. Bars stand on row 21 and rise at most to row 4, the
// top of the graph: a taller bar is cut there, so nothing is drawn outside
// the pop-up's inside.
#include "tools/graph.h"

#include <string>

#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"

namespace {

// Counts the log's contacts by hour and draws them as bars of user glyphs, which are loaded before
// anything is drawn. One count supplies both the bar heights and the scale, and that scale also
// sets the axis labels and the bar colour, so the picture agrees with itself. The pop-up stays
// until a key comes.
constexpr uint8_t kRed = 4, kAxisAttr = 0x0F, kHourAttr = 14;
constexpr uint8_t kLightRed = 12, kLightCyan = 11;
constexpr int kAxisCol = 16, kBaseRow = 21, kTopRow = 4;
constexpr uint8_t kFullCell = 15, kAxisGlyph = 16, kTickGlyph = 17;

}  // namespace

QsoGraphCounts CountQsosPerHour(const LogList& log) {
  QsoGraphCounts c;
  for (const QsoNode* n = log.head.next; n; n = n->next) {
    int16_t time = n->record.time;
    // The hour is the time without its last two digits, so 2359 counts under 23. The sign needs
    // its own test: -1 / 100 is 0 and would count as midnight.
    if (time < 0 || time / 100 > 23) continue;
    ++c.perHour[time / 100];
  }
  for (long v : c.perHour)
    if (v > 70) c.scale = 1;
  return c;
}

void LoadGraphGlyphs() {
  uint8_t shape[16];
  for (uint8_t code = 8; code <= 15; ++code) {
    int filled = 2 * (code - 7);
    for (int line = 0; line < 16; ++line) shape[line] = line >= 16 - filled ? 0xFF : 0x00;
    LoadGlyph(shape, code);
  }
  for (uint8_t& b : shape) b = 0x08;
  LoadGlyph(shape, kAxisGlyph);
  shape[7] = shape[8] = 0x0F;
  LoadGlyph(shape, kTickGlyph);
}

void ShowQsoGraph(const LogList& log) {
  LoadGraphGlyphs();
  HideCursor();
  OpenPopup(12, 2, 69, 25, "QSO Graph", kRed, kRed);
  ConsoleClrScr();
  const QsoGraphCounts c = CountQsosPerHour(log);

  for (int y = kTopRow; y <= kBaseRow; ++y)
    PutString(kAxisCol, y, kAxisAttr, std::string(1, static_cast<char>(kAxisGlyph)));
  for (int i = 1; i <= 4; ++i) {
    int y = 5 * i - 1;
    PutString(kAxisCol, y, kAxisAttr, std::string(1, static_cast<char>(kTickGlyph)));
    // The top label, at i = 1, is 70 at scale 2 and 140 at scale 1.
    std::string label = std::to_string((90 - 20 * i) * 2 / c.scale);
    PutString(kAxisCol - static_cast<int>(label.size()), y, kAxisAttr, label);
  }

  const uint8_t colour = c.scale == 1 ? kLightRed : kLightCyan;
  const long maxSteps = 8L * (kBaseRow - kTopRow + 1);
  for (int k = 1; k <= 24; ++k) {
    const int hour = (kGraphFirstHour + k - 1) % 24;
    const int x = kAxisCol + 2 * k;
    // A step is an eighth of a cell: 71 contacts at scale 1 give eight full cells and a top cell
    // of code 7 + 7 = 14.
    long steps = c.perHour[hour] * c.scale;
    // The limit of 144 is a multiple of 8, so a cut bar has no partial cell above row 4.
    if (steps > maxSteps) steps = maxSteps;
    int y = kBaseRow;
    for (long r = 0; r < steps / 8; ++r, --y)
      PutString(x, y, colour, std::string(1, static_cast<char>(kFullCell)));
    if (steps % 8 > 0) PutString(x, y, colour, std::string(1, static_cast<char>(7 + steps % 8)));
    if (hour < 10) {
      PutString(x, kBaseRow + 1, kHourAttr, std::to_string(hour));
    } else {
      PutString(x, kBaseRow + 1, kHourAttr, std::string(1, static_cast<char>('0' + hour / 10)));
      PutString(x, kBaseRow + 2, kHourAttr, std::string(1, static_cast<char>('0' + hour % 10)));
    }
  }
  bool escaped = false;
  WaitKeyEsc(escaped);
  ClosePopup();
  ShowCursor();
}
