// The frequencies beside the log: a contact logged while the rig reads gets
// its frequency only inside its band; edits, inserts, deletes and runs keep
// the side file in step with the list; a rewrite after the log's .bak was
// made anew leaves the old side file as name.frq.bak; a side file cut by a
// crash or belonging to other contacts gives no wrong frequency.
#include "rig/freqlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "record/freqfile.h"
#include "rig/rig.h"
#include "support/logfiles.h"
#include "support/tempdir.h"

namespace {

struct FreqLogTest : ::testing::Test {
  TempDir dir;
  LogList list;
  std::string bin, bak;
  void SetUp() override {
    bin = dir / "c.bin";
    bak = dir / "c.bak";
    PublishRigReading({RigStatus::Off, RigMode::Unknown, 0});
  }
  void TearDown() override {
    CloseFreqLog();
    ResetLogList(list);
    PublishRigReading({RigStatus::Off, RigMode::Unknown, 0});
  }
  QsoRecord Add(const char* call, int band) {
    QsoRecord r = Contact(1200, call, "TK");
    r.band = uint8_t(band);
    AppendNode(list, r);
    return r;
  }
  void Open() {
    int err = 0;
    ASSERT_TRUE(OpenFreqLog(bin, bak, list, err)) << err;
  }
  // The frequencies the side file on disk gives the list's contacts.
  std::vector<uint64_t> OnDisk(const std::string& path) {
    std::string bytes = ReadFileBytes(path);
    std::vector<uint64_t> hz;
    long k = 0;
    for (const QsoNode* n = list.head.next; n; n = n->next, ++k) {
      const std::size_t at = std::size_t(k) * kFreqEntrySize;
      hz.push_back(
          at + kFreqEntrySize <= bytes.size()
              ? FreqEntryFor(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n->record)
              : 0);
    }
    return hz;
  }
  std::vector<uint64_t> InMemory() {
    std::vector<uint64_t> hz;
    for (long k = 0; k < list.count; ++k) hz.push_back(FreqOfContact(k));
    return hz;
  }
};

TEST_F(FreqLogTest, LoggedContactsTakeTheReadingInTheirBand) {
  Open();
  PublishRigReading({RigStatus::Online, RigMode::Cw, 14'025'000});
  EXPECT_EQ(FreqForNewContact(3), 14'025'000u);
  EXPECT_EQ(FreqForNewContact(4), 0u);  // the radio is on another band
  PublishRigReading({RigStatus::NoAnswer, RigMode::Unknown, 0});
  EXPECT_EQ(FreqForNewContact(3), 0u);

  QsoRecord a = Add("JA1AAA", 3), b = Add("JA1BBB", 4);
  EXPECT_EQ(FreqLogged(0, a, 14'025'000), 0);
  EXPECT_EQ(FreqLogged(1, b, 0), 0);
  EXPECT_EQ(OnDisk(FreqFileNameOf(bin)), (std::vector<uint64_t>{14'025'000, 0}));
  // Read again at the next start.
  CloseFreqLog();
  Open();
  EXPECT_EQ(InMemory(), (std::vector<uint64_t>{14'025'000, 0}));
}

TEST_F(FreqLogTest, EditModeChangesKeepTheFileInStep) {
  QsoRecord a = Add("JA1AAA", 3), b = Add("JA1BBB", 3), c = Add("JA1CCC", 4);
  Open();
  FreqLogged(0, a, 14'010'000);
  FreqLogged(1, b, 14'020'000);
  FreqLogged(2, c, 21'030'000);
  // An edit of the call keeps the frequency; one of the band drops it.
  QsoNode* n1 = NodeAtPosition(list, 1);
  QsoRecord before = n1->record;
  SetCall(n1->record, "JA1BBX");
  EXPECT_EQ(FreqEdited(1, before, n1->record, list), 0);
  EXPECT_EQ(OnDisk(FreqFileNameOf(bin)),
            (std::vector<uint64_t>{14'010'000, 14'020'000, 21'030'000}));
  QsoNode* n0 = NodeAtPosition(list, 0);
  before = n0->record;
  n0->record.band = 4;
  EXPECT_EQ(FreqEdited(0, before, n0->record, list), 0);
  EXPECT_EQ(InMemory(), (std::vector<uint64_t>{0, 14'020'000, 21'030'000}));
  // An inserted contact has none, the later ones move on.
  InsertNodeAfter(list, NodeAtPosition(list, 0), Contact(1205, "JR1INS", "TK"));
  EXPECT_EQ(FreqInserted(1, list), 0);
  EXPECT_EQ(OnDisk(FreqFileNameOf(bin)), (std::vector<uint64_t>{0, 0, 14'020'000, 21'030'000}));
  // A deleted one takes its frequency along.
  DeleteNodeAfter(list, NodeAtPosition(list, 1));
  EXPECT_EQ(FreqDeleted(2, list), 0);
  EXPECT_EQ(OnDisk(FreqFileNameOf(bin)), (std::vector<uint64_t>{0, 0, 21'030'000}));
  // A band run to 21 MHz from contact 1 on: the 21 MHz one keeps its own.
  for (QsoNode* n = NodeAtPosition(list, 1); n; n = n->next) n->record.band = 4;
  EXPECT_EQ(FreqRun(1, list), 0);
  EXPECT_EQ(OnDisk(FreqFileNameOf(bin)), (std::vector<uint64_t>{0, 0, 21'030'000}));
  for (QsoNode* n = NodeAtPosition(list, 0); n; n = n->next) n->record.band = 3;
  EXPECT_EQ(FreqRun(0, list), 0);
  EXPECT_EQ(OnDisk(FreqFileNameOf(bin)), (std::vector<uint64_t>{0, 0, 0}));
}

TEST_F(FreqLogTest, TheBakFollowsTheLogsBak) {
  QsoRecord a = Add("JA1AAA", 3);
  Open();
  FreqLogged(0, a, 14'010'000);
  const std::string side = FreqFileNameOf(bin), sideBak = FreqBakNameOf(side);
  // A rewrite while the log's .bak stayed: no side .bak.
  EXPECT_EQ(RewriteFreqLog(list), 0);
  struct stat st;
  EXPECT_NE(::stat(sideBak.c_str(), &st), 0);
  // The log's .bak made anew: the side file as it was becomes its .bak.
  ASSERT_TRUE(WriteFileBytes(bak, "old log"));
  QsoRecord b = Add("JA1BBB", 3);
  FreqLogged(1, b, 14'020'000);
  const std::string before = ReadFileBytes(side);
  EXPECT_EQ(RewriteFreqLog(list), 0);
  EXPECT_EQ(ReadFileBytes(sideBak), before);
  EXPECT_EQ(OnDisk(side), (std::vector<uint64_t>{14'010'000, 14'020'000}));
}

TEST_F(FreqLogTest, AFileOutOfStepGivesNoWrongFrequency) {
  QsoRecord a = Add("JA1AAA", 3), b = Add("JA1BBB", 3);
  const std::string side = FreqFileNameOf(bin);
  // Entries of other contacts, and one cut short at the end (a crash).
  uint8_t e[kFreqEntrySize];
  std::string bytes;
  EncodeFreqEntry(a, 14'010'000, e);
  bytes.append(reinterpret_cast<char*>(e), sizeof e);
  QsoRecord other = b;
  SetCall(other, "JA1ZZZ");
  EncodeFreqEntry(other, 14'020'000, e);
  bytes.append(reinterpret_cast<char*>(e), sizeof e);
  bytes.append(reinterpret_cast<char*>(e), 10);
  ASSERT_TRUE(WriteFileBytes(side, bytes));
  Open();
  EXPECT_EQ(InMemory(), (std::vector<uint64_t>{14'010'000, 0}));
  // Written again in step with the list.
  EXPECT_EQ(ReadFileBytes(side).size(), 2 * kFreqEntrySize);
  EXPECT_EQ(OnDisk(side), (std::vector<uint64_t>{14'010'000, 0}));
  // The score's fields and the memo number do not make another contact.
  QsoRecord rescored = a;
  rescored.newMulti = 1;
  rescored.points = 5;
  rescored.memoNo = 3;
  EncodeFreqEntry(a, 7'000'000, e);
  EXPECT_EQ(FreqEntryFor(e, rescored), 7'000'000u);
}

TEST(FreqFile, NamesAndBands) {
  EXPECT_EQ(FreqFileNameOf("dir/CONTEST.BIN"), "dir/CONTEST.frq");
  EXPECT_EQ(FreqFileNameOf("log.bin"), "log.frq");
  EXPECT_EQ(FreqFileNameOf("field.log"), "field.log.frq");
  EXPECT_EQ(FreqBakNameOf("log.frq"), "log.frq.bak");
  EXPECT_EQ(BandOfFrequency(1'800'000), 0);
  EXPECT_EQ(BandOfFrequency(14'350'000), 3);
  EXPECT_EQ(BandOfFrequency(18'100'000), -1);
  EXPECT_EQ(BandOfFrequency(5'760'000'000), 11);
}

}  // namespace
