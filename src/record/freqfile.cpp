#include "record/freqfile.h"

#include <cstring>

const BandEdges BandLimits[12] = {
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

int BandOfFrequency(uint64_t hz) {
  for (int b = 0; b < 12; ++b)
    if (hz >= BandLimits[b].lowHz && hz <= BandLimits[b].highHz) return b;
  return -1;
}

void EncodeFreqEntry(const QsoRecord& r, uint64_t hz, uint8_t out[kFreqEntrySize]) {
  EncodeRecord(r, out);
  for (int i = 0; i < 8; ++i) out[kQsoRecordSize + i] = static_cast<uint8_t>(hz >> (8 * i));
}

uint64_t FreqEntryFor(const uint8_t entry[kFreqEntrySize], const QsoRecord& r) {
  // The contact itself must match: what the score rebuilds (newMulti,
  // points) and the memo number (cleared by a memo reset) may differ.
  QsoRecord theirs = DecodeRecord(entry);
  QsoRecord mine = r;
  theirs.newMulti = mine.newMulti = 0;
  theirs.points = mine.points = 0;
  theirs.memoNo = mine.memoNo = 0;
  if (std::memcmp(&theirs, &mine, sizeof mine) != 0) return 0;
  uint64_t hz = 0;
  for (int i = 7; i >= 0; --i) hz = (hz << 8) | entry[kQsoRecordSize + i];
  return hz;
}

std::string FreqFileNameOf(std::string_view logFile) {
  std::string name(logFile);
  if (name.size() > 4) {
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (ext == ".BIN") return name.substr(0, name.size() - 4) + ".frq";
  }
  return name + ".frq";
}

std::string FreqBakNameOf(std::string_view freqFile) {
  return std::string(freqFile) + ".bak";
}
