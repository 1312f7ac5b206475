// The console text layer: window, cursor and attribute over the video
// buffer. Writing at the cursor acts on CR, LF, BS and BEL and scrolls the
// window at its bottom; every write sends the change notice.
#include "platform/console.h"

#include <cstring>

#include "platform/beep.h"
#include "platform/video.h"

// Keeps a text window and its cursor over VideoRam. The window edges are zero-based screen
// positions, while the cursor is one-based and relative to the window, so code that finds a cell
// subtracts one. Writers change cells first, then send a notice for the range, and whatever moves
// the cursor ends by passing it on through SyncCursor.
ConsoleState Console = {0, 0, 79, 24, 1, 1, 7};

namespace {

int Width() {
  return Console.right - Console.left + 1;
}
int Height() {
  return Console.bottom - Console.top + 1;
}

// A cell is two bytes, character then attribute: column 2 of row 1 starts at byte (kScreenCols +
// 2) * 2.
uint8_t* CellAt(int col0, int row0) {
  return &VideoRam[(row0 * kScreenCols + col0) * 2];
}

void SyncCursor() {
  VideoSetCursorPos(Console.left + Console.curX, Console.top + Console.curY);
}

void BlankRow(int row0) {
  for (int c = Console.left; c <= Console.right; ++c) {
    uint8_t* p = CellAt(c, row0);
    p[0] = ' ';
    p[1] = Console.attr;
  }
}

void CopyRow(int fromRow0, int toRow0) {
  std::memmove(CellAt(Console.left, toRow0), CellAt(Console.left, fromRow0), Width() * 2);
}

// Covers full screen rows, even when the window is narrower.
void NoticeWindow() {
  VideoNotice(Console.top * kScreenCols, Height() * kScreenCols);
}

// Deletes window row `row` (from 1): the rows below move up, a blank comes
// in at the bottom.
void DeleteRow(int row) {
  // Goes from the top down, so that each row is copied before it is overwritten.
  for (int r = Console.top + row - 1; r < Console.bottom; ++r) CopyRow(r + 1, r);
  BlankRow(Console.bottom);
  NoticeWindow();
}

void LineFeed() {
  if (Console.curY < Height()) {
    ++Console.curY;
  } else {
    DeleteRow(1);
  }
}

}  // namespace

void ConsoleReset() {
  Console = {0, 0, 79, 24, 1, 1, 7};
  SyncCursor();
}

void ConsoleWindow(int x1, int y1, int x2, int y2) {
  // A window that is off the screen or inside out is ignored, and the old window and cursor stay.
  if (x1 < 1 || y1 < 1 || x2 > kScreenCols || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
  Console.left = static_cast<uint8_t>(x1 - 1);
  Console.top = static_cast<uint8_t>(y1 - 1);
  Console.right = static_cast<uint8_t>(x2 - 1);
  Console.bottom = static_cast<uint8_t>(y2 - 1);
  Console.curX = 1;
  Console.curY = 1;
  SyncCursor();
}

void ConsoleClrScr() {
  for (int r = Console.top; r <= Console.bottom; ++r) BlankRow(r);
  NoticeWindow();
  Console.curX = 1;
  Console.curY = 1;
  SyncCursor();
}

void ConsoleClrEol() {
  int row0 = Console.top + Console.curY - 1;
  for (int c = Console.left + Console.curX - 1; c <= Console.right; ++c) {
    uint8_t* p = CellAt(c, row0);
    p[0] = ' ';
    p[1] = Console.attr;
  }
  VideoNotice(row0 * kScreenCols + Console.left, Width());
}

void ConsoleInsLine() {
  int row0 = Console.top + Console.curY - 1;
  // Goes from the bottom up, the reverse of DeleteRow, or the cursor's row would be copied over
  // all those below.
  for (int r = Console.bottom; r > row0; --r) CopyRow(r - 1, r);
  BlankRow(row0);
  NoticeWindow();
}

void ConsoleDelLine() {
  DeleteRow(Console.curY);
}

void ConsoleGotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > Width() || y > Height()) return;
  Console.curX = static_cast<uint8_t>(x);
  Console.curY = static_cast<uint8_t>(y);
  SyncCursor();
}

int ConsoleWhereX() {
  return Console.curX;
}
int ConsoleWhereY() {
  return Console.curY;
}

void ConsoleWriteChar(char ch) {
  uint8_t c = static_cast<uint8_t>(ch);
  switch (c) {
    case 13:
      Console.curX = 1;
      break;
    case 10:
      LineFeed();
      break;
    case 8:
      if (Console.curX > 1) --Console.curX;
      break;
    case 7:
      // Beep brings the screen up to date and waits out its length, so writing pauses here for 100
      // ms.
      Beep(800, 100);
      break;
    default: {
      int col0 = Console.left + Console.curX - 1;
      int row0 = Console.top + Console.curY - 1;
      uint8_t* p = CellAt(col0, row0);
      p[0] = c;
      p[1] = Console.attr;
      VideoNotice(row0 * kScreenCols + col0, 1);
      // The wrap happens at once, not with the next character: filling the last cell of the bottom
      // row scrolls the window and leaves the cursor at column 1 of the blank row.
      if (Console.curX < Width()) {
        ++Console.curX;
      } else {
        Console.curX = 1;
        LineFeed();
      }
    }
  }
  SyncCursor();
}

void ConsoleWrite(std::string_view s) {
  for (char c : s) ConsoleWriteChar(c);
}

void ConsoleWriteLn(std::string_view s) {
  ConsoleWrite(s);
  ConsoleWriteChar('\r');
  ConsoleWriteChar('\n');
}

void ConsoleTextColor(int colour) {
  int c = colour;
  uint8_t blink = 0;
  if (c > 15) {
    c &= 15;
    blink = 0x80;
  }
  // Keeps the background and sets blink anew, so a colour up to 15 clears it. Colour 20 on
  // attribute 0x17 becomes 4 with blink, giving 0x94.
  Console.attr = static_cast<uint8_t>((Console.attr & 0x70) | c | blink);
}

void ConsoleTextBackground(int colour) {
  Console.attr = static_cast<uint8_t>((Console.attr & 0x8F) | ((colour & 7) << 4));
}

void ConsoleSetAttr(uint8_t attr) {
  Console.attr = attr;
}

void ConsoleWriteAt(int x, int y, std::string_view s) {
  // A position outside the window is ignored, and the text then goes to wherever the cursor
  // already was.
  ConsoleGotoXY(x, y);
  ConsoleWrite(s);
}
