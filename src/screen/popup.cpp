// Frames and the pop-up stack. Each pop-up keeps what it covers (frame
// included), its title and colours, and the window state from before it
// opened; closing restores all of that and brightens the title underneath.
#include "screen/popup.h"

#include <memory>
#include <vector>

#include "screen/screen.h"

namespace {

FrameSet frameChars;

struct PopupRecord {
  PopupRecord* previous;
  WindowState saved;
  ShortStr<63> title;
  uint8_t titleAttr;
  uint8_t frameAttr;
  int x1, y1, x2, y2;  // the frame rectangle, absolute from 1
  std::vector<uint8_t> area;
};

PopupRecord* top = nullptr;
int depth = 0;

int WinWidth() {
  return Console.right - Console.left + 1;
}
int WinHeight() {
  return Console.bottom - Console.top + 1;
}

}  // namespace

const FrameSet& FrameChars = frameChars;

void InitFrameChars() {
  static const FrameSet cp437 = {{0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC}};
  static const FrameSet jp = {{0x01, 0x06, 0x02, 0x05, 0x05, 0x03, 0x06, 0x04}};
  frameChars = IsCodePage437() ? cp437 : jp;
}

void InitPopups() {
  while (top) {
    PopupRecord* p = top;
    top = p->previous;
    delete p;
  }
  depth = 0;
}

int PopupDepth() {
  return depth;
}

void PokeWindowString(int x, int y, std::string_view s, uint8_t attr) {
  PokeString(Console.left + x, Console.top + y, attr, s);
}

void PokeWindowRun(int x, int y, int count, uint8_t ch, uint8_t attr) {
  for (int i = 0; i < count; ++i) PokeCell(Console.left + x + i, Console.top + y, attr, ch);
}

int WindowAreaSize() {
  return WinHeight() * WinWidth() * 2;
}

void SaveWindowArea(uint8_t* block) {
  int w = WinWidth();
  for (int r = Console.top; r <= Console.bottom; ++r) {
    const uint8_t* src = &VideoRam[(r * kScreenCols + Console.left) * 2];
    for (int i = 0; i < w * 2; ++i) *block++ = src[i];
  }
}

void RestoreWindowArea(const uint8_t* block) {
  int w = WinWidth();
  for (int r = Console.top; r <= Console.bottom; ++r) {
    uint8_t* dst = &VideoRam[(r * kScreenCols + Console.left) * 2];
    for (int i = 0; i < w * 2; ++i) dst[i] = *block++;
  }
  RefreshScreen();
}

void SaveWindowState(WindowState& state) {
  state = {Console.left, Console.top,  Console.right, Console.bottom,
           Console.curX, Console.curY, Console.attr};
}

void RestoreWindowState(const WindowState& state) {
  ConsoleWindow(state.left + 1, state.top + 1, state.right + 1, state.bottom + 1);
  ConsoleGotoXY(state.curX, state.curY);
  ConsoleSetAttr(state.attr);
}

void DrawFrame(std::string_view title, const FrameSet& fc, uint8_t titleAttr, uint8_t frameAttr) {
  int w = WinWidth();
  int h = WinHeight();
  std::string_view t = title.substr(0, title.size() > 63 ? 63 : title.size());
  PokeWindowRun(1, 1, 1, fc.c[0], frameAttr);
  if (w > 2) PokeWindowRun(2, 1, w - 2, fc.c[1], frameAttr);
  PokeWindowRun(w, 1, 1, fc.c[2], frameAttr);
  int room = w - 2 > 0 ? w - 2 : 0;
  if (static_cast<int>(t.size()) > room) t = t.substr(0, room);
  if (!t.empty()) PokeWindowString((w - static_cast<int>(t.size())) / 2 + 1, 1, t, titleAttr);
  for (int r = 2; r <= h - 1; ++r) {
    PokeWindowRun(1, r, 1, fc.c[3], frameAttr);
    PokeWindowRun(w, r, 1, fc.c[4], frameAttr);
  }
  if (h >= 2) {
    PokeWindowRun(1, h, 1, fc.c[5], frameAttr);
    if (w > 2) PokeWindowRun(2, h, w - 2, fc.c[6], frameAttr);
    PokeWindowRun(w, h, 1, fc.c[7], frameAttr);
  }
  // Shrink to the inside; a frame too small to have one keeps its window.
  if (w >= 3 && h >= 3)
    ConsoleWindow(Console.left + 2, Console.top + 2, Console.right, Console.bottom);
  RefreshScreen();
}

void ExpandWindow() {
  int x1 = Console.left, y1 = Console.top, x2 = Console.right + 2, y2 = Console.bottom + 2;
  if (x1 < 1) x1 = 1;
  if (y1 < 1) y1 = 1;
  if (x2 > kScreenCols) x2 = kScreenCols;
  if (y2 > kScreenRows) y2 = kScreenRows;
  ConsoleWindow(x1, y1, x2, y2);
}

void OpenPopup(int x1, int y1, int x2, int y2, std::string_view title, uint8_t titleAttr,
               uint8_t frameAttr) {
  // Keep the frame on the screen: a pop-up at the edge is cut to fit.
  if (x1 < 1) x1 = 1;
  if (y1 < 1) y1 = 1;
  if (x2 > kScreenCols) x2 = kScreenCols;
  if (y2 > kScreenRows) y2 = kScreenRows;
  if (x2 < x1) x2 = x1;
  if (y2 < y1) y2 = y1;
  WindowState before;
  SaveWindowState(before);
  RedrawTopFrame(false);
  auto* p = new PopupRecord;
  p->previous = top;
  p->saved = before;
  p->title = ShortStr<63>(title);
  p->titleAttr = titleAttr;
  p->frameAttr = frameAttr;
  p->x1 = x1;
  p->y1 = y1;
  p->x2 = x2;
  p->y2 = y2;
  ConsoleWindow(x1, y1, x2, y2);
  p->area.resize(WindowAreaSize());
  SaveWindowArea(p->area.data());
  DrawFrame(p->title.View(), FrameChars, titleAttr, frameAttr);
  top = p;
  ++depth;
}

void ClosePopup() {
  if (!top) return;
  PopupRecord* p = top;
  // The area goes back exactly where it was taken, whatever the caller did
  // with the window meanwhile.
  ConsoleWindow(p->x1, p->y1, p->x2, p->y2);
  RestoreWindowArea(p->area.data());
  top = p->previous;
  --depth;
  WindowState saved = p->saved;
  delete p;
  RedrawTopFrame(true);
  // The frame redraw puts the cursor at the inside's top left; the window,
  // cursor and attribute are those from before the pop-up opened.
  RestoreWindowState(saved);
}

void RedrawTopFrame(bool active) {
  if (!top) return;
  ConsoleWindow(top->x1, top->y1, top->x2, top->y2);
  DrawFrame(top->title.View(), FrameChars, active ? top->titleAttr : top->frameAttr,
            top->frameAttr);
}

void ScrollWindowUp(int row) {
  ConsoleGotoXY(1, 1);
  ConsoleDelLine();
  ConsoleGotoXY(11, row);
}
