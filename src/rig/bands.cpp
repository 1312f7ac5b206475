// The band edges and the mode table of rig control. The edges are the
// widest amateur allocation of each band across the ITU regions, so that a
// radio anywhere within a band the contest uses is taken for that band;
// a frequency between bands (10.1 MHz, 18 MHz, 24 MHz) is in none.
#include "rig/bands.h"

const RigBandEdges RigBandLimits[12] = {
    {1'800'000, 2'000'000},          // 1.9 MHz (160 m)
    {3'500'000, 4'000'000},          // 3.5 MHz (80 m)
    {7'000'000, 7'300'000},          // 7 MHz (40 m)
    {14'000'000, 14'350'000},        // 14 MHz (20 m)
    {21'000'000, 21'450'000},        // 21 MHz (15 m)
    {28'000'000, 29'700'000},        // 28 MHz (10 m)
    {50'000'000, 54'000'000},        // 50 MHz (6 m)
    {144'000'000, 148'000'000},      // 144 MHz (2 m)
    {420'000'000, 450'000'000},      // 430 MHz (70 cm)
    {1'240'000'000, 1'300'000'000},  // 1200 MHz (23 cm)
    {2'300'000'000, 2'450'000'000},  // 2400 MHz (13 cm)
    {5'650'000'000, 5'925'000'000},  // 5600 MHz (6 cm)
};

int RigBandOf(uint64_t hz) {
  for (int b = 0; b < 12; ++b)
    if (hz >= RigBandLimits[b].lowHz && hz <= RigBandLimits[b].highHz) return b;
  return -1;
}

namespace {

struct ModeRow {
  const char* name;
  int logMode;
};
// By RigMode.
constexpr ModeRow kModes[kRigModeCount] = {
    {"", -1},  {"CW", 1}, {"CWR", 1},   {"USB", 0},   {"LSB", 0},
    {"FM", 2}, {"AM", 3}, {"RTTY", -1}, {"DATA", -1}, {"?", -1},
};

}  // namespace

int RigLogMode(RigMode m) {
  auto i = static_cast<unsigned>(m);
  return i < kRigModeCount ? kModes[i].logMode : -1;
}

const char* RigModeName(RigMode m) {
  auto i = static_cast<unsigned>(m);
  return i < kRigModeCount ? kModes[i].name : "?";
}
