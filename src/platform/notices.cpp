// The kept start-up notices and the notices shown over the screen.
#include "platform/notices.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace {

// Lines are appended back to back, ended by one null. A line that does not fit is cut at 2047
// bytes, and later ones then add nothing.
char kept[2048];

struct Passing {
  bool on;
  int x1, y1, x2, y2;
  int64_t until;
  // A whole screen although only the rectangle is read, so that one offset serves this copy,
  // VideoRam and composed alike.
  uint8_t cells[kScreenBytes];
};
Passing passing[kPassingNotices];
bool passingChanged = false;
// ComposeScreen hands out a pointer to this buffer, so its result holds only until the next call
// that draws a notice.
uint8_t composed[kScreenBytes];

int Clip(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

void StartupNotice(const char* line) {
  std::size_t used = std::strlen(kept);
  std::snprintf(kept + used, sizeof kept - used, "%s", line);
  if (!TerminalIsOpen()) std::fputs(line, stderr);
}

const char* StartupNotices() {
  return kept;
}

void ResetStartupNotices() {
  kept[0] = '\0';
}

void PassOverScreen(int x1, int y1, int x2, int y2, int ms) {
  x1 = Clip(x1, 1, kScreenCols);
  x2 = Clip(x2, x1, kScreenCols);
  y1 = Clip(y1, 1, kScreenRows);
  // The far corner is clipped against the near one, so a reversed rectangle shrinks instead of
  // getting a negative width: x1 = 70, x2 = 60 becomes 70..70.
  y2 = Clip(y2, y1, kScreenRows);
  // Shown ones first, oldest first; the new one is drawn over them all.
  int used = 0;
  // Closes the gaps in place: used never passes i, so no unread slot is overwritten. Slots 0 and 2
  // move to 0 and 1.
  for (int i = 0; i < kPassingNotices; ++i)
    if (passing[i].on) passing[used++] = passing[i];
  for (int i = used; i < kPassingNotices; ++i) passing[i].on = false;
  if (used == kPassingNotices) {
    for (int i = 1; i < kPassingNotices; ++i) passing[i - 1] = passing[i];
    --used;
  }
  Passing& p = passing[used];
  p.on = true;
  p.x1 = x1;
  p.y1 = y1;
  p.x2 = x2;
  p.y2 = y2;
  p.until = ClockMillis() + (ms > 0 ? ms : 0);
  std::memcpy(p.cells, VideoRam, sizeof p.cells);
  passingChanged = true;
}

bool PassingNoticeShown() {
  for (const Passing& p : passing)
    if (p.on) return true;
  return false;
}

bool PassingCell(int x, int y, uint8_t& ch, uint8_t& attr) {
  const Passing* p = nullptr;
  // There is no early exit: the last match is the newest notice, the one ComposeScreen draws on
  // top.
  for (const Passing& q : passing)
    if (q.on && x >= q.x1 && x <= q.x2 && y >= q.y1 && y <= q.y2) p = &q;
  if (!p) return false;
  const int at = ((y - 1) * kScreenCols + (x - 1)) * 2;
  ch = p->cells[at];
  attr = p->cells[at + 1];
  return true;
}

void ShownText(int x, int y, int n, char* out) {
  for (int i = 0; i < n; ++i) {
    uint8_t ch = ' ', attr = 0;
    const int cx = x + i;
    if (cx > kScreenCols || !PassingCell(cx, y, ch, attr))
      ch = cx <= kScreenCols ? VideoRam[((y - 1) * kScreenCols + (cx - 1)) * 2] : ' ';
    out[i] = static_cast<char>(ch);
  }
}

void PassingNoticesKeyRead() {
  for (Passing& p : passing)
    if (p.on) {
      p.on = false;
      passingChanged = true;
    }
}

void PassingNoticesExpire(int64_t now) {
  for (Passing& p : passing)
    if (p.on && now >= p.until) {
      p.on = false;
      passingChanged = true;
    }
}

const uint8_t* ComposeScreen(const uint8_t* vram, bool& changed) {
  changed = passingChanged;
  // Taken and cleared before the early return, so that the going of the last notice is still
  // reported, once, along with the plain vram.
  passingChanged = false;
  if (!PassingNoticeShown()) return vram;
  std::memcpy(composed, vram, sizeof composed);
  for (const Passing& p : passing) {
    if (!p.on) continue;
    for (int y = p.y1; y <= p.y2; ++y) {
      const int from = ((y - 1) * kScreenCols + (p.x1 - 1)) * 2;
      std::memcpy(composed + from, p.cells + from, static_cast<std::size_t>(p.x2 - p.x1 + 1) * 2);
    }
  }
  return composed;
}

void ResetPassingNotices() {
  for (Passing& p : passing) p.on = false;
  passingChanged = false;
}
