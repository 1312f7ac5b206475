// Reading the test port log back as the transmitter saw it: the ticks at
// which the key line and the PTT line changed, and the marks decoded into
// dots and dashes. For the keyer's tests and the tick benchmark; nothing of
// the program uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keyer/engine.h"
#include "keyer/output.h"

struct LineEdge {
  uint32_t tick;  // tick of the write that changed the line
  int64_t nanos;  // its monotonic time
  bool on;        // the line's new state
};

// Edges of one line (bit mask of one register) of the current CW port.
inline std::vector<LineEdge> LineEdges(uint16_t address, uint8_t mask) {
  std::vector<LineEdge> edges;
  bool state = false;
  int n = PortWriteCount.load();
  if (n > kPortLogSize) n = kPortLogSize;
  for (int i = 0; i < n; ++i) {
    const PortWriteRecord& r = PortWriteLog[i];
    if (r.address != address) continue;
    bool on = (r.value & mask) != 0;
    if (on != state) edges.push_back({r.tick, r.nanos, on});
    state = on;
  }
  return edges;
}

inline std::vector<LineEdge> KeyEdges() {
  return LineEdges(KeyRegisterAddress(), 0x01);
}

inline std::vector<LineEdge> PttEdges() {
  bool lpt = KeyerOutput.CwPortKind.load() == PortKind::Lpt;
  return LineEdges(PttRegisterAddress(), lpt ? 0x08 : 0x02);
}

// Mark lengths in ticks (key down to key up), in order.
inline std::vector<uint32_t> MarkTicks(const std::vector<LineEdge>& e) {
  std::vector<uint32_t> marks;
  for (std::size_t i = 0; i + 1 < e.size(); i += 2)
    if (e[i].on && !e[i + 1].on) marks.push_back(e[i + 1].tick - e[i].tick);
  return marks;
}

// The marks as text: '.' for a dit, '-' for a dah, ' ' between characters
// (a key-up of a character gap or more). dit and charGap are tick counts as
// held (the countdown + 1).
inline std::string DecodeKeying(const std::vector<LineEdge>& e, uint32_t dit, uint32_t charGap) {
  std::string out;
  for (std::size_t i = 0; i + 1 < e.size(); i += 2) {
    if (i > 0 && e[i].tick - e[i - 1].tick >= charGap) out += ' ';
    out += e[i + 1].tick - e[i].tick > dit ? '-' : '.';
  }
  return out;
}
