// The contest rules: valid exchanges, points and multipliers, the score
// over a list, records the logger would never write, the duplicate check
// (against a plain walk of the list over thousands of random contacts, and
// while the list changes under it), and the two notices on the screen.
#include "log/rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/sjis.h"
#include "platform/video.h"
#include "record/dupes.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "support/contact.h"

namespace {

QsoRecord Rec(std::string_view call, std::string_view rcvd, int band, int mode = 1) {
  return Qso().Call(call).Rcvd(rcvd).Band(band).Mode(mode).Rst(59).Time(1305);
}

// Reads the live screen, so after a notice has returned it shows what was put back. Characters and
// attributes alternate in VideoRam, and CellOffset gives the character's byte.
std::string Cells(int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(VideoRam[CellOffset(x + i, y)]);
  return s;
}

// The score state and the duplicate check's results are globals, and the latter point into a
// test's list. Each test therefore starts from a cleared state and a list of its own.
class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScore();
    ResetLogList(list);
  }
  void TearDown() override { ResetLogList(list); }
  // Pairs the append with NoteAppendedNode, so the index learns of the node. It does not score:
  // newMulti, points and the worked table follow only when the test calls RecomputeScore.
  QsoNode* Add(std::string_view call, std::string_view rcvd, int band, int mode = 1) {
    QsoNode* n = AppendNode(list, Rec(call, rcvd, band, mode));
    NoteAppendedNode(list, n);
    return n;
  }
  LogList list;
};

// The cases include both ends of the table (0 and 70) and the step from 64 to 65, where the
// continents begin. "TK;SY" must fail although both halves are codes, while "TK X" passes because
// the exchange text ends at the first space.
TEST_F(RulesTest, OnlyTheSeventyOneCodesAreValidExchanges) {
  struct {
    const char* rcvd;
    int index;
  } cases[] = {
      {"SY", 0},   {"TK", 22},  {"ON", 64}, {"AS", 65}, {"OC", 70}, {"", -1},      {"T", -1},
      {"TKX", -1}, {"#TK", -1}, {"tk", -1}, {"XX", -1}, {"@@", -1}, {"TK;SY", -1}, {"TK X", 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rcvd);
    QsoRecord r = Rec("JA1AA", c.rcvd, 2);
    EXPECT_EQ(IsValidExchange(r), c.index >= 0);
    EXPECT_EQ(MultiplierIndex(r), c.index);
  }
}

// ScoreContact works on a bare record and adds to its band's totals without any list. ON and AS
// are neighbours in the table, so they pin the border between one point and five.
TEST_F(RulesTest, DomesticAreasScoreOneAndContinentsFive) {
  for (auto [code, points] : {std::pair{"NA", 5}, {"TK", 1}, {"OC", 5}, {"ON", 1}, {"AS", 5}}) {
    QsoRecord r = Rec("JA1AA", code, 4);
    ScoreContact(r);
    EXPECT_EQ(r.points, points) << code;
  }
  EXPECT_EQ(Score.BandQsos[4], 5u);
  // 5 + 1 + 5 + 1 + 5 = 17.
  EXPECT_EQ(Score.BandPoints[4], 17u);
}

TEST_F(RulesTest, ThreeContactsOnTwoBandsScoreTwentyOne) {
  Add("JA1AAA", "TK", 2);
  Add("JA1BBB", "TK", 3);
  Add("W1AW", "NA", 3);
  RecomputeScore(list);
  EXPECT_EQ(TotalQsos(), 3u);
  EXPECT_EQ(TotalMultipliers(), 3u);
  // The points are 1 + 1 + 5 = 7. The multipliers are TK on band 2, and TK and NA on band 3, which
  // makes 3; 7 x 3 = 21.
  EXPECT_EQ(CurrentScore(), 21u);
  EXPECT_EQ(Score.MultiCount[2], 1u);
  EXPECT_EQ(Score.MultiCount[3], 2u);
  EXPECT_TRUE(Score.WorkedMultis[3][22]);
  for (QsoNode* n = list.head.next; n; n = n->next) EXPECT_EQ(n->record.newMulti, 1);
}

// newMulti depends on what stands earlier in the list, so deleting one contact can change the mark
// of another. Only a full pass in list order sets it right.
TEST_F(RulesTest, TheNewMultiplierMarkMovesToTheNextContactWhenTheFirstGoes) {
  Add("JA1AAA", "TK", 2);
  Add("JA1BBB", "TK", 2);
  Add("JA1CCC", "TK", 3);
  RecomputeScore(list);
  EXPECT_EQ(NodeAtPosition(list, 1)->record.newMulti, 0);
  // DeleteNodeAfter takes the node before the one to remove. The list's head is not a contact,
  // which is why its address serves for deleting the first one.
  ASSERT_TRUE(DeleteNodeAfter(list, &list.head));
  RecomputeScore(list);
  EXPECT_EQ(NodeAtPosition(list, 0)->record.newMulti, 1);
  EXPECT_EQ(TotalQsos(), 2u);
  // JA1BBB and JA1CCC remain with one point each, and TK now counts once on each of two bands: 2 x
  // 2 = 4.
  EXPECT_EQ(CurrentScore(), 4u);
}

TEST_F(RulesTest, RecordsTheLoggerNeverWritesAreKeptAsTheyAreAndScoreNothing) {
  // Each record breaks one rule of IsScorable: a band just past 11, the largest band a byte holds,
  // a mode past 3, an unknown code and an empty exchange.
  std::vector<QsoRecord> damaged = {Rec("JA1AAA", "TK", 12), Rec("JA1AAA", "TK", 255),
                                    Rec("JA1AAA", "TK", 2, 4), Rec("JA1AAA", "ZZ", 2),
                                    Rec("JA1AAA", "", 2)};
  // The loop copies each record, so the vector keeps the unmarked originals. Nine points is a
  // value scoring never gives, so a rewrite by RecomputeScore would show.
  for (QsoRecord r : damaged) {
    r.newMulti = 1;
    r.points = 9;
    AppendNode(list, r);
  }
  Add("JA1BBB", "TK", 2);
  RecomputeScore(list);
  EXPECT_EQ(TotalQsos(), 1u);
  EXPECT_EQ(CurrentScore(), 1u);
  QsoNode* n = list.head.next;
  for (const QsoRecord& r : damaged) {
    QsoRecord kept = r;
    kept.newMulti = 1;
    kept.points = 9;
    // Comparing the whole record proves that the rebuild left every field alone, not just the two
    // it normally rewrites.
    EXPECT_EQ(std::memcmp(&n->record, &kept, sizeof kept), 0);
    EXPECT_FALSE(IsScorable(n->record));
    n = n->next;
  }
  EXPECT_EQ(n->record.newMulti, 1);  // the first real TK on 7 MHz
}

// A station twice on one band (a band run in the edit mode, a foreign
// file): both stay, the later one scores nothing and marks nothing, and
// the rule is the one the exports use.
TEST_F(RulesTest, ALaterContactOfAStationOnItsBandIsAKeptDupeThatCountsNothing) {
  Add("JA3DUP", "OS", 3);
  Add("JA1AAA", "TK", 3);
  Add("JA3DUP/3", "OS", 3);  // the same station
  Add("JA3DUP", "HS", 3);    // its exchange would be a new multiplier
  Add("JA3DUP", "OS", 2);    // another band: counts
  Add("JA3BAD", "ZZ", 3);    // scores nothing anyway
  RecomputeScore(list);
  const int points[] = {1, 1, 0, 0, 1, 0};
  const int marks[] = {1, 1, 0, 0, 1, 0};
  const bool dupes[] = {false, false, true, true, false, false};
  DupeSieve sieve;
  int i = 0;
  for (QsoNode* n = list.head.next; n; n = n->next, ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(n->record.points, points[i]);
    EXPECT_EQ(n->record.newMulti, marks[i]);
    EXPECT_EQ(IsCountedDupe(n->record), dupes[i]);
    EXPECT_EQ(sieve.IsDupe(n->record), dupes[i]);
    EXPECT_EQ(CountsForScore(n->record), IsScorable(n->record));
  }
  EXPECT_EQ(Score.BandQsos[3], 2u);
  EXPECT_EQ(Score.MultiCount[3], 2u);
  EXPECT_FALSE(Score.WorkedMultis[3][MultiplierIndex(Rec("X", "HS", 3))]);
  EXPECT_EQ(Score.Dupes, 2u);
  EXPECT_EQ(TotalQsos(), 3u);
  EXPECT_EQ(CurrentScore(), 3u * 3u);
  // Deleting the first contact makes the next one count.
  DeleteNodeAfter(list, &list.head);
  RecomputeScore(list);
  EXPECT_EQ(NodeAtPosition(list, 1)->record.points, 1);
  EXPECT_EQ(NodeAtPosition(list, 1)->record.newMulti, 1);
  EXPECT_EQ(Score.Dupes, 1u);
}

TEST_F(RulesTest, APortableSuffixIsTheSameStationAPrefixIsNot) {
  Add("JH1XYZ", "TK", 3);
  EXPECT_TRUE(CheckDuplicate(list, Rec("JH1XYZ/1", "", 3)));
  EXPECT_EQ(Dupe.LastMatch, list.head.next);
  EXPECT_TRUE(CheckDuplicate(list, Rec("JH1XYZ/QRP", "", 3, 0)));  // mode plays no part
  EXPECT_FALSE(CheckDuplicate(list, Rec("KH6/JH1XYZ", "", 3)));
  // A check that finds nothing must also clear the match left by the check before it.
  EXPECT_EQ(Dupe.LastMatch, nullptr);
  EXPECT_FALSE(CheckDuplicate(list, Rec("JH1XYZ", "", 4)));
  EXPECT_TRUE(Dupe.WorkedElsewhere);
  EXPECT_EQ(Dupe.FirstElsewhere, list.head.next);
}

TEST_F(RulesTest, WorkedElsewhereCountsOnlyContactsBeforeTheDuplicate) {
  Add("JA1AAA", "TK", 3);  // 14 MHz
  Add("JA1AAA", "TK", 2);  // 7 MHz
  // The walk passes the band 3 contact first and notes it, then stops at the band 2 one.
  EXPECT_TRUE(CheckDuplicate(list, Rec("JA1AAA", "", 2)));
  EXPECT_TRUE(Dupe.WorkedElsewhere);
  EXPECT_TRUE(CheckDuplicate(list, Rec("JA1AAA", "", 3)));  // the walk stops at the first
  // The band 2 contact lies behind the stop, so it is not reached.
  EXPECT_FALSE(Dupe.WorkedElsewhere);
  EXPECT_EQ(Dupe.LastMatch, list.head.next);
}

TEST_F(RulesTest, InEditModeTheEditedContactIsNotItsOwnDuplicate) {
  Add("JA1AAA", "TK", 2);
  Add("JA1BBB", "TK", 2);
  Add("JA1AAA", "TK", 3);
  // Position 0 is the edited contact itself. The band 3 contact of the same station is no
  // duplicate either, and edit mode does not report it as worked elsewhere.
  EXPECT_FALSE(CheckDuplicateInEdit(list, Rec("JA1AAA", "TK", 2), 0));
  EXPECT_FALSE(Dupe.WorkedElsewhere);
  // Here JA1BBB at position 1 is being retyped as JA1AAA, which collides with the first contact.
  EXPECT_TRUE(CheckDuplicateInEdit(list, Rec("JA1AAA", "TK", 2), 1));
  EXPECT_EQ(Dupe.LastMatch, list.head.next);
  EXPECT_TRUE(CheckDuplicateInEdit(list, Rec("JA1AAA/7", "TK", 3), 0));
  EXPECT_EQ(Dupe.LastMatch, NodeAtPosition(list, 2));
}

// The plain walk of the list, as the rules describe it.
struct WalkResult {
  bool dupe;
  QsoNode* match;
  bool elsewhere;
  QsoNode* firstElsewhere;
};
// The yardstick for the index: slow, but simple enough to check by eye. An editPos of -1 means a
// contact being entered; 0 and up is the position being edited.
WalkResult Walk(LogList& list, const QsoRecord& r, long editPos) {
  WalkResult w{false, nullptr, false, nullptr};
  ShortStr<10> key = DupeKeyOf(CallTextOf(r).View());
  long k = 0;
  for (QsoNode* n = list.head.next; n; n = n->next) {
    ++k;
    if (!(n->dupeKey == key.View())) continue;
    // k counts from 1 and editPos from 0, so position 0 is skipped when k is 1. The edited node
    // does not end the walk, and a later duplicate is still found.
    if (n->record.band == r.band && (editPos < 0 || k != editPos + 1)) {
      w.dupe = true;
      w.match = n;
      break;
    }
    if (editPos < 0 && n->record.band != r.band && !w.elsewhere) {
      w.elsewhere = true;
      w.firstElsewhere = n;
    }
  }
  return w;
}

// The fixed seed makes a failure repeatable, and the step number tells where it happened. With
// four call forms, 300 numbers and 12 bands, stations recur often enough to give both matches and
// misses.
TEST_F(RulesTest, TheIndexAnswersAsTheWalkOverThousandsOfRandomContacts) {
  std::mt19937 rng(7);
  auto call = [&] {
    static const char* const kForms[] = {"JA1%03d", "JH1%03d/1", "KH6/J%03d", "J%03d/QRP"};
    char buf[16];
    std::snprintf(buf, sizeof buf, kForms[rng() % 4], static_cast<int>(rng() % 300));
    return std::string(buf);
  };
  for (int step = 0; step < 6000; ++step) {
    QsoRecord r = Rec(call(), "TK", static_cast<int>(rng() % 12));
    int what = static_cast<int>(rng() % 10);
    if (what < 6) {
      WalkResult w = Walk(list, r, -1);
      ASSERT_EQ(CheckDuplicate(list, r), w.dupe) << step;
      ASSERT_EQ(Dupe.LastMatch, w.match) << step;
      ASSERT_EQ(Dupe.WorkedElsewhere, w.elsewhere) << step;
      ASSERT_EQ(Dupe.FirstElsewhere, w.firstElsewhere) << step;
      if (!w.dupe) Add(r.call, "TK", r.band);
    } else if (what < 8 && list.count > 0) {
      long pos = static_cast<long>(rng() % list.count);
      WalkResult w = Walk(list, r, pos);
      ASSERT_EQ(CheckDuplicateInEdit(list, r, pos), w.dupe) << step;
      ASSERT_EQ(Dupe.LastMatch, w.match) << step;
    } else if (what == 8 && list.count > 0) {
      // The edit mode's changes: a contact deleted or replaced, then the
      // score rebuilt; and one deletion that is not followed by it.
      long pos = static_cast<long>(rng() % list.count);
      if (rng() % 2)
        DeleteNodeAfter(list, NodeK(list, pos));
      else
        SetNodeRecord(*NodeAtPosition(list, pos), r);
      // One time in four the rebuild is left out, after a replacement as well as after a deletion.
      // The checks in later steps must still agree with the walk.
      if (rng() % 4) RecomputeScore(list);
    } else {
      // Also taken when an edit was drawn on an empty list. No check comes first, so the list can
      // hold real duplicates, and the index must then return the earliest.
      AppendNode(list, r);  // appended without telling the index
    }
  }
}

// The index reads a call's key place by place in words; every length of
// call, every place of its '/', text after the first space and bytes above
// 7Fh key it as the walk does, while it is built by appends and rebuilt.
TEST_F(RulesTest, EveryLengthOfCallAndPlaceOfItsSlashIsKeyedAsTheWalkKeysIt) {
  std::vector<QsoRecord> calls;
  const std::string base =
      "JA1ABC\xFF"
      "DEF";
  for (std::size_t len = 0; len <= kCallSize; ++len) {
    for (long slash = -1; slash < static_cast<long>(len); ++slash) {
      std::string call = base.substr(0, len);
      if (slash >= 0) call[slash] = '/';
      calls.push_back(Rec(call, "TK", 2));
      if (len + 2 <= kCallSize) calls.push_back(Rec(call + " /X", "TK", 2));
    }
  }
  auto checkAll = [&](int band) {
    for (const QsoRecord& c : calls) {
      QsoRecord r = c;
      r.band = static_cast<uint8_t>(band);
      WalkResult w = Walk(list, r, -1);
      SCOPED_TRACE(std::string(r.call, kCallSize));
      ASSERT_EQ(CheckDuplicate(list, r), w.dupe);
      ASSERT_EQ(Dupe.LastMatch, w.match);
      ASSERT_EQ(Dupe.FirstElsewhere, w.firstElsewhere);
    }
  };
  for (const QsoRecord& r : calls) {
    WalkResult w = Walk(list, r, -1);
    ASSERT_EQ(CheckDuplicate(list, r), w.dupe) << std::string(r.call, kCallSize);
    if (!w.dupe) Add(std::string_view(r.call, kCallSize), "TK", r.band);
  }
  EXPECT_GT(list.count, 30);
  checkAll(2);
  checkAll(3);
  RecomputeScore(list);
  checkAll(2);
  checkAll(3);
}

TEST_F(RulesTest, TheIndexIsNotFooledByAReusedLastNode) {
  // A freed node is the next one handed out: the last contact deleted and
  // another appended, neither told to the index, leave the list with the
  // size and the last node the index knew.
  for (int i = 0; i < 40; ++i) Add("JA1" + std::to_string(100 + i), "TK", 2);
  ASSERT_FALSE(CheckDuplicate(list, Rec("JR2AAA", "TK", 2)));  // index up to date
  QsoNode* oldLast = list.last;
  // Position 38 is the last but one, so this removes JA1139.
  ASSERT_TRUE(DeleteNodeAfter(list, NodeAtPosition(list, 38)));
  AppendNode(list, Rec("JR2AAA", "TK", 2));
  ASSERT_EQ(list.last, oldLast);  // the case this test is about
  ASSERT_EQ(list.count, 40);
  EXPECT_TRUE(CheckDuplicate(list, Rec("JR2AAA", "TK", 2)));
  EXPECT_EQ(Dupe.LastMatch, list.last);
  // Both sides of the change matter: the deleted call must be gone from the index, and its
  // neighbour JA1138 must still be there.
  EXPECT_FALSE(CheckDuplicate(list, Rec("JA1139", "TK", 2)));
  EXPECT_TRUE(CheckDuplicate(list, Rec("JA1138", "TK", 2)));
}

// ---- the notices ----------------------------------------------------------

class NoticeTest : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    VideoReset();
    VideoInit();
    ConsoleReset();
    InitFrameChars();
    InitPopups();
    UseKeyboard(&ScriptedKeyboard);
    ScriptClear();
    UseClock(&FakeClock);
    FakeClockSet({2026, 8, 1, 12, 0, 0, 0});
    // A speaker that sounds tones, so that the beep lasts its 400 ms.
    static const BeepBackend kSpeaker = {[] { return true; }, [](int) {}, [] {}, nullptr};
    UseBeep(&kSpeaker);
    BeepLog = {};
    shot.clear();
    // The script runs dry just when the notice waits for its key. The hook copies the screen at
    // that moment and then supplies Enter, so the wait ends and the test can go on.
    ScriptOnEmpty([] {
      shot.assign(VideoRam, VideoRam + kScreenBytes);
      ScriptKey(Key::Enter);
    });
  }
  void TearDown() override {
    ScriptOnEmpty(nullptr);
    UseBeep(nullptr);
    UseClock(nullptr);
    RulesTest::TearDown();
  }
  // The screen as it was while the notice waited for its key.
  static std::string ShotCells(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(shot[CellOffset(x + i, y)]);
    return s;
  }
  static uint8_t ShotAttr(int x, int y) { return shot[CellOffset(x, y) + 1]; }
  // Static because the hook is a lambda without captures and can reach no fixture object.
  static std::vector<uint8_t> shot;
};
std::vector<uint8_t> NoticeTest::shot;

TEST_F(NoticeTest, TheDupeNoticeShowsTheEarlierContactUntilAKey) {
  QsoRecord first = Rec("JH1XYZ", "TK", 3);
  first.time = 905;
  // Appended without NoteAppendedNode, so the check must find the contact although the index was
  // not told.
  AppendNode(list, first);
  // Stands in for the log window's bottom frame line, so the test can see both what the notice
  // writes over it and that it comes back.
  PutString(1, 24, 3, std::string(32, '-'));
  QsoRecord typed = Rec("JH1XYZ/1", "", 3);
  ASSERT_TRUE(CheckDuplicate(list, typed));
  int64_t t0 = ClockMillis();
  ShowDupe(typed, 23, false);
  EXPECT_EQ(BeepLog.beeps, 1);
  EXPECT_EQ(BeepLog.lastHz, 750);
  EXPECT_GE(ClockMillis() - t0, 400);
  EXPECT_EQ(ShotCells(7, 23, 10), "JH1XYZ/1  ");
  EXPECT_EQ(ShotAttr(7, 23), 13);
  EXPECT_EQ(ShotCells(2, 24, 4), "0905");
  EXPECT_EQ(ShotCells(7, 24, 6), "JH1XYZ");
  EXPECT_EQ(ShotCells(17, 24, 3), "599");
  EXPECT_EQ(ShotCells(20, 24, 2), "TK");
  EXPECT_EQ(ShotCells(24, 24, 2), "14");
  EXPECT_EQ(ShotAttr(2, 24), 14);
  EXPECT_EQ(Cells(1, 24, 32), std::string(32, '-'));  // the bottom line is back
}

// The earlier contact's call and rcvd stand place by place on the bottom
// line: a space inside them leaves the frame line showing there.
TEST_F(NoticeTest, TheDupeNoticeWritesTheEarlierContactPlaceByPlace) {
  AppendNode(list, Rec("J  XYZ", "TK A", 3));
  PutString(1, 24, 3, std::string(32, '-'));
  QsoRecord typed = Rec("J  XYZ", "", 3);
  ASSERT_TRUE(CheckDuplicate(list, typed));
  ShowDupe(typed, 23, false);
  EXPECT_EQ(ShotCells(7, 24, 10), "J--XYZ----");
  // rcvd fills columns 20 to 23 and the band starts at 24, so the dash at column 22 is the space
  // inside "TK A".
  EXPECT_EQ(ShotCells(20, 24, 6), "TK-A14");
  EXPECT_EQ(ShotAttr(10, 24), 14);
  EXPECT_EQ(ShotAttr(8, 24), 3);  // the frame under a space is untouched
}

TEST_F(NoticeTest, WithoutTheBeepTheNoticePausesAndInEditModeIsRed) {
  AppendNode(list, Rec("JA1AAA", "NA", 2, 0));
  Dupe.DupeBeep = false;
  QsoRecord typed = Rec("JA1AAA", "", 2);
  ASSERT_TRUE(CheckDuplicate(list, typed));
  int64_t t0 = ClockMillis();
  ShowDupe(typed, 12, true);
  EXPECT_EQ(BeepLog.beeps, 0);
  EXPECT_GE(ClockMillis() - t0, 400);
  // Colour 13 plus 64, the red background, gives 77.
  EXPECT_EQ(ShotAttr(7, 12), 13 + 64);
  EXPECT_EQ(ShotCells(17, 24, 3), " 59");  // phone report
  EXPECT_EQ(ShotCells(24, 24, 3), "7  ");
}

TEST_F(NoticeTest, TheMultiplierCheckTellsNewWorkedAndInvalid) {
  Add("JA1AAA", "TK", 2);
  // Needed because Add leaves the worked table empty, and without it TK would show as new on band
  // 2.
  RecomputeScore(list);
  // The pop-up's inside starts at (46, 16).
  std::string tokyo = Utf8ToSjis("TK 東京");
  MultiplierCheck(Rec("JA1BBB", "TK", 2));
  // The size is in Shift-JIS bytes, which equals screen cells, since a double-byte character takes
  // two.
  EXPECT_EQ(ShotCells(46, 16, static_cast<int>(tokyo.size())), tokyo);
  std::string worked = Utf8ToSjis("交信済みです");
  EXPECT_EQ(ShotCells(46, 17, static_cast<int>(worked.size())), worked);
  MultiplierCheck(Rec("JA1BBB", "TK", 3));
  std::string fresh = Utf8ToSjis("ニューマルチです");
  EXPECT_EQ(ShotCells(46, 17, static_cast<int>(fresh.size())), fresh);
  // An invalid exchange has no code or area to show, so its message stands on the first line
  // instead of the second.
  MultiplierCheck(Rec("JA1BBB", "TKX", 3));
  std::string invalid = Utf8ToSjis("このナンバーは無効です");
  EXPECT_EQ(ShotCells(46, 16, static_cast<int>(invalid.size())), invalid);
  EXPECT_EQ(PopupDepth(), 0);
  // The cells under the pop-up were blank before it opened and must be blank again.
  EXPECT_EQ(Cells(46, 16, 5), "     ");
}

}  // namespace
