// Which contacts of a log count for the score. Of the contacts with one
// station (its dupe key) on one band, the first counts; every later one is
// a dupe: it stays in the log, as contest committees ask, but scores nothing
// and gives no multiplier. Only contacts the score can count take part
// (band 0..11, mode 0..3, an exchange that is one of the multiplier codes);
// the others score nothing anyway and make no later contact a dupe.
//
// "First" is the order the contacts are judged in: a log's own order for
// one log (the logger's score, its windows, an export of the file); for the
// contacts of several positions that share one station log, the station
// order of StationOrderBefore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "record/record.h"

// The record is one the score can count.
bool CountsForScore(const QsoRecord& r);

// The contacts of a log fed in the order they are judged in; remembers the
// station and band of each that counts. Memory grows with the distinct
// station-and-band pairs (16 bytes each, at most twice that in table).
class DupeSieve {
 public:
  DupeSieve() = default;
  DupeSieve(const DupeSieve&) = delete;
  DupeSieve& operator=(const DupeSieve&) = delete;
  // True when r is a dupe: a contact that counts, whose station was fed
  // before on its band. Every contact is fed once, in order.
  bool IsDupe(const QsoRecord& r);
  // Forgets every contact fed.
  void Clear();

 private:
  struct Slot {
    char key[kCallSize];
    uint8_t length;  // 0xFF: free
    uint8_t band;
    uint8_t unused[4];
  };
  bool Grow();
  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0;  // a power of two, or 0
  std::size_t used_ = 0;
};

// The station order of contacts from several positions: the earlier by
// date and time, then by position name. Contacts of one position compare
// equal at the same minute; a stable sort keeps them in their log order.
bool StationOrderBefore(const QsoRecord& a, std::string_view positionA, const QsoRecord& b,
                        std::string_view positionB);
