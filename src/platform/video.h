// The text video buffer: 80 x 25 cells of character byte + attribute byte,
// the change notice, the hardware cursor, user glyphs and the code page of
// the display. Everything the program shows is drawn into this buffer; only
// the terminal renderer (render.h) turns it into bytes for the terminal.
#pragma once

#include <cstdint>

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCells = kScreenCols * kScreenRows;
inline constexpr int kScreenBytes = kScreenCells * 2;

// The cells, row-major, character byte then attribute byte.
extern uint8_t VideoRam[kScreenBytes];

// Change notice: cells [firstCell, firstCell + count) changed. The renderer
// compares the whole buffer with what the terminal shows, so the notice only
// tells it that something is to be drawn; NoticeCount lets tests see it.
void VideoNotice(int firstCell, int count);
struct VideoNoticeStats {
  long notices;   // number of notices sent since the last reset
  int lastFirst;  // first cell of the last notice
  int lastCount;  // cell count of the last notice
};
extern VideoNoticeStats NoticeStats;
// True when a notice came since the last VideoTakeDirty.
bool VideoTakeDirty();

// Hardware cursor: absolute position counted from 1, and whether it shows.
struct VideoCursor {
  int x;
  int y;
  bool visible;
};
extern VideoCursor Cursor;
void VideoSetCursorPos(int x, int y);
void VideoSetCursorVisible(bool visible);

// User glyphs: a code whose shape was loaded is drawn as the Unicode
// character chosen for that shape (0 = drawn normally).
extern uint32_t UserGlyph[256];

// The display's code page: false = the Japanese display (Shift-JIS cells,
// frame bytes 01h..06h), true = code page 437 (set by TAVO_CODEPAGE=437 or
// the settings). Read by the renderer and IsCodePage437.
extern bool DisplayCodePage437;

// Resets buffer, cursor, glyphs and notice counters (start-up and tests).
void VideoReset();
