// The station's one log as tavo-station writes it from a position's
// replicas: every position's contacts in time order with their positions,
// and the radio's frequencies of the own contacts beside it.
#include "share/station.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "record/freqfile.h"
#include "share/replica.h"
#include "support/contact.h"
#include "support/logfiles.h"
#include "support/tempdir.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::string Entry(const QsoRecord& r, uint64_t hz) {
  uint8_t e[kFreqEntrySize];
  EncodeFreqEntry(r, hz, e);
  return std::string(reinterpret_cast<const char*>(e), kFreqEntrySize);
}

// RUN1 (this position: its replica is the own log file) and MULT2.
struct Positions {
  TempDir dir;
  std::string log = dir / "st";
  std::vector<QsoRecord> run1 = {Contact(1200, "JA1AAA", "SY"), Contact(1210, "JA1CCC", "TK")};
  std::vector<QsoRecord> mult2 = {Contact(1205, "JA1BBB", "KN")};
  void Make() {
    ReplicaStore store;
    std::string err;
    ASSERT_TRUE(OpenReplicaStore(store, log + ".share", err)) << err;
    for (auto& [name, recs] : {std::pair{"RUN1", run1}, std::pair{"MULT2", mult2}}) {
      PositionImage& image = store.positions[name];
      image.name = name;
      image.bin = Bytes(LogBytes(recs));
      image.applied = recs.size();
      image.dirty = true;
    }
    ASSERT_TRUE(SaveReplicaStore(store, err)) << err;
    ASSERT_TRUE(WriteFileBytes(log + ".bin", LogBytes(run1)));
  }
  std::vector<QsoRecord> Written() const {
    std::vector<QsoRecord> out;
    const std::string bin = ReadFileBytes(log + "_station.bin");
    for (std::size_t at = 0; at + kQsoRecordSize <= bin.size(); at += kQsoRecordSize)
      out.push_back(DecodeRecord(reinterpret_cast<const uint8_t*>(bin.data() + at)));
    return out;
  }
};

TEST(StationLog, OwnFrequenciesGoBesideTheStationLog) {
  Positions s;
  s.Make();
  // The own side file: the first contact on 14.025 MHz; the second entry
  // belongs to another contact (a log changed since), so it gives none.
  ASSERT_TRUE(WriteFileBytes(s.log + ".frq", Entry(s.run1[0], 14'025'000) +
                                                 Entry(Contact(1, "JA9ZZZ", "SY"), 14'030'000)));
  std::string why;
  long n = 0;
  ASSERT_TRUE(WriteStationLog(s.log, why, n)) << why;
  EXPECT_EQ(n, 3);
  const std::vector<QsoRecord> recs = s.Written();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(CallPart(recs[0]), "JA1AAA");
  EXPECT_EQ(CallPart(recs[1]), "JA1BBB");
  EXPECT_EQ(CallPart(recs[2]), "JA1CCC");
  EXPECT_EQ(ReadFileBytes(s.log + "_station.pos"), "RUN1\nMULT2\nRUN1\n");
  const std::string frq = ReadFileBytes(s.log + "_station.frq");
  ASSERT_EQ(frq.size(), 3 * kFreqEntrySize);
  std::vector<uint64_t> hz;
  for (std::size_t k = 0; k < recs.size(); ++k)
    hz.push_back(
        FreqEntryFor(reinterpret_cast<const uint8_t*>(frq.data() + k * kFreqEntrySize), recs[k]));
  EXPECT_EQ(hz, (std::vector<uint64_t>{14'025'000, 0, 0}));
}

TEST(StationLog, NoFrequenciesNoSideFile) {
  Positions s;
  s.Make();
  // An old side file of an earlier station log goes: it would belong to
  // other contacts.
  ASSERT_TRUE(WriteFileBytes(s.log + "_station.frq", Entry(s.run1[0], 7'010'000)));
  std::string why;
  long n = 0;
  ASSERT_TRUE(WriteStationLog(s.log, why, n)) << why;
  EXPECT_EQ(n, 3);
  EXPECT_NE(::access((s.log + "_station.frq").c_str(), F_OK), 0);
  // Nor does a position whose log is not this one's take its frequencies.
  ASSERT_TRUE(WriteFileBytes(s.log + ".bin", LogBytes(s.run1) + LogBytes(s.mult2)));
  ASSERT_TRUE(WriteFileBytes(s.log + ".frq", Entry(s.run1[0], 14'025'000)));
  ASSERT_TRUE(WriteStationLog(s.log, why, n)) << why;
  EXPECT_NE(::access((s.log + "_station.frq").c_str(), F_OK), 0);
}

}  // namespace
