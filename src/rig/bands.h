// What a rig reading means to the log: the amateur band a frequency lies in
// (the twelve bands of the band table, by index) and the log's mode for the
// rig's mode. Pure functions over one table each; the rig thread and the
// entry line's follow step use them.
#pragma once

#include <cstdint>

// The rig's operating mode as read from the radio.
enum class RigMode : uint8_t {
  Unknown,  // not read, or a mode the radio has no name for here
  Cw,
  Cwr,  // CW on the other sideband
  Usb,
  Lsb,
  Fm,  // FM and narrow FM
  Am,  // AM and narrow AM
  Rtty,
  Data,  // the packet / data sidebands and FM
  Other,
};
inline constexpr int kRigModeCount = 10;

// The band index of a frequency, or -1 outside every band.
int RigBandOf(uint64_t hz);
// The log's mode code (0 SSB, 1 CW, 2 FM, 3 AM), or -1 for a mode the log
// has no code for (the log then keeps its mode).
int RigLogMode(RigMode m);
// A short name for the screen ("CW", "USB", ...; "" for Unknown).
const char* RigModeName(RigMode m);
