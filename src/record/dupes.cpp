// The dupe rule over a stream of contacts: an open-addressing table of the
// (dupe key, band) pairs that counted so far.
#include "record/dupes.h"

#include <cstring>
#include <new>
#include <string>

// The code is searched with its separators, "OS" as ";OS;", so only a whole code matches. The
// letter tests keep a received ';' from passing as a separator, and a third character, as in
// "TKY", rules the record out.
bool CountsForScore(const QsoRecord& r) {
  if (r.band >= kBandCount || r.mode >= kModeCount || r.rcvd[2] != ' ') return false;
  char code[] = {';', r.rcvd[0], r.rcvd[1], ';'};
  if (code[1] < 'A' || code[1] > 'Z' || code[2] < 'A' || code[2] > 'Z') return false;
  return kMultiplierSearch.find(std::string_view(code, sizeof code)) != std::string_view::npos;
}

namespace {

// FNV-1a with the band mixed into the start value. The last shift folds high bits into the low
// ones, which alone pick the slot.
uint32_t HashPair(std::string_view key, uint8_t band) {
  uint32_t h = 2166136261u ^ band;
  for (char c : key) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h ^ (h >> 15);
}

}  // namespace

// Fills the larger table aside, so a failed allocation leaves the old one usable. Pairs are placed
// anew because the mask has changed.
bool DupeSieve::Grow() {
  std::size_t cap = capacity_ ? capacity_ * 2 : 1024;
  std::unique_ptr<Slot[]> fresh(new (std::nothrow) Slot[cap]);
  if (!fresh) return false;
  for (std::size_t i = 0; i < cap; ++i) fresh[i].length = 0xFF;
  for (std::size_t i = 0; i < capacity_; ++i) {
    const Slot& s = slots_[i];
    if (s.length == 0xFF) continue;
    std::size_t at = HashPair(std::string_view(s.key, s.length), s.band) & (cap - 1);
    while (fresh[at].length != 0xFF) at = (at + 1) & (cap - 1);
    fresh[at] = s;
  }
  slots_ = std::move(fresh);
  capacity_ = cap;
  return true;
}

bool DupeSieve::IsDupe(const QsoRecord& r) {
  if (!CountsForScore(r)) return false;
  std::string_view key = DupeKeyPrefix(CallPart(r));
  // Without memory for the table nothing more is remembered: contacts count.
  if ((used_ + 1) * 2 > capacity_ && !Grow() && used_ == capacity_) return false;
  std::size_t mask = capacity_ - 1;
  std::size_t at = HashPair(key, r.band) & mask;
  // At least one slot is free here, so the probe ends. Growth starts at half full: with 1024
  // slots, the 513th pair doubles them.
  for (;; at = (at + 1) & mask) {
    Slot& s = slots_[at];
    if (s.length == 0xFF) {
      std::memcpy(s.key, key.data(), key.size());
      s.length = static_cast<uint8_t>(key.size());
      s.band = r.band;
      ++used_;
      return false;
    }
    if (s.band == r.band && std::string_view(s.key, s.length) == key) return true;
  }
}

// Keeps the table's memory for the next contacts.
void DupeSieve::Clear() {
  for (std::size_t i = 0; i < capacity_; ++i) slots_[i].length = 0xFF;
  used_ = 0;
}

bool StationOrderBefore(const QsoRecord& a, std::string_view positionA, const QsoRecord& b,
                        std::string_view positionB) {
  auto when = [](const QsoRecord& r) {
    // Month and day outweigh the time: 15 June 12:00 gives (6 * 32 + 15) * 10000 + 1200 = 2071200.
    return (static_cast<long>(r.month) * 32 + r.day) * 10000 + r.time;
  };
  long ta = when(a), tb = when(b);
  if (ta != tb) return ta < tb;
  return positionA < positionB;
}
