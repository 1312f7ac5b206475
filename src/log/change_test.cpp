// The one path for changes of the log: each operation on the own log makes
// the change in the list, the score and the file and tells every observer
// once with its description; the same description applied to another list
// changes that list alone; a store that fails is given back, never shown.
#include "log/change.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log/persist.h"
#include "log/rules.h"
#include "screen/keys.h"
#include "support/contact.h"
#include "support/logfiles.h"
#include "support/logger.h"

namespace fs = std::filesystem;

namespace {

std::vector<LogChange> Seen;
bool keyAwaited = false;  // something was shown and waited for a key
void Record(const LogChange& c) {
  Seen.push_back(c);
}
int order = 0, firstAt = 0, secondAt = 0;
void First(const LogChange&) {
  firstAt = ++order;
}
void Second(const LogChange&) {
  secondAt = ++order;
}

std::string Calls(const LogList& list) {
  std::string s;
  for (const QsoNode* n = list.head.next; n; n = n->next) s += n->callText.Str() + " ";
  return s;
}

std::string FileBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class ChangeTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    ScriptOnEmpty([] {
      keyAwaited = true;
      ScriptKey(Key::Enter);
    });
    keyAwaited = false;
    Seen.clear();
    AddLogObserver(Record);
    bin = dir / "contest.bin";
    std::ofstream(bin, std::ios::binary)
        << LogBytes({BandContact("JA1AAA", "TK", 2), BandContact("JA1BBB", "OS", 2),
                     BandContact("W1AW", "NA", 3)});
    OpenLog((dir / "contest").string());
    LoadLog();
    RecomputeScore(Log);
  }
  void TearDown() override {
    RemoveLogObserver(Record);
    LoggerTest::TearDown();
  }
  fs::path bin;
};

TEST_F(ChangeTest, EveryOperationChangesListScoreAndFileAndTellsItOnce) {
  QsoRecord added = BandContact("JA1CCC", "HS", 2);
  ASSERT_TRUE(LogContact(added));
  EXPECT_EQ(added.newMulti, 1);
  EXPECT_EQ(added.points, 1);
  ASSERT_TRUE(EditContact(1, BandContact("JA1FIX", "AS", 2)));
  ASSERT_TRUE(InsertContact(0, BandContact("JA1NEW", "OS", 2)));
  ASSERT_TRUE(DeleteContact(3));  // W1AW
  ASSERT_TRUE(SetBandFrom(2, 4));
  ASSERT_TRUE(SetModeFrom(1, 0));

  EXPECT_EQ(Calls(Log), "JA1NEW JA1AAA JA1FIX JA1CCC ");
  ASSERT_EQ(Seen.size(), 6u);
  const struct {
    ChangeKind kind;
    long pos;
    const char* record;  // its call, "" when the kind has none
    const char* before;
  } want[] = {
      {ChangeKind::Logged, 3, "JA1CCC", ""},   {ChangeKind::Edited, 1, "JA1FIX", "JA1BBB"},
      {ChangeKind::Inserted, 0, "JA1NEW", ""}, {ChangeKind::Deleted, 3, "", "W1AW"},
      {ChangeKind::BandRun, 2, "", ""},        {ChangeKind::ModeRun, 1, "", ""},
  };
  for (std::size_t i = 0; i < Seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Seen[i].kind, want[i].kind);
    EXPECT_EQ(Seen[i].pos, want[i].pos);
    if (*want[i].record) {
      EXPECT_EQ(CallTextOf(Seen[i].record).Str(), want[i].record);
    }
    if (*want[i].before) {
      EXPECT_EQ(CallTextOf(Seen[i].before).Str(), want[i].before);
    }
  }
  EXPECT_EQ(Seen[3].before.band, 3);
  EXPECT_EQ(Seen[4].value, 4);
  EXPECT_EQ(Seen[5].value, 0);
  EXPECT_EQ(Seen[1].record.points, 5);  // AS scored before it went in

  // The list, the score and the file agree: OS, TK on 7; AS, HS on 21.
  std::vector<QsoRecord> list;
  for (QsoNode* n = Log.head.next; n; n = n->next) list.push_back(n->record);
  EXPECT_EQ(FileBytes(bin), LogBytes(list));
  EXPECT_EQ(NodeAtPosition(Log, 3)->record.band, 4);
  EXPECT_EQ(NodeAtPosition(Log, 0)->record.mode, 1);
  EXPECT_EQ(NodeAtPosition(Log, 1)->record.mode, 0);
  EXPECT_EQ(Score.BandQsos[2], 2u);
  EXPECT_EQ(Score.MultiCount[4], 2u);
  EXPECT_EQ(CurrentScore(), (1u + 1u + 5u + 1u) * 4u);
  QsoRecord dupe = BandContact("JA1CCC", "HS", 4);
  EXPECT_TRUE(CheckDuplicate(Log, dupe));  // the index follows every change

  // A position that is no contact changes nothing and tells nobody.
  Seen.clear();
  const std::string before = FileBytes(bin);
  EXPECT_TRUE(EditContact(9, BandContact("JA1XXX", "TK", 2)));
  EXPECT_TRUE(DeleteContact(4));
  EXPECT_TRUE(InsertContact(6, BandContact("JA1XXX", "TK", 2)));
  EXPECT_TRUE(SetBandFrom(-1, 2));
  EXPECT_TRUE(Seen.empty());
  EXPECT_EQ(FileBytes(bin), before);
  EXPECT_EQ(Log.count, 4);
}

TEST_F(ChangeTest, ObserversRunInTheOrderAddedOnceEach) {
  order = firstAt = secondAt = 0;
  AddLogObserver(First);
  AddLogObserver(Second);
  AddLogObserver(First);
  QsoRecord r = BandContact("JA1CCC", "HS", 2);
  ASSERT_TRUE(LogContact(r));
  EXPECT_EQ(firstAt, 1);
  EXPECT_EQ(secondAt, 2);
  RemoveLogObserver(First);
  ASSERT_TRUE(DeleteContact(0));
  EXPECT_EQ(firstAt, 1);
  EXPECT_EQ(secondAt, 3);
  EXPECT_EQ(Seen.size(), 2u);
  RemoveLogObserver(Second);
}

// Another position's changes go into a list of their own with the same
// description: that list follows, the own log and its file do not.
TEST_F(ChangeTest, AChangeAppliedToAnotherListLeavesTheOwnLogAlone) {
  const std::string before = FileBytes(bin);
  LogList replica;
  std::vector<LogChange> sent = {
      {ChangeKind::Logged, 0, 0, BandContact("JA2AAA", "TK", 2), {}},
      {ChangeKind::Logged, 1, 0, BandContact("JA2BBB", "TK", 2), {}},
      {ChangeKind::Inserted, 1, 0, BandContact("JA2NEW", "OS", 2), {}},
      {ChangeKind::Edited, 0, 0, BandContact("JA2FIX", "TK", 2), {}},
      {ChangeKind::BandRun, 1, 3, {}, {}},
      {ChangeKind::Deleted, 2, 0, {}, {}},
  };
  for (LogChange c : sent) ASSERT_TRUE(ApplyChange(replica, c));
  EXPECT_EQ(Calls(replica), "JA2FIX JA2NEW ");
  EXPECT_EQ(NodeAtPosition(replica, 1)->record.band, 3);
  EXPECT_EQ(Calls(Log), "JA1AAA JA1BBB W1AW ");
  EXPECT_EQ(FileBytes(bin), before);
  EXPECT_TRUE(Seen.empty());
  // What no operation makes is refused with nothing changed.
  const LogChange refused[] = {
      {ChangeKind::Deleted, 2, 0, {}, {}},
      {ChangeKind::BandRun, 0, kBandCount, {}, {}},
      {ChangeKind::ModeRun, 0, kModeCount, {}, {}},
      {static_cast<ChangeKind>(99), 0, 0, {}, {}},
  };
  for (LogChange c : refused) EXPECT_FALSE(ApplyChange(replica, c));
  EXPECT_EQ(Calls(replica), "JA2FIX JA2NEW ");
  EXPECT_EQ(NodeAtPosition(replica, 0)->record.band, 2);
  ResetLogList(replica);
  RecomputeScore(Log);
}

// A store that fails gives its error back and shows nothing; the change is
// in the list and told.
TEST_F(ChangeTest, AFailedStoreIsGivenBackAndTheChangeStillTold) {
  static LogFileBackend full;
  full = PosixLogFiles;
  full.pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  UseLogFiles(&full);
  QsoRecord r = BandContact("JA1CCC", "HS", 2);
  StoreResult s = LogContact(r);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.err, ENOSPC);
  EXPECT_EQ(Log.count, 4);
  EXPECT_TRUE(LogFile.unsaved);
  ASSERT_EQ(Seen.size(), 1u);
  s = SetBandFrom(0, 5);
  EXPECT_EQ(s.err, ENOSPC);
  EXPECT_EQ(Seen.size(), 2u);
  UseLogFiles(nullptr);
  EXPECT_TRUE(DeleteContact(3));  // the next rewrite writes everything
  EXPECT_FALSE(LogFile.unsaved);
  EXPECT_EQ(FileBytes(bin).size(), 3 * kQsoRecordSize);
  EXPECT_FALSE(keyAwaited);
}

}  // namespace
