// The renderer: the difference between the video buffer and what the
// terminal shows, as terminal bytes. Cells are Shift-JIS; a lead byte and its
// trail byte are one double-width glyph; every byte value has a printable
// glyph, so no cell content ever reaches the terminal as a control byte.
#pragma once

#include <cstdint>
#include <string>

#include "platform/video.h"

struct RenderState {
  uint8_t shown[kScreenBytes];  // cells as the terminal shows them
  uint8_t kind[kScreenCells];   // 0 single, 1 first and 2 second half of a pair, 255 unknown
  int termX, termY;             // terminal cursor (from 1), 0 when unknown
  int attr;                     // attribute in force on the terminal, -1 unknown
  int cursorShown;              // -1 unknown, 0 hidden, 1 shown
  bool truecolor;               // 24-bit colour (COLORTERM=truecolor)
  bool tooSmall;                // the enlarge request is showing
  // The glyph rules the shown cells were drawn with: while they stay, a row
  // whose cells are the ones shown is skipped whole.
  bool codePage437;
  uint32_t glyphs[256];
};

// Everything unknown: the next frame clears and redraws the whole screen.
void RenderReset(RenderState& st, bool truecolor);
// Appends to out the bytes that make the terminal show vram and the cursor.
// cols/rows: the terminal's size; below 80 x 25 a one-line request to
// enlarge is drawn instead.
void RenderFrame(RenderState& st, const uint8_t* vram, const VideoCursor& cursor, int cols,
                 int rows, std::string& out);
// The glyph of a single-cell byte (code page 437 or the Japanese display),
// user glyphs included.
uint32_t CellGlyph(uint8_t ch);
