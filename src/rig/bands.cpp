// The mode table of rig control; the band edges are the record layer's
// (record/freqfile.h), which the exports use as well.
#include "rig/bands.h"

#include "record/freqfile.h"

int RigBandOf(uint64_t hz) {
  return BandOfFrequency(hz);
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
