// The built-in code table and the "tavo.cod" reader.
#include "keyer/codetable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

std::vector<uint8_t> Row(uint8_t c) {
  return std::vector<uint8_t>(CodeTable[c], CodeTable[c] + kCodesPerRow);
}
std::vector<uint8_t> Padded(std::vector<uint8_t> codes) {
  codes.resize(16, 0xFF);  // the end code fills the row
  return codes;
}

// The row of an ordinary character, read back as dots and dashes; "" when
// the row is not laid out as one.
std::string Pattern(uint8_t c) {
  std::string p;
  const uint8_t* r = CodeTable[c];
  // Marks sit at even indexes, gaps at odd ones. Seven elements are the limit: the last has its
  // mark at 12, its gap at 13 and NextSlot at 14, while an eighth would need index 16, past the
  // row.
  for (int i = 0; i < 7; ++i) {
    if (r[2 * i] != DitMark && r[2 * i] != DahMark) return "";
    p += r[2 * i] == DitMark ? '.' : '-';
    // For 'A' (1, 0, 3, 2, 9) the second pass finds the char gap at index 3 and NextSlot at 4,
    // giving ".-".
    if (r[2 * i + 1] == CharGap) return r[2 * i + 2] == NextSlot ? p : "";
    if (r[2 * i + 1] != ElementGap) return "";
  }
  return "";
}

class CodeTableTest : public ::testing::Test {
 protected:
  // CodeTable is global and some tests patch it, so each test starts from the built-in rows again.
  void SetUp() override { BuildCodeTable(); }
};

TEST_F(CodeTableTest, OrdinaryRowsFollowTheLayout) {
  EXPECT_EQ(Row('A'), Padded({1, 0, 3, 2, 9}));
  // Seven elements, the longest pattern a row holds: 15 codes and a single 0xFF.
  EXPECT_EQ(Row('~'), Padded({3, 0, 1, 0, 1, 0, 1, 0, 3, 0, 1, 0, 3, 2, 9}));
  const struct {
    char c;
    const char* pattern;
  } rows[] = {{'Q', "--.-"},   {'Y', "-.--"},   {'0', "-----"}, {'9', "----."}, {',', ".-.-.-"},
              {'.', ".-.-.-"}, {'?', "..--.."}, {'a', ".-.-."}, {'k', "-.--."}, {'s', "...-.-"}};
  for (const auto& r : rows) EXPECT_EQ(Pattern(r.c), r.pattern) << r.c;
  // Only the layout is checked here; a wrong but well-formed letter would pass.
  for (int c = 'A'; c <= 'Z'; ++c) EXPECT_NE(Pattern(static_cast<uint8_t>(c)), "") << char(c);
  for (int c = '0'; c <= '9'; ++c) EXPECT_EQ(Pattern(static_cast<uint8_t>(c)).size(), 5u);
}

TEST_F(CodeTableTest, ControlRowsCarryTheEngineCodes) {
  // The element codes as bytes: 00 element gap, 01 dit, 02 character gap,
  // 03 dah, 04/05 aux on/off, 09 next slot, 10/1F PTT on/off, 55 PTT delay,
  // B0 voice start, B1 short wait, B2 voice wait, BB hold, C1 loop repeat,
  // CC CQ repeat, D1 voice loop wait, DD loop wait, EE call skip, FF end.
  EXPECT_EQ(Row('p'), Padded({0x01, 0x00, 0x09}));
  EXPECT_EQ(Row('q'), Padded({0x03, 0x00, 0x09}));
  EXPECT_EQ(Row(' '), Padded({0x00, 0x02, 0x09}));
  EXPECT_EQ(Row('_'), Padded({0x00, 0x09}));
  EXPECT_EQ(Row('('), Padded({0x10, 0x55, 0x09}));
  EXPECT_EQ(Row(')'), Padded({0x1F, 0x09}));
  EXPECT_EQ(Row('@'), Padded({0xDD, 0xCC}));
  EXPECT_EQ(Row('<'), Padded({0xB0, 0xB1, 0xB2, 0xDD, 0xC1}));
  EXPECT_EQ(Row(']'), Padded({0x04, 0x05, 0x09}));
  EXPECT_EQ(Row('|'), Padded({0xD1, 0xC1}));
  EXPECT_EQ(Row('#'), Padded({0xBB}));
  EXPECT_EQ(Row('%'), std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(Row('{'), std::vector<uint8_t>(16, 0x14));
}

TEST_F(CodeTableTest, EverythingElseHasNoPattern) {
  for (uint8_t c : {'b', 'z', '$', '>', '!', '\t', '\0', '\xA5', '\xFF'}) {
    EXPECT_FALSE(HasPattern(c)) << int(c);
    EXPECT_EQ(Row(c), std::vector<uint8_t>(16, EndCode));
  }
  EXPECT_TRUE(HasPattern('E'));
}

TEST_F(CodeTableTest, PatternFileLines) {
  const std::string dit = "\xA5";
  const struct {
    std::string line;
    uint8_t c;
    std::string pattern;  // Pattern(c) afterwards; "" = row not ordinary
    int changed;
  } rows[] = {
      {"Q\t--" + dit + "-", 'Q', "--.-", 1},                    // the built-in Q again
      {"Q--" + dit + "-", 'Q', "--.-", 0},                      // no tab: nothing
      {"E\t-;" + dit + dit, 'E', "-", 1},                       // comment cut off
      {"E ;\t--", 'E', ".", 0},                                 // tab only in the comment
      {"E\t", 'E', ".", 0},                                     // nothing after the tab
      {"E\t--------", 'E', ".", 0},                             // eight elements do not fit
      {"E\t-------", 'E', "-------", 1},                        // seven do
      {"Q\t--" + dit + "-  ;dah dah dit dah", 'Q', "--.-", 1},  // blanks behind the pattern
      {"E\t-" + dit + "\r", 'E', "-.", 1},                      // a DOS line end
      {"E\t-\xEF\xBD\xA5", 'E', "-.", 1},                       // the dot as UTF-8
      {"\xB1\t" + dit + "-", 0xB1, ".-", 1},                    // half-width katakana A
      {"b\t-" + dit + dit + dit, 'b', "-...", 1},               // a lower-case letter
  };
  for (const auto& r : rows) {
    // Rebuilt for each case, so an earlier line's change cannot show up in a later result.
    BuildCodeTable();
    SCOPED_TRACE(r.line);
    // The count is of rows written, not of rows that differ: the first case stores Q's built-in
    // pattern and still counts 1.
    EXPECT_EQ(ApplyCodeFileText(r.line), r.changed);
    EXPECT_EQ(Pattern(r.c), r.pattern);
  }
}

TEST_F(CodeTableTest, OtherPatternCharactersKeepWhatThePositionsHeld) {
  ApplyCodeFileText("E\tx-");
  // E was dit, char gap, NextSlot: 'x' leaves positions 1 and 2 alone.
  EXPECT_EQ(Row('E'), Padded({DitMark, CharGap, DahMark, CharGap, NextSlot}));
  ApplyCodeFileText("5\t-");
  // The dah takes indexes 0 to 2 (3, 2, 9); index 3 still holds the gap of the old five dits.
  EXPECT_EQ(Row('5')[3], ElementGap) << "positions behind are not cleared";
  EXPECT_EQ(Pattern('5'), "-");
}

TEST_F(CodeTableTest, SeveralLinesAndLastWins) {
  // A counts twice, once per line, and the comment line not at all.
  EXPECT_EQ(ApplyCodeFileText("; patterns\nA\t--\r\nB\t" + std::string("\xA5") + "\nA\t-\n"), 3);
  EXPECT_EQ(Pattern('A'), "-");
  EXPECT_EQ(Pattern('B'), ".");
}

TEST_F(CodeTableTest, FileIsFoundIgnoringCaseAndMissingIsNoError) {
  TempDir tmp("tavocod");
  // Without a directory the paths below would point at the file system's root.
  ASSERT_FALSE(tmp.path.empty());
  const std::string& dir = tmp.path;
  EXPECT_FALSE(ReadCodeFile((dir + "/tavo.cod").c_str()));
  EXPECT_EQ(Pattern('E'), ".");
  {
    // The inner scope closes the stream, so the text is on disk before it is read.
    std::ofstream f(dir + "/TAVO.COD", std::ios::binary);
    f << "E\t--\r\n" << std::string(300, 'x') << "\t-\r\n";
  }
  EXPECT_TRUE(ReadCodeFile((dir + "/tavo.cod").c_str()));
  EXPECT_EQ(Pattern('E'), "--");
  EXPECT_EQ(Pattern('x'), "") << "a line cut at 255 bytes loses its tab";
}

}  // namespace
