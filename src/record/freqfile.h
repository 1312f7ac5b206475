// The radio's frequencies of the contacts, kept beside the log: name.frq
// beside name.bin (the 32-byte records stay as they are). Entry k belongs to
// contact k and holds a copy of that contact's record with the frequency,
// so an entry that does not belong to the record at its place (a log
// restored from its .bak, a file cut by a crash, a log changed by another
// program) is never taken for it: that contact has no frequency, and the
// exports show its band edge. name.frq.bak is the side file as it was when
// the log's .bak was made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "record/record.h"

// The band index (0..11) a frequency in Hz lies in, -1 for none. The edges
// are the widest amateur allocation of each band across the ITU regions, so
// that a radio anywhere within a band is taken for that band; a frequency
// between bands (10.1 MHz, 18 MHz, 24 MHz) is in none.
struct BandEdges {
  uint64_t lowHz, highHz;
};
extern const BandEdges BandLimits[12];
int BandOfFrequency(uint64_t hz);

inline constexpr std::size_t kFreqEntrySize = kQsoRecordSize + 8;

// One entry: the record as stored, then the frequency in Hz (64 bits, little
// endian; 0 = none).
void EncodeFreqEntry(const QsoRecord& r, uint64_t hz, uint8_t out[kFreqEntrySize]);
// The frequency an entry gives the record r: its Hz when the entry holds the
// same contact (every field but newMulti, points and memoNo, which the score
// and a memo reset change), else 0.
uint64_t FreqEntryFor(const uint8_t entry[kFreqEntrySize], const QsoRecord& r);

// name.frq for the log file name.bin (any case of .bin), else the log
// file's name with .frq appended; the backup's name.
std::string FreqFileNameOf(std::string_view logFile);
std::string FreqBakNameOf(std::string_view freqFile);
