// Number and text conversions.
#include "base/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Pins the conversions and ShortStr edits at their edges: the limits of the number types,
// malformed numbers, empty results and strings at full capacity. Each test builds its own values,
// so they can run in any order.
TEST(TextTest, NumbersToText) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-32768), "-32768");
  EXPECT_EQ(IntToText(1205), "1205");
  EXPECT_EQ(ByteToText(255), "255");
  EXPECT_EQ(OnOffText(true), "On");
  EXPECT_EQ(OnOffText(false), "Off");
}

// The digit is cut, not rounded: 13.25 gives "13.2". 1234.5 loses its fourth integer digit but
// keeps its fraction.
TEST(TextTest, RealToText) {
  struct {
    double r;
    const char* text;
  } cases[] = {{3.5, "3.5"}, {13.25, "13.2"}, {2.0, "2.0"}, {1234.5, "123.5"},
               {0.3, "0.3"}, {0.7, "0.7"},    {2.1, "2.1"}};
  for (auto& c : cases) EXPECT_EQ(RealToText(c.r), c.text) << c.r;
}

// A blank is skipped only in front, so "42 " gives 0 just as "12a" does.
TEST(TextTest, TextToInt) {
  struct {
    const char* s;
    int v;
  } cases[] = {{"12a", 0},       {"", 0},      {"  42", 42},       {"-7", -7}, {"42 ", 0},
               {"32767", 32767}, {"40000", 0}, {"-32768", -32768}, {"  ", 0},  {"+5", 5}};
  for (auto& c : cases) EXPECT_EQ(TextToInt(c.s), c.v) << c.s;
}

TEST(TextTest, SplitFirstWord) {
  ShortString head, tail;
  SplitFirstWord("BAUD   1200", head, tail);
  EXPECT_EQ(head, "BAUD");
  EXPECT_EQ(tail, "1200");
  SplitFirstWord("CWPORT", head, tail);
  EXPECT_EQ(head, "CWPORT");
  EXPECT_EQ(tail, "");
  // Only the separator run is dropped; blanks at the end stay in the tail.
  SplitFirstWord("F1_A\tCQ TEST  ", head, tail);
  EXPECT_EQ(head, "F1_A");
  EXPECT_EQ(tail, "CQ TEST  ");
}

TEST(TextTest, ReplaceUpperRepeat) {
  ShortString s("CQ $M $M");
  ReplaceAll('$', "$", s);
  EXPECT_EQ(s, "CQ $M $M");
  ReplaceAll('#', "AB", s);
  EXPECT_EQ(s, "CQ $M $M");
  ShortString t("A#B#");
  ReplaceAll('#', "xy", t);
  EXPECT_EQ(t, "AxyBxy");
  EXPECT_EQ(UpperText("ab\x82\xa0z"), "AB\x82\xa0Z");
  EXPECT_EQ(RepeatChar('-', 3), "---");
  EXPECT_EQ(RepeatChar('-', 0), "");
}

TEST(TextTest, ShortStringCutsAtItsCapacity) {
  ShortStr<5> s("abcdefg");
  EXPECT_EQ(s, "abcde");
  s.Insert(1, 'X');  // full: the last byte goes
  EXPECT_EQ(s, "Xabcd");
  // Four bytes remain from position 2, so the count of 10 is reduced to 4.
  s.Delete(2, 10);
  EXPECT_EQ(s, "X");
  s.Delete(5);  // out of range: nothing
  EXPECT_EQ(s, "X");
  // The cut comes before the length is narrowed to its byte; otherwise 300 would wrap to 44.
  ShortString big(std::string(300, 'q'));
  EXPECT_EQ(big.Length(), 255u);
}

}  // namespace
