// The cell buffer, its change notice and the hardware cursor state.
#include "platform/video.h"

#include <cstring>

// Holds the text screen as shared global state and collapses changes reported through these
// functions into one dirty flag, which VideoTakeDirty reads and clears. Code that writes VideoRam
// directly has to call VideoNotice as well, since nothing here watches the bytes.
uint8_t VideoRam[kScreenBytes];
VideoNoticeStats NoticeStats;
VideoCursor Cursor = {1, 1, true};
uint32_t UserGlyph[256];
bool DisplayCodePage437 = false;

namespace {
bool dirty = true;
}

void VideoNotice(int firstCell, int count) {
  ++NoticeStats.notices;
  NoticeStats.lastFirst = firstCell;
  NoticeStats.lastCount = count;
  dirty = true;
}

bool VideoTakeDirty() {
  bool d = dirty;
  dirty = false;
  return d;
}

void VideoSetCursorPos(int x, int y) {
  if (x < 1) x = 1;
  if (x > kScreenCols) x = kScreenCols;
  if (y < 1) y = 1;
  if (y > kScreenRows) y = kScreenRows;
  // Compared after clamping, so a move from (80, 25) to (95, 30) changes nothing and asks for no
  // redraw.
  if (Cursor.x != x || Cursor.y != y) dirty = true;
  Cursor.x = x;
  Cursor.y = y;
}

void VideoSetCursorVisible(bool visible) {
  if (Cursor.visible != visible) dirty = true;
  Cursor.visible = visible;
}

void VideoReset() {
  for (int i = 0; i < kScreenCells; ++i) {
    VideoRam[2 * i] = ' ';
    VideoRam[2 * i + 1] = 7;
  }
  std::memset(UserGlyph, 0, sizeof UserGlyph);
  NoticeStats = {};
  Cursor = {1, 1, true};
  dirty = true;
}
