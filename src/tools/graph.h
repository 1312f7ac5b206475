// The QSO graph (Alt+G): a bar chart of the logged contacts per clock hour
// over the day from the contest's first hour (21), drawn with user glyphs
// that fill a cell from the bottom in eighths. Owns the counting, the scale
// and the drawing; the glyphs stay loaded afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "record/record.h"

inline constexpr int kGraphFirstHour = 21;

struct QsoGraphCounts {
  std::array<long, 24> perHour{};  // contacts in each hour 0..23
  int scale = 2;                   // 2 while no hour has more than 70, else 1
};

// The contacts of log per hour (a record whose hour is above 23, or whose
// time is negative, is not counted) and the scale.
QsoGraphCounts CountQsosPerHour(const LogList& log);
// The ten glyphs: codes 8..15 the bottom fills in eighths, 16 the axis line,
// 17 the axis line with a tick to the right.
void LoadGraphGlyphs();
// The pop-up over log; returns after a key.
void ShowQsoGraph(const LogList& log);
