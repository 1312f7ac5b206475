// The event's wire form, its strict reading, the file differences and the
// replica images.
#include "share/event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "share/replica.h"
#include "share/share.h"
#include "support/tempdir.h"

namespace {

// A record that passes IsSharedRecordSound as long as the arguments do. The time is not checked
// here, so a test can ask for 2401 and see it refused by the reader.
std::vector<uint8_t> Rec(const char* call, const char* rcvd, uint8_t band, int16_t time = 1200) {
  QsoRecord r = BlankRecord();
  r.month = 8;
  r.day = 20;
  r.time = time;
  SetCall(r, call);
  SetRcvd(r, rcvd);
  r.rst = 59;
  r.band = band;
  r.mode = 1;
  r.power = 7;
  r.points = 1;
  std::vector<uint8_t> out(kQsoRecordSize);
  EncodeRecord(r, out.data());
  return out;
}

// Puts whole records one behind the other, which is how a log file's image looks to DiffFile and
// ApplyRun.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One record written at index `at` as the last of the file, so the length is at + 1: at 4 the file
// has 5 records afterwards. The sequence number is always 3; tests that apply the event set their
// own, because ApplyEvent insists on the next one.
ShareEvent LogEvent(std::vector<uint8_t> rec, uint64_t at) {
  ShareEvent e;
  e.position = "RUN1";
  e.seq = 3;
  e.op = ShareOp::Log;
  e.millis = 1700000000000;
  e.bin.present = true;
  e.bin.at = at;
  e.bin.length = at + 1;
  e.bin.bytes = std::move(rec);
  return e;
}

// The station name of the event tests. Their subjects come from SubjectOf with this name, so RUN1
// sends on "tavo.TEST2027.RUN1".
const char kName[] = "TEST2027";

TEST(ShareEvent, RoundTripsThroughItsWireForm) {
  ShareEvent e = LogEvent(Rec("JH1XYZ", "TK", 2), 4);
  e.mem.present = true;
  e.mem.length = 1;
  e.mem.at = 0;
  // The memo is a length byte of 5 and the five letters behind it; the zeros after them are
  // outside the text and so not taken for control bytes.
  e.mem.bytes.assign(kMemoRecordSize, 0);
  e.mem.bytes[0] = 5;
  std::memcpy(e.mem.bytes.data() + 1, "hello", 5);
  std::string wire = EncodeEvent(e);
  ShareEvent back;
  std::string why;
  // Read with the real subject, so the subject check takes part in the round trip too.
  ASSERT_TRUE(DecodeEvent(wire, SubjectOf(kName, "RUN1"), kName, back, why)) << why;
  EXPECT_EQ(back.position, "RUN1");
  EXPECT_EQ(back.seq, 3u);
  EXPECT_EQ(back.op, ShareOp::Log);
  EXPECT_EQ(back.millis, e.millis);
  EXPECT_EQ(back.bin.bytes, e.bin.bytes);
  EXPECT_EQ(back.bin.at, 4u);
  EXPECT_EQ(back.bin.length, 5u);
  EXPECT_EQ(back.mem.bytes, e.mem.bytes);
  EXPECT_EQ(MessageIdOf("RUN1", 3), "RUN1-3");
}

// Every way an event can be wrong is refused with a reason.
TEST(ShareEvent, RefusesWhatIsNotExactlyRight) {
  std::string good = EncodeEvent(LogEvent(Rec("JH1XYZ", "TK", 2), 0));
  // Swaps one piece of the good event's text and leaves the rest as it was. The piece must match
  // what dump() writes, which has no spaces around ':' or ','. If it is not found, the expectation
  // names it and replace then throws, so a case cannot go on with an unchanged event.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // The records are spoiled in their encoded bytes, behind the setters, to hold values a normal
  // call would not put there. Band 12 is the first one refused; 11 still passes in the entry line
  // test below.
  std::vector<uint8_t> badBand = Rec("JH1XYZ", "TK", 2);
  badBand[24] = 12;
  std::vector<uint8_t> controlCall = Rec("JH1XYZ", "TK", 2);
  controlCall[6] = 0x1B;
  std::vector<uint8_t> gapCall = Rec("JH1XYZ", "TK", 2);
  // A space with more of the call behind it: LeftAligned stops at the space and then meets a
  // letter where only spaces may follow.
  gapCall[5] = ' ';
  std::vector<uint8_t> badTime = Rec("JH1XYZ", "TK", 2, 2401);
  std::string bigMemo = good;
  // Each case is meant to fail for its own reason, with the rest of the event good. The "!" in
  // front of a record makes 45 characters, which is no multiple of 4. The oversized event only has
  // spaces added, which JSON allows, so nothing but the size limit can refuse it.
  struct Case {
    const char* what;
    std::string data;
    std::string subject;
  } cases[] = {
      {"not JSON", "{\"v\":1,", SubjectOf(kName, "RUN1")},
      {"an array", "[1,2]", SubjectOf(kName, "RUN1")},
      {"another version", with("\"v\":1", "\"v\":2"), SubjectOf(kName, "RUN1")},
      {"an unknown field", with("\"v\":1", "\"v\":1,\"x\":0"), SubjectOf(kName, "RUN1")},
      {"a negative sequence", with("\"seq\":3", "\"seq\":-3"), SubjectOf(kName, "RUN1")},
      {"sequence 0", with("\"seq\":3", "\"seq\":0"), SubjectOf(kName, "RUN1")},
      {"a bad position name", with("\"pos\":\"RUN1\"", "\"pos\":\"RUN-1\""),
       SubjectOf(kName, "RUN1")},
      {"another position's subject", good, SubjectOf(kName, "MULT2")},
      {"an unknown operation", with("\"op\":\"log\"", "\"op\":\"drop\""), SubjectOf(kName, "RUN1")},
      {"a record that is no base64", with("\"recs\":[\"", "\"recs\":[\"!"),
       SubjectOf(kName, "RUN1")},
      {"a band beyond the table", EncodeEvent(LogEvent(badBand, 0)), SubjectOf(kName, "RUN1")},
      {"a control byte in a call", EncodeEvent(LogEvent(controlCall, 0)), SubjectOf(kName, "RUN1")},
      {"a call with a gap", EncodeEvent(LogEvent(gapCall, 0)), SubjectOf(kName, "RUN1")},
      {"a time beyond 2400", EncodeEvent(LogEvent(badTime, 0)), SubjectOf(kName, "RUN1")},
      {"oversized", good + std::string(kMaxEventBytes, ' '), SubjectOf(kName, "RUN1")},
  };
  for (const Case& c : cases) {
    ShareEvent e;
    std::string why;
    EXPECT_FALSE(DecodeEvent(c.data, c.subject, kName, e, why)) << c.what;
    // The reason is checked as well, since a refusal that leaves it empty would tell the user
    // nothing.
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // A memo whose text holds a control byte.
  ShareEvent m = LogEvent(Rec("JH1XYZ", "TK", 2), 0);
  m.mem.present = true;
  m.mem.length = 1;
  m.mem.bytes.assign(kMemoRecordSize, 0);
  // The length is 3, so the byte 0x07 in the middle lies inside the text. The log record beside it
  // is good, which leaves the memo as the cause of the refusal.
  m.mem.bytes[0] = 3;
  m.mem.bytes[1] = 'a';
  m.mem.bytes[2] = 0x07;
  m.mem.bytes[3] = 'b';
  ShareEvent e;
  std::string why;
  EXPECT_FALSE(DecodeEvent(EncodeEvent(m), SubjectOf(kName, "RUN1"), kName, e, why));
}

// What the entry line can put in a record is never refused: a typed time
// is any number up to 2400.
TEST(ShareEvent, TakesEveryRecordTheEntryLineCanMake) {
  // 1275 is no time of day, but it is below the limit, and 2400 is the limit itself. The call with
  // '/' and band 11, the last one, try the edges of the other fields along the way.
  for (int16_t t : {0, 59, 1275, 2400}) {
    ShareEvent e;
    std::string why;
    EXPECT_TRUE(DecodeEvent(EncodeEvent(LogEvent(Rec("JH1XYZ/1", "TK", 11, t), 0)),
                            SubjectOf(kName, "RUN1"), kName, e, why))
        << t << ": " << why;
  }
}

// The lengths are tried on both sides of the limit: MULT2345 has 8 characters and passes,
// MULT23456 has 9 and fails; 33 letters are one too many for a station name. '.' and '*' are
// refused because they have a meaning in subjects.
TEST(ShareNames, PositionAndStationNames) {
  EXPECT_TRUE(IsPositionName("RUN1"));
  EXPECT_TRUE(IsPositionName("MULT2345"));
  EXPECT_FALSE(IsPositionName("MULT23456"));
  EXPECT_FALSE(IsPositionName(""));
  EXPECT_FALSE(IsPositionName("run1"));
  EXPECT_FALSE(IsPositionName("RUN.1"));
  EXPECT_TRUE(IsShareName("ALLJA-2027_1"));
  EXPECT_FALSE(IsShareName("A.B"));
  EXPECT_FALSE(IsShareName("A*"));
  EXPECT_FALSE(IsShareName(std::string(33, 'A')));
}

// Applying the differences of old and new to old gives new, for every
// kind of change, also in several parts.
TEST(ShareDiff, ApplyingTheDifferenceGivesTheNewFile) {
  auto a = Rec("JA1AAA", "TK", 2), b = Rec("JA1BBB", "OS", 2), c = Rec("JA1CCC", "NA", 3),
       d = Rec("JA1DDD", "HD", 4);
  // The same contact as b with only the band changed, for an edit that leaves the number of
  // records as it was.
  auto b14 = Rec("JA1BBB", "OS", 3);
  struct Case {
    const char* what;
    std::vector<uint8_t> before, after;
  } cases[] = {
      {"append to an empty log", {}, a},
      {"append", Join({a, b}), Join({a, b, c})},
      {"edit in the middle", Join({a, b, c}), Join({a, b14, c})},
      {"delete the first", Join({a, b, c}), Join({b, c})},
      {"delete the last", Join({a, b, c}), Join({a, b})},
      {"delete the only one", a, {}},
      {"insert", Join({a, c}), Join({a, b, c})},
      {"no change", Join({a, b}), Join({a, b})},
      {"everything new", Join({a, b}), Join({c, d, a})},
  };
  for (const Case& k : cases) {
    // The largest case has three records, so 1 and 2 force a change of that size into several
    // runs, while 100 is more than any case needs.
    for (std::size_t maxRecords : {std::size_t{1}, std::size_t{2}, std::size_t{100}}) {
      std::vector<FileRun> runs = DiffFile(k.before, k.after, kQsoRecordSize, maxRecords);
      std::vector<uint8_t> file = k.before;
      // The runs are applied in the order DiffFile gives them, to a copy of the old file. None may
      // carry more than maxRecords, the limit that keeps an event within what the reader takes.
      for (const FileRun& r : runs) {
        EXPECT_LE(r.bytes.size() / kQsoRecordSize, maxRecords) << k.what;
        std::string why;
        ASSERT_TRUE(ApplyRun(file, kQsoRecordSize, r, why)) << k.what << ": " << why;
      }
      EXPECT_EQ(file, k.after) << k.what << " in parts of " << maxRecords;
      // Applying the last part again changes nothing (a resent event).
      if (!runs.empty()) {
        std::string why;
        ASSERT_TRUE(ApplyRun(file, kQsoRecordSize, runs.back(), why)) << k.what;
        EXPECT_EQ(file, k.after) << k.what;
      }
    }
    // Equal files must give no run at all, not a run without records.
    if (k.before == k.after) {
      EXPECT_TRUE(DiffFile(k.before, k.after, kQsoRecordSize, 10).empty());
    }
  }
}

TEST(ShareReplica, EventsApplyInSequenceOnly) {
  PositionImage image;
  image.name = "RUN1";
  // A fresh image has applied nothing, so it waits for number 1. Number 2 is refused first, and
  // the same event goes in once it is renumbered.
  ShareEvent e = LogEvent(Rec("JA1AAA", "TK", 2), 0);
  e.seq = 2;
  std::string why;
  EXPECT_FALSE(ApplyEvent(image, e, why));  // 1 is missing
  e.seq = 1;
  ASSERT_TRUE(ApplyEvent(image, e, why)) << why;
  EXPECT_EQ(image.applied, 1u);
  EXPECT_EQ(image.bin.size(), kQsoRecordSize);
  // A record beyond the end of the log is refused; the image is untouched.
  ShareEvent far = LogEvent(Rec("JA1BBB", "TK", 2), 5);
  // Number 2 is the right one now, so only the position can be the reason. The image has one
  // record, and writing at index 5 would leave 1 to 4 undefined.
  far.seq = 2;
  EXPECT_FALSE(ApplyEvent(image, far, why));
  EXPECT_EQ(image.applied, 1u);
  EXPECT_EQ(image.bin.size(), kQsoRecordSize);
}

TEST(ShareReplica, StoreSurvivesReopeningAndSetsDamageAside) {
  TempDir dir;
  std::string err;
  {
    ReplicaStore store;
    ASSERT_TRUE(OpenReplicaStore(store, dir / "log.share", err)) << err;
    PositionImage& image = store.positions["MULT2"];
    image.name = "MULT2";
    ShareEvent e = LogEvent(Rec("JA1AAA", "TK", 2), 0);
    e.seq = 1;
    ASSERT_TRUE(ApplyEvent(image, e, err)) << err;
    // Unlike the image's applied count, which is 1 here, this belongs to the whole store; the two
    // differ so that a mix-up of them would show.
    store.streamReached = 17;
    ASSERT_TRUE(SaveReplicaStore(store, err)) << err;
  }
  ReplicaStore again;
  ASSERT_TRUE(OpenReplicaStore(again, dir / "log.share", err)) << err;
  ASSERT_EQ(again.positions.count("MULT2"), 1u);
  EXPECT_EQ(again.positions["MULT2"].applied, 1u);
  EXPECT_EQ(again.positions["MULT2"].bin, Rec("JA1AAA", "TK", 2));
  EXPECT_EQ(again.streamReached, 17u);
  // A damaged image is set aside and the stream read again from its start.
  std::string data;
  ASSERT_TRUE(ReadWholeFile(dir / "log.share/MULT2.rep", data));
  // One byte is cut from the end, the smallest truncation there is, and the file is written back
  // under its own name.
  data.resize(data.size() - 1);
  ASSERT_TRUE(WriteFileAtomic(dir / "log.share/MULT2.rep", data, err));
  ReplicaStore damaged;
  // Opening reports false, yet the store is still examined: the damaged position is missing and
  // the place in the stream is back at 0. With 17 kept, the events needed to rebuild the position
  // would be passed over.
  EXPECT_FALSE(OpenReplicaStore(damaged, dir / "log.share", err));
  EXPECT_EQ(damaged.positions.count("MULT2"), 0u);
  EXPECT_EQ(damaged.streamReached, 0u);
  EXPECT_TRUE(ReadWholeFile(dir / "log.share/MULT2.rep.bad", data));
}

// A presence message is read as strictly as an event: its own subject
// only, band and mode in range, nothing more or less than its fields.
TEST(SharePresence, ReadsOnlyWhatIsExactlyRight) {
  // The prefix check below uses rfind with position 0, which finds a match only at the very start;
  // a result other than 0 means the subject does not begin with the stream's prefix.
  const std::string subject = PresenceSubjectOf("ALLJA", "RUN1");
  EXPECT_EQ(subject, "tavo-here.ALLJA.RUN1");
  // Outside the stream's subjects, so the server stores none of it.
  EXPECT_NE(subject.rfind(SubjectPrefixOf("ALLJA"), 0), 0u);
  for (bool gone : {false, true}) {
    // The highest band and mode are used, as the last values that must still pass. Both states of
    // gone are tried, because false is left out of the message and has to come back from its
    // absence.
    Presence p{"RUN1", kBandCount - 1, kModeCount - 1, gone}, back;
    std::string why;
    ASSERT_TRUE(DecodePresence(EncodePresence(p), subject, "ALLJA", back, why)) << why;
    EXPECT_EQ(back.position, "RUN1");
    EXPECT_EQ(back.band, kBandCount - 1);
    EXPECT_EQ(back.mode, kModeCount - 1);
    EXPECT_EQ(back.gone, gone);
  }
  // In the case "RUN 1" the subject is built from the same bad name, so the two agree and the name
  // check alone refuses it. The 300 spaces bring good JSON above the 256 bytes allowed.
  struct Case {
    const char* what;
    std::string data;
    std::string subject;
  } cases[] = {
      {"another position's subject", R"({"v":1,"pos":"RUN1","band":3,"mode":1})",
       PresenceSubjectOf("ALLJA", "MULT2")},
      {"another station's subject", R"({"v":1,"pos":"RUN1","band":3,"mode":1})",
       PresenceSubjectOf("OTHER", "RUN1")},
      {"not a position name", R"({"v":1,"pos":"RUN 1","band":3,"mode":1})",
       PresenceSubjectOf("ALLJA", "RUN 1")},
      {"band out of range", R"({"v":1,"pos":"RUN1","band":12,"mode":1})", subject},
      {"negative band", R"({"v":1,"pos":"RUN1","band":-1,"mode":1})", subject},
      {"mode out of range", R"({"v":1,"pos":"RUN1","band":3,"mode":4})", subject},
      {"band as text", R"({"v":1,"pos":"RUN1","band":"3","mode":1})", subject},
      {"no mode", R"({"v":1,"pos":"RUN1","band":3})", subject},
      {"unknown field", R"({"v":1,"pos":"RUN1","band":3,"mode":1,"x":0})", subject},
      {"another version", R"({"v":2,"pos":"RUN1","band":3,"mode":1})", subject},
      {"gone not a flag", R"({"v":1,"pos":"RUN1","band":3,"mode":1,"gone":1})", subject},
      {"not JSON", "RUN1 here", subject},
      {"an array", "[1]", subject},
      {"oversized", R"({"v":1,"pos":"RUN1","band":3,"mode":1})" + std::string(300, ' '), subject},
  };
  for (const Case& c : cases) {
    Presence p;
    std::string why;
    EXPECT_FALSE(DecodePresence(c.data, c.subject, "ALLJA", p, why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

// The text keeps a width of ten characters. Short counts are filled up with spaces; 123456 does
// not fit and is shown as 9999, which takes the place of the 'w' too.
TEST(ShareField, SaysUpPositionsAndWaiting) {
  EXPECT_EQ(ShareFieldText(true, 3, 0), "UP3p 0w   ");
  EXPECT_EQ(ShareFieldText(false, 16, 12), "DN16p 12w ");
  EXPECT_EQ(ShareFieldText(false, 16, 123456), "DN16p 9999");
  EXPECT_EQ(ShareFieldText(true, 1, 0).size(), static_cast<std::size_t>(kShareFieldWidth));
}

// What start-up checks before sharing runs; a URL's password is never in
// the reason.
TEST(ShareSettings, CheckedBeforeSharingRuns) {
  // One row per setting that can stop sharing, with the word the reason must contain, so that the
  // user learns which setting to correct. The last row expects the URL in the reason without its
  // user name and password.
  struct Case {
    const char *station, *urls, *name;
    bool valid;
    const char* reasonHas;
  } cases[] = {
      {"RUN1", "", "ALLJA", false, ""},  // no SHARE: not wanted, nothing to tell
      {"RUN1", "nats://127.0.0.1:4222", "ALLJA", true, ""},
      {"RUN1", "nats://a:4222, tls://b:4222", "ALLJA-2027", true, ""},
      {"", "nats://a:4222", "ALLJA", false, "STATION"},
      {"?", "nats://a:4222", "ALLJA", false, "STATION"},
      {"RUN1", "nats://a:4222", "", false, "SHARENAME"},
      {"RUN1", "nats://a:4222", "ALL.JA", false, "SHARENAME"},
      {"RUN1", "http://run1:s3cret@a:4222", "ALLJA", false, "http://a:4222"},
  };
  for (const Case& c : cases) {
    // Settings is shared by the whole program, so each case starts from the defaults and the last
    // call below leaves none of these values to later tests.
    ResetSettings();
    Settings.Station.Assign(c.station);
    Settings.ShareUrls.Assign(c.urls);
    Settings.ShareName.Assign(c.name);
    std::string why;
    EXPECT_EQ(ShareSettingsValid(why), c.valid) << c.urls << " " << c.station;
    EXPECT_NE(why.find(c.reasonHas), std::string::npos) << why;
    EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
  }
  ResetSettings();
}

}  // namespace
