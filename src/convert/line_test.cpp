// The converter's line of one record, byte for byte, and its name handling.
#include "convert/line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/logfiles.h"

namespace {

// The CW contact on 14 MHz at 21:05 on 21 August with Q1ABC, 59, SY, a new
// multiplier, 1 point, no CQ mark, no memo.
QsoRecord Example() {
  // FieldCases changes this contact a little at a time and spells out the neighbouring columns
  // too, so a different default here breaks expectations all through the table.
  return Qso(Contact(2105, "Q1ABC", "SY")).NewMulti(1);
}

// LineOf indexes this vector with whatever MemoIndexFor allows, so its default count of 3 must not
// exceed the number of entries here.
const std::vector<MemoRecord> kMemos = {MemoRecord("FIRST"), MemoRecord("\x93\x8c\x8b\x9e QRP"),
                                        MemoRecord("THIRD")};

std::string LineOf(const QsoRecord& r, std::string_view sent, long memoCount = 3) {
  // As in ConvertLog, an index of -1 becomes a null memo and the line ends after the points or the
  // CQ mark; memoNo 2 picks kMemos[1].
  long m = MemoIndexFor(r, memoCount);
  std::string out;
  AppendRecordLine(out, r, sent, m >= 0 ? &kMemos[m] : nullptr);
  return out;
}

TEST(RecordLine, WorkedExampleByteForByte) {
  // One literal per column group, in the order AppendRecordLine appends them. The second "599" is
  // the report 59 followed by the '9' that CW adds, and SY comes twice because newMulti repeats
  // the exchange, right-aligned in six columns.
  const std::string want = std::string("  8") + "  21" + " " + "2105" + " " + "Q1ABC     " + " " +
                           "599" + "KN       " + " " + "599" + "SY       " + " " + "    SY" + "  " +
                           "  14" + "  " + "CW " + " " + "1 " + " " + "\r\n";
  // 71 columns plus CR LF; this checks the expectation itself, before the output is compared with
  // it.
  EXPECT_EQ(want.size(), 71u + 2);
  EXPECT_EQ(LineOf(Example(), "KN"), want);
  EXPECT_EQ(LineOf(Example(), "KN"),
            "  8  21 2105 Q1ABC      599KN        599SY            SY    14  CW  1  \r\n");
}

// One edit to the Example contact and the slice of the line it must produce. The slices mostly
// take in neighbouring blanks or fields, so a column that shifts fails as well as a wrong value.
struct FieldCase {
  const char* what;
  std::function<void(QsoRecord&)> edit;
  const char* sent;
  int pos;                 // 1-based start of `want`; 0: the line ends with `want`
  std::string want;        // the CR LF is part of the line's end
  // False where a value outgrows its column and pushes the rest right: report 255 prints three
  // digits, a 9-byte exchange overflows the six multiplier columns by three, and a 10-byte sent
  // code overflows its nine by one.
  bool fixedWidth = true;  // the line ends after position 71 (+ " #CQ")
};

void Time(QsoRecord& r, int t) {
  r.time = static_cast<int16_t>(t);
}

std::vector<FieldCase> FieldCases() {
  // Points print as the single byte points + 48, modulo 256: 10 gives 58, ':'; 250 gives 298 - 256
  // = 42, '*'; 210 gives 2 and 79 gives 127, both control bytes and so '?'. In the other modes a
  // blank before the report stands in for the '9' CW puts after it, so the exchange starts at
  // column 41 either way.
  std::vector<FieldCase> c = {
      {"time 5", [](QsoRecord& r) { Time(r, 5); }, "KN", 8, " 0005 "},
      {"time 905", [](QsoRecord& r) { Time(r, 905); }, "KN", 8, " 0905 "},
      {"time 2359", [](QsoRecord& r) { Time(r, 2359); }, "KN", 8, " 2359 "},
      {"time 0", [](QsoRecord& r) { Time(r, 0); }, "KN", 8, " 0000 "},
      {"time 59", [](QsoRecord& r) { Time(r, 59); }, "KN", 8, " 0059 "},
      {"month and day", [](QsoRecord& r) { r.month = 12, r.day = 3; }, "KN", 1, " 12   3 "},
      {"10-character call", [](QsoRecord& r) { SetCall(r, "JA1ABC/QRP"); }, "KN", 13,
       " JA1ABC/QRP 599"},
      {"report 8 CW", [](QsoRecord& r) { r.rst = 8; }, "KN", 25, "599KN        599SY"},
      {"report 8 SSB", [](QsoRecord& r) { r.rst = 8, r.mode = 0; }, "KN", 25, " 59KN         59SY"},
      {"report 57 CW", [](QsoRecord& r) { r.rst = 57; }, "KN", 37, " 579SY"},
      {"report 57 SSB", [](QsoRecord& r) { r.rst = 57, r.mode = 0; }, "KN", 37, "  57SY"},
      {"report 57 FM", [](QsoRecord& r) { r.rst = 57, r.mode = 2; }, "KN", 25,
       " 59KN         57SY"},
      {"report 0 reads as 51", [](QsoRecord& r) { r.rst = 0; }, "KN", 38, "519"},
      {"report 255 CW", [](QsoRecord& r) { r.rst = 255; }, "KN", 38, "2559SY", false},
      {"mode SSB", [](QsoRecord& r) { r.mode = 0; }, "KN", 63, "  SSB "},
      {"mode CW", [](QsoRecord& r) { r.mode = 1; }, "KN", 63, "  CW  "},
      {"mode FM", [](QsoRecord& r) { r.mode = 2; }, "KN", 63, "  FM  "},
      {"mode AM", [](QsoRecord& r) { r.mode = 3; }, "KN", 63, "  AM  "},
      {"mode 4", [](QsoRecord& r) { r.mode = 4; }, "KN", 63, "      1"},
      {"mode 255", [](QsoRecord& r) { r.mode = 255; }, "KN", 63, "      1"},
      {"no new multiplier", [](QsoRecord& r) { r.newMulti = 0; }, "KN", 50, "         "},
      {"new multiplier", [](QsoRecord& r) { r.newMulti = 1; }, "KN", 50, "     SY  "},
      {"new multiplier flag 2", [](QsoRecord& r) { r.newMulti = 2; }, "KN", 50, "     SY  "},
      {"multiplier cut at the first space", [](QsoRecord& r) { SetRcvd(r, "AB CD"); }, "KN", 41,
       "AB CD         AB  "},
      {"9-byte exchange", [](QsoRecord& r) { SetRcvd(r, "ABCDEFGHI"); }, "KN", 41,
       "ABCDEFGHI ABCDEFGHI  ", false},
      {"empty exchange", [](QsoRecord& r) { SetRcvd(r, ""); }, "KN", 41,
       "          "
       "      "
       "    14"},
      {"points 5", [](QsoRecord& r) { r.points = 5; }, "KN", 68, " 5  \r\n"},
      {"points 0", [](QsoRecord& r) { r.points = 0; }, "KN", 68, " 0  \r\n"},
      {"points 10", [](QsoRecord& r) { r.points = 10; }, "KN", 68, " :  \r\n"},
      {"points 250", [](QsoRecord& r) { r.points = 250; }, "KN", 68, " *  \r\n"},
      {"points 210 (a control byte)", [](QsoRecord& r) { r.points = 210; }, "KN", 68, " ?  \r\n"},
      {"points 79 (DEL)", [](QsoRecord& r) { r.points = 79; }, "KN", 68, " ?  \r\n"},
      {"cq without memo", [](QsoRecord& r) { r.cq = 1; }, "KN", 0, "1   #CQ\r\n"},
      {"cq with memo", [](QsoRecord& r) { r.cq = 1, r.memoNo = 2; }, "KN", 0,
       "1   #CQ \x93\x8c\x8b\x9e QRP\r\n"},
      {"memo number 0", [](QsoRecord& r) { r.memoNo = 0; }, "KN", 0, "1  \r\n"},
      {"first memo", [](QsoRecord& r) { r.memoNo = 1; }, "KN", 0, "1   FIRST\r\n"},
      {"last memo", [](QsoRecord& r) { r.memoNo = 3; }, "KN", 0, "1   THIRD\r\n"},
      {"memo beyond the count", [](QsoRecord& r) { r.memoNo = 4; }, "KN", 0, "1  \r\n"},
      {"memo 65535", [](QsoRecord& r) { r.memoNo = 65535; }, "KN", 0, "1  \r\n"},
      {"empty sent code", [](QsoRecord&) {}, "", 25, "599          599SY"},
      {"lower-case sent code", [](QsoRecord&) {}, "kn", 25, "599kn        599SY"},
      {"9-character sent code", [](QsoRecord&) {}, "ABCDEFGHI", 25, "599ABCDEFGHI 599SY"},
      {"10-character sent code", [](QsoRecord&) {}, "ABCDEFGHIJ", 25, "599ABCDEFGHIJ 599SY", false},
  };
  // Indexed by the band number and already padded to the four columns of the MHz field, which are
  // 59 to 62.
  const char* cols[] = {" 1.9", " 3.5", "   7", "  14", "  21", "  28",
                        "  50", " 144", " 430", "1200", "2400", "5600"};
  // b is captured by value because the edits run after this loop has ended. Keeping cols[b] as the
  // case's name is fine after the return, since it points at a string literal and not into the
  // local array.
  for (int b = 0; b < 12; ++b)
    c.push_back({cols[b], [b](QsoRecord& r) { r.band = static_cast<uint8_t>(b); }, "KN", 57,
                 std::string("  ") + cols[b] + "  CW"});
  // Bands 12, 13 and 15 lie behind the twelve above but still get a text from the table.
  c.push_back({"band 12", [](QsoRecord& r) { r.band = 12; }, "KN", 57, "   10G  CW"});
  c.push_back({"band 13", [](QsoRecord& r) { r.band = 13; }, "KN", 57, "    10  CW"});
  c.push_back({"band 15", [](QsoRecord& r) { r.band = 15; }, "KN", 57, "    24  CW"});
  // From band 16 on the name is empty, so the four MHz columns stay blank between their two-blank
  // separators: eight blanks before CW.
  c.push_back({"band 16", [](QsoRecord& r) { r.band = 16; }, "KN", 57, "        CW"});
  c.push_back({"band 255", [](QsoRecord& r) { r.band = 255; }, "KN", 57, "        CW"});
  return c;
}

TEST(RecordLine, EveryFieldAtItsPositions) {
  for (const FieldCase& c : FieldCases()) {
    // A fresh copy for each case, so that edits do not pile up.
    QsoRecord r = Example();
    c.edit(r);
    std::string line = LineOf(r, c.sent);
    // Stops the test here if the line is too short, since size() - 2 would wrap around and substr
    // would throw.
    ASSERT_GE(line.size(), 2u) << c.what;
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n") << c.what;
    // Cases with position 0 are compared from the end, because the CQ mark and the memo follow the
    // fixed columns and vary in length.
    if (c.pos == 0) {
      ASSERT_GE(line.size(), c.want.size()) << c.what;
      EXPECT_EQ(line.substr(line.size() - c.want.size()), c.want) << c.what << ": " << line;
    } else {
      EXPECT_EQ(line.substr(c.pos - 1, c.want.size()), c.want) << c.what << ": " << line;
    }
    // A memo has no fixed width, so its line is left out of the length check. Numbers 4 and 65535
    // lie beyond the count of 3, give -1, and must therefore still produce a line of normal width.
    const bool memo = MemoIndexFor(r, 3) >= 0;
    if (c.fixedWidth && !memo) {
      // The CQ mark " #CQ" adds four bytes: 71 + 4 + 2 = 77.
      EXPECT_EQ(line.size(), 71u + (r.cq ? 4 : 0) + 2) << c.what;
    }
    // Leaves out the closing CR LF, the only control bytes allowed. The cast to uint8_t matters:
    // where char is signed, a Shift-JIS byte such as 0x93 would be negative and fail the
    // comparison.
    for (std::size_t i = 0; i + 2 < line.size(); ++i) {
      EXPECT_GE(uint8_t(line[i]), 0x20) << c.what << " byte " << i;
      EXPECT_NE(uint8_t(line[i]), 0x7F) << c.what << " byte " << i;
    }
  }
}

// Only a damaged or foreign file has control bytes in a call, an exchange
// or a memo: each becomes '?', so that the line stays one line of its width
// and no escape sequence reaches the submission file. Shift-JIS is kept.
TEST(RecordLine, ControlBytesOfADamagedRecordBecomeQuestionMarks) {
  QsoRecord r = Example();
  // Exactly the ten bytes of the field, copied raw so that the control bytes are in the record
  // whatever SetCall does with its text.
  std::memcpy(r.call, "AB\r\nCD\x1b[2J", kCallSize);
  std::memcpy(r.rcvd, "S\x07Y\x7f     ", kRcvdSize);
  r.memoNo = 1;
  const MemoRecord memo("\x1b]0;x\x07\x93\x8c\tQRP");
  std::string line;
  AppendRecordLine(line, r, "KN", &memo);
  // Each control byte is replaced one for one, so the columns stay where they were. The exchange
  // is printed twice, in its own field and as the multiplier, and both must be cleaned.
  EXPECT_EQ(line,
            "  8  21 2105 AB??CD?[2J 599KN        599S?Y?        S?Y?    14  CW  1   "
            "?]0;x?\x93\x8c?QRP\r\n");
}

// A Shift-JIS lead byte whose trail byte is missing (the last byte of a
// field, or one before a blank or a control byte) becomes '?'; whole pairs
// stay, wherever they are.
TEST(RecordLine, LoneLeadBytesBecomeQuestionMarks) {
  QsoRecord r = Example();
  // The lead byte is the field's last, so the blank that follows it in the line must not be taken
  // as its trail byte.
  std::memcpy(r.call, "JA1ABC   \x9b", kCallSize);
  std::memcpy(r.rcvd, "S\x93\x8cY\x9b \x81\x07 ", kRcvdSize);
  // Leaves the multiplier columns blank, so the exchange appears once.
  r.newMulti = 0;
  r.memoNo = 1;
  const MemoRecord memo("\x93\x8c\x89\x20QRP\xe0");
  std::string line;
  // The sent code passes through the same replacement, and its padding to nine columns is counted
  // on the bytes written: "KN?" and six blanks.
  AppendRecordLine(line, r, "KN\x9b", &memo);
  EXPECT_EQ(line,
            "  8  21 2105 JA1ABC   ? 599KN?       599S\x93\x8cY? ??            14  CW  1   "
            "\x93\x8c? QRP?\r\n");
}

TEST(RecordLine, MemoNeedsAMemoFile) {
  QsoRecord r = Example();
  r.memoNo = 1;
  // A count of 0 is what a log without a memo file has; any memoNo is then beyond it.
  EXPECT_EQ(MemoIndexFor(r, 0), -1);
  EXPECT_EQ(MemoIndexFor(r, 1), 0);
  // Offset 69 is just after the points digit, so nothing but the two blanks and the line end may
  // follow.
  EXPECT_EQ(LineOf(r, "KN", 0).substr(69), "  \r\n");
}

TEST(CommandLine, LogNameIsTheLastArgumentWithoutDash) {
  // The name expected after both ScanLogName and StripExtension. The extension loses at most four
  // bytes including its dot, so CONTEST.BINARY keeps "ARY", and a dot in the directory part, as in
  // logs.d, is not taken for one. A dash anywhere rules an argument out, not just in front.
  struct Case {
    std::vector<const char*> args;
    const char* name;
  } cases[] = {
      {{"suvexqt", "CONTEST.BIN", "-x"}, "CONTEST"},
      {{"suvexqt", "-x", "CONTEST"}, "CONTEST"},
      {{"suvexqt", "LOG.B"}, "LOG"},
      {{"suvexqt", "A", "B.TXT"}, "B"},
      {{"suvexqt", "a-b", "/x"}, "/x"},
      {{"suvexqt", "--"}, ""},
      {{"suvexqt"}, ""},
      {{"suvexqt", "CONTEST.BINARY"}, "CONTESTARY"},
      {{"suvexqt", "./logs.d/FD2024.BIN"}, "./logs.d/FD2024"},
      {{"suvexqt", "PLAIN"}, "PLAIN"},
  };
  for (const Case& c : cases) {
    ShortString name = ScanLogName(int(c.args.size()), c.args.data());
    StripExtension(name);
    // args.back() is valid for all cases, as even the one without arguments holds the program
    // name.
    EXPECT_EQ(name.View(), c.name) << c.args.back();
  }
}

TEST(CommandLine, SentCodeKeepsTenBytesAndWholeCharacters) {
  EXPECT_EQ(SentCodeOf("kn").View(), "kn");
  EXPECT_EQ(SentCodeOf("").View(), "");
  EXPECT_EQ(SentCodeOf("ABCDEFGHIJKL").View(), "ABCDEFGHIJ");
  // A double-byte character that would be cut after byte 10 is left out.
  EXPECT_EQ(SentCodeOf("ABCDEFGHI\x93\x8c").View(), "ABCDEFGHI");
  // Here the pair fills bytes 9 and 10 exactly, 8 + 2 = 10, and is kept.
  EXPECT_EQ(SentCodeOf("ABCDEFGH\x93\x8c").View(), "ABCDEFGH\x93\x8c");
}

}  // namespace
