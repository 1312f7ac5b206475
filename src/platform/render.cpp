// The renderer: compares the video buffer with what the terminal shows and
// writes only the cells that differ, with the fewest cursor moves and
// attribute changes. Knows the glyph of every byte; knows nothing of where
// the bytes go (terminal.cpp writes them).
#include "platform/render.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/sjis.h"

namespace {

// Code page 437, bytes 00h..FFh (00h drawn as a blank).
const uint16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x0020};

// The Japanese display: 01h..06h are the single-line box pieces.
const uint16_t kJpBox[7] = {0x0020, 0x250C, 0x2510, 0x2514, 0x2518, 0x2502, 0x2500};

// VGA colour order to ANSI colour order.
const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Indexed by the VGA colour number and packed as RRGGBB. Used only for 24-bit output, so it needs
// no reordering through kAnsi.
const uint32_t kVgaRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Bits 0-3 are the foreground, 4-6 the background, bit 7 blink. The sequence opens with 0, a full
// reset, so blink left over from the previous attribute needs no code of its own to end it.
// Without truecolor, 1Eh gives foreground 14, 90 + kAnsi[6] = 93, and background 1, 40 + kAnsi[1]
// = 44.
void AppendSgr(std::string& out, uint8_t attr, bool truecolor) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  char buf[64];
  if (truecolor) {
    uint32_t f = kVgaRgb[fg], b = kVgaRgb[bg];
    std::snprintf(buf, sizeof buf, "\x1b[0;38;2;%u;%u;%u;48;2;%u;%u;%u%sm", f >> 16,
                  (f >> 8) & 0xFF, f & 0xFF, b >> 16, (b >> 8) & 0xFF, b & 0xFF,
                  (attr & 0x80) ? ";5" : "");
  } else {
    std::snprintf(buf, sizeof buf, "\x1b[0;%d;%d%sm", fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8],
                  40 + kAnsi[bg], (attr & 0x80) ? ";5" : "");
  }
  out += buf;
}

void MoveTo(RenderState& st, std::string& out, int x, int y) {
  if (st.termX == x && st.termY == y) return;
  char buf[24];
  // On a row already known the column alone is enough. Otherwise the row goes first: x 5, y 7
  // becomes ESC[7;5H.
  if (st.termY == y && st.termX > 0)
    std::snprintf(buf, sizeof buf, "\x1b[%dG", x);
  else
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", y, x);
  out += buf;
  st.termX = x;
  st.termY = y;
}

// Kind of each cell of row y as the buffer stands: pairs only within a row.
void RowKinds(const uint8_t* vram, int y, uint8_t* kinds) {
  // Rows count from 1 and a cell is two bytes, character then attribute, so row[2 * x + 2] below
  // is the next cell's character.
  const uint8_t* row = vram + (y - 1) * kScreenCols * 2;
  for (int x = 0; x < kScreenCols; ++x) {
    kinds[x] = 0;
    // The column test keeps a lead byte in the last column single; without it the trail would come
    // from the next row and kinds would be written past its end. A user glyph on the lead byte
    // also prevents pairing.
    if (!DisplayCodePage437 && x + 1 < kScreenCols && IsSjisLead(row[2 * x]) &&
        IsSjisTrail(row[2 * x + 2]) && UserGlyph[row[2 * x]] == 0) {
      kinds[x] = 1;
      kinds[x + 1] = 2;
      // Trail values overlap lead values, so the trail must be stepped over or it could start a
      // false pair.
      ++x;
    }
  }
}

void DrawEnlargeRequest(RenderState& st, int cols, int rows, std::string& out) {
  char msg[96];
  std::snprintf(msg, sizeof msg, "Please enlarge the terminal to 80 x 25 (now %d x %d)", cols,
                rows);
  out += "\x1b[0m\x1b[2J\x1b[H";
  // A narrow terminal gets the request over several rows, broken at blanks,
  // so that the size it has stays readable.
  std::string_view rest(msg);
  std::size_t width = cols > 0 ? static_cast<std::size_t>(cols) : rest.size();
  for (int row = 1; !rest.empty() && (rows <= 0 || row <= rows); ++row) {
    std::size_t n = rest.size();
    if (n > width) {
      // The search may find a blank at index width itself, since that blank is dropped and the row
      // still fits. At width 25 the first break falls after "Please enlarge the", 18 characters.
      // With no usable blank the text is cut at width, so each pass shortens it.
      n = rest.rfind(' ', width);
      if (n == std::string_view::npos || n == 0) n = width;
    }
    if (row > 1) out += "\x1b[" + std::to_string(row) + ";1H";
    out.append(rest.substr(0, n));
    rest.remove_prefix(n);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  st.termX = st.termY = 0;
  st.attr = -1;
  st.tooSmall = true;
  // 255 equals no kind RowKinds produces, so every cell counts as changed in the next full frame.
  std::memset(st.kind, 255, sizeof st.kind);
}

}  // namespace

uint32_t CellGlyph(uint8_t ch) {
  // User glyphs come first and so override both displays.
  if (UserGlyph[ch]) return UserGlyph[ch];
  if (DisplayCodePage437) return kCp437[ch];
  if (ch <= 6) return kJpBox[ch];
  if (ch < 0x20) return kCp437[ch];
  if (ch < 0x7F) return ch;
  if (ch == 0x7F) return 0x2302;
  if (ch == 0xA0) return 0x0020;
  // Half-width katakana lie in the same order in Unicode: B1h gives FF61h + 10h = FF71h.
  if (ch >= 0xA1 && ch <= 0xDF) return 0xFF61 + (ch - 0xA1);
  return 0xFFFD;  // a lead byte without its trail, or 80h/FDh-FFh
}

void RenderReset(RenderState& st, bool truecolor) {
  std::memset(st.shown, 0, sizeof st.shown);
  std::memset(st.kind, 255, sizeof st.kind);
  st.termX = st.termY = 0;
  st.attr = -1;
  st.cursorShown = -1;
  st.truecolor = truecolor;
  st.tooSmall = false;
  st.codePage437 = DisplayCodePage437;
  std::memcpy(st.glyphs, UserGlyph, sizeof st.glyphs);
}

void RenderFrame(RenderState& st, const uint8_t* vram, const VideoCursor& cursor, int cols,
                 int rows, std::string& out) {
  if (cols < kScreenCols || rows < kScreenRows) {
    if (!st.tooSmall || st.cursorShown != 0) {
      DrawEnlargeRequest(st, cols, rows, out);
      out += "\x1b[?25l";
      st.cursorShown = 0;
    }
    return;
  }
  if (st.tooSmall || st.kind[0] == 255) {
    // The terminal's content is unknown: start from a blank screen.
    out += "\x1b[0m\x1b[2J";
    st.tooSmall = false;
    st.attr = -1;
    st.termX = st.termY = 0;
  }
  // A row is the same as shown when its cells are, its cells' kinds known
  // and the glyph rules unchanged (the kinds follow from those alone).
  const bool sameRules = st.codePage437 == DisplayCodePage437 &&
                         std::memcmp(st.glyphs, UserGlyph, sizeof st.glyphs) == 0;
  uint8_t kinds[kScreenCols];
  for (int y = 1; y <= kScreenRows; ++y) {
    int base = (y - 1) * kScreenCols;
    if (sameRules && st.kind[base] != 255 &&
        std::memcmp(st.shown + 2 * base, vram + 2 * base, 2 * kScreenCols) == 0)
      continue;
    RowKinds(vram, y, kinds);
    for (int x = 0; x < kScreenCols; ++x) {
      int width = kinds[x] == 1 ? 2 : 1;
      bool same = true;
      for (int k = 0; k < width; ++k) {
        int c = base + x + k;
        if (st.kind[c] != kinds[x + k] || st.shown[2 * c] != vram[2 * c] ||
            st.shown[2 * c + 1] != vram[2 * c + 1])
          same = false;
      }
      if (same) {
        x += width - 1;
        continue;
      }
      int c = base + x;
      MoveTo(st, out, x + 1, y);
      uint8_t attr = vram[2 * c + 1];
      if (st.attr != attr) {
        AppendSgr(out, attr, st.truecolor);
        st.attr = attr;
      }
      if (width == 2) {
        uint32_t cp = SjisPairToUnicode(vram[2 * c], vram[2 * c + 2]);
        if (cp == 0) cp = 0xFFFD;
        AppendUtf8(out, cp);
        // A character the terminal shows narrow still owns two cells.
        if (!IsWideChar(cp)) out += ' ';
      } else {
        AppendUtf8(out, CellGlyph(vram[2 * c]));
      }
      for (int k = 0; k < width; ++k) {
        int d = c + k;
        st.kind[d] = kinds[x + k];
        st.shown[2 * d] = vram[2 * d];
        st.shown[2 * d + 1] = vram[2 * d + 1];
      }
      st.termX += width;
      // Past the last column the terminal's cursor is in its wrap state.
      if (st.termX > kScreenCols) st.termX = st.termY = 0;
      x += width - 1;
    }
  }
  st.codePage437 = DisplayCodePage437;
  std::memcpy(st.glyphs, UserGlyph, sizeof st.glyphs);
  if (cursor.visible) {
    MoveTo(st, out, cursor.x, cursor.y);
    if (st.cursorShown != 1) out += "\x1b[?25h";
    st.cursorShown = 1;
  } else if (st.cursorShown != 0) {
    out += "\x1b[?25l";
    st.cursorShown = 0;
  }
}
