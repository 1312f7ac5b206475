// Screen output over the video buffer: cell writes, the change notice, save
// slots, the cursor shape, the code page and user glyphs.
#include "screen/screen.h"

#include <cstdlib>
#include <cstring>

namespace {

uint8_t screenSave[kScreenBytes];
uint8_t rowSave[kScreenCols * 2];
bool reverseOn = false;

// Index of the first cell of (x, y), or -1 when it lies before the buffer.
int CellIndex(int x, int y) {
  int i = (y - 1) * kScreenCols + (x - 1);
  return i;
}

// The Unicode character drawn for a loaded shape: the nearest block or line.
uint32_t NearestGlyph(const uint8_t b[16]) {
  int set = 0;
  for (int i = 0; i < 16; ++i) set += __builtin_popcount(b[i]);
  if (set == 0) return ' ';
  // Filled from the bottom: whole lines at the bottom, nothing above.
  int bottom = 0;
  while (bottom < 16 && b[15 - bottom] == 0xFF) ++bottom;
  bool above = false;
  for (int i = 0; i < 16 - bottom; ++i) above |= b[i] != 0;
  if (!above && bottom > 0) {
    int eighths = (bottom + 1) / 2;
    return eighths >= 8 ? 0x2588 : 0x2580 + eighths;
  }
  // A vertical line, maybe with ticks to one side.
  int counts[256] = {};
  for (int i = 0; i < 16; ++i) ++counts[b[i]];
  int line = 0;
  for (int v = 1; v < 256; ++v)
    if (counts[v] > counts[line]) line = v;
  if (line != 0 && line != 0xFF && counts[line] >= 10) {
    int lowBit = __builtin_ctz(line);
    int highBit = 31 - __builtin_clz(line);
    bool right = false, left = false, other = false;
    for (int i = 0; i < 16; ++i) {
      if (b[i] == line) continue;
      if ((b[i] & line) != line) {
        other = true;
        continue;
      }
      int extra = b[i] & ~line;
      if (extra & ((1 << lowBit) - 1)) right = true;
      if (extra >> (highBit + 1)) left = true;
    }
    if (!other) {
      if (right && left) return 0x253C;
      if (right) return 0x251C;
      if (left) return 0x2524;
      return 0x2502;
    }
  }
  // Anything else: a shade by how much of the cell is set.
  if (set < 16) return 0x2591;
  if (set < 64) return 0x2592;
  if (set < 112) return 0x2593;
  return 0x2588;
}

}  // namespace

void VideoInit() {
  ConsoleReset();
  SetVideoMode(3);
  const char* cp = std::getenv("TAVO_CODEPAGE");
  DisplayCodePage437 = cp && std::strcmp(cp, "437") == 0;
  ConsoleSetAttr(7);
  reverseOn = false;
}

int CellOffset(uint8_t x, uint8_t y) {
  return ((y - 1) * kScreenCols + (x - 1)) * 2;
}

void PokeCell(int x, int y, uint8_t attr, uint8_t ch) {
  int i = CellIndex(x, y);
  if (i < 0 || i >= kScreenCells) return;
  VideoRam[2 * i] = ch;
  VideoRam[2 * i + 1] = attr;
}

void PokeString(int x, int y, uint8_t attr, std::string_view s) {
  int i = CellIndex(x, y);
  for (std::size_t k = 0; k < s.size(); ++k, ++i) {
    if (i < 0) continue;
    if (i >= kScreenCells) break;  // the buffer ends here
    VideoRam[2 * i] = static_cast<uint8_t>(s[k]);
    VideoRam[2 * i + 1] = attr;
  }
}

void PutCell(int x, int y, uint8_t attr, uint8_t ch) {
  PokeCell(x, y, attr, ch);
  int i = CellIndex(x, y);
  if (i >= 0 && i < kScreenCells) VideoNotice(i, 1);
}

void PutString(int x, int y, uint8_t attr, std::string_view s) {
  if (s.empty()) return;
  PokeString(x, y, attr, s);
  int i = CellIndex(x, y);
  int n = static_cast<int>(s.size());
  if (i < 0) {
    n += i;
    i = 0;
  }
  if (i + n > kScreenCells) n = kScreenCells - i;
  if (n > 0) VideoNotice(i, n);
}

void RefreshScreen() {
  VideoNotice(0, kScreenCells);
}

void ClearScreen() {
  for (int i = 0; i < kScreenCells; ++i) {
    VideoRam[2 * i] = ' ';
    VideoRam[2 * i + 1] = kDefaultAttr;
  }
  RefreshScreen();
}

void SaveScreen() {
  std::memcpy(screenSave, VideoRam, kScreenBytes);
}

void RestoreScreen() {
  std::memcpy(VideoRam, screenSave, kScreenBytes);
  RefreshScreen();
}

void SaveRow(int y) {
  if (y < 1 || y > kScreenRows) return;
  std::memcpy(rowSave, VideoRam + (y - 1) * kScreenCols * 2, sizeof rowSave);
}

void RestoreRow(int y) {
  if (y < 1 || y > kScreenRows) return;
  std::memcpy(VideoRam + (y - 1) * kScreenCols * 2, rowSave, sizeof rowSave);
  RefreshScreen();
}

void WriteCentered(std::string_view s) {
  int width = Console.right - Console.left + 1;
  int col = (width - static_cast<int>(s.size())) / 2 + 1;
  ConsoleGotoXY(col, ConsoleWhereY());
  ConsoleWrite(s);
}

void HideCursor() {
  VideoSetCursorVisible(false);
}
void ShowCursor() {
  VideoSetCursorVisible(true);
}

void SetVideoMode(int mode) {
  (void)mode;  // only text mode 3 exists here: 80 x 25, 16 colours
  for (int i = 0; i < kScreenCells; ++i) {
    VideoRam[2 * i] = ' ';
    VideoRam[2 * i + 1] = 7;
  }
  std::memset(UserGlyph, 0, sizeof UserGlyph);
  ConsoleReset();
  RefreshScreen();
}

bool IsCodePage437() {
  return DisplayCodePage437;
}

void SetCodePage437(bool on) {
  DisplayCodePage437 = on;
  RefreshScreen();
}

void LoadGlyph(const uint8_t bitmap[16], uint8_t code) {
  UserGlyph[code] = NearestGlyph(bitmap);
  RefreshScreen();
}

void SetReverse(bool on) {
  if (on == reverseOn) return;
  reverseOn = on;
  uint8_t a = Console.attr;
  uint8_t fg = a & 0x07, bright = a & 0x08, bg = (a >> 4) & 0x07, blink = a & 0x80;
  ConsoleSetAttr(static_cast<uint8_t>((fg << 4) | bg | bright | blink));
}

bool ReverseOn() {
  return reverseOn;
}
