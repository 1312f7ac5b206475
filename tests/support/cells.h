// Reading the video buffer in tests: the character and attribute of a cell
// and a run of characters, positions counted from 1 as the screen counts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/video.h"

inline uint8_t CellChar(int x, int y) {
  return VideoRam[((y - 1) * kScreenCols + (x - 1)) * 2];
}
inline uint8_t CellAttr(int x, int y) {
  return VideoRam[((y - 1) * kScreenCols + (x - 1)) * 2 + 1];
}
// n characters from (x, y) on.
inline std::string CellText(int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(CellChar(x + i, y));
  return s;
}

#include "screen/popup.h"
#include "screen/screen.h"

// A clean Japanese-display screen with no pop-ups, as start-up leaves it.
inline void ResetScreenForTest() {
  VideoReset();
  VideoInit();
  DisplayCodePage437 = false;
  InitFrameChars();
  InitPopups();
}
