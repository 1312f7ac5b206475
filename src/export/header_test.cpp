// The header tags as options and settings lines give them: the values each
// tag takes (upper-cased where Cabrillo has fixed words), the ones refused
// with the message the operator sees, the line limits, which given tag wins,
// and the defaults of the tags nobody gave.
#include "export/header.h"

#include <gtest/gtest.h>

namespace {

TEST(ExportHeader, ValuesEachTagTakesAndRefuses) {
  // Each row is one call of SetHeaderTag, with the text expected in the header or nullptr for a
  // refusal.
  struct Case {
    const char* tag;
    const char* value;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"CATEGORY-OPERATOR", "single-op", "SINGLE-OP"},
      {"CATEGORY-OPERATOR", "SINGLE", nullptr},
      {"CATEGORY-ASSISTED", " Non-Assisted ", "NON-ASSISTED"},
      {"CATEGORY-ASSISTED", "YES", nullptr},
      {"CATEGORY-BAND", "1.2g", "1.2G"},
      {"CATEGORY-BAND", "11M", nullptr},
      {"CATEGORY-MODE", "mixed", "MIXED"},
      {"CATEGORY-MODE", "PH", nullptr},
      {"CATEGORY-POWER", "qrp", "QRP"},
      {"CATEGORY-POWER", "100W", nullptr},
      {"CATEGORY-STATION", "portable", "PORTABLE"},
      {"CATEGORY-STATION", "HOME", nullptr},
      {"CATEGORY-TRANSMITTER", "one", "ONE"},
      {"CATEGORY-TRANSMITTER", "1", nullptr},
      {"OPERATORS", "ja1zzz,  jh1abc @JA1YYY", "JA1ZZZ JH1ABC @JA1YYY"},
      {"OPERATORS", "JA1 ZZZ!", nullptr},
      {"LOCATION", "dx", "DX"},
      {"LOCATION", "Tokyo city", nullptr},
      {"NAME", "Taro Yamada", "Taro Yamada"},
      {"NAME", "tab\there", nullptr},
      {"EMAIL", "ja1zzz@example.jp", "ja1zzz@example.jp"},
      {"EMAIL", "no at sign", nullptr},
      {"EMAIL", "a@b@c", nullptr},
      {"CLUB", "\xe6\x9d\xb1\xe4\xba\xac club", "\xe6\x9d\xb1\xe4\xba\xac club"},
      {"CLUB", "\x93\x8c", nullptr},  // not UTF-8
  };
  for (const Case& c : cases) {
    // A new header for every row, so that the search through the category fields below can find
    // only the value this row stored.
    CabrilloHeader h;
    std::string error;
    const bool ok = SetHeaderTag(c.tag, c.value, h, std::string("--x"), error);
    EXPECT_EQ(ok, c.stored != nullptr) << c.tag << " " << c.value << ": " << error;
    if (!ok) {
      // rfind with position 0 matches only at the very start, so the message has to begin with the
      // name the operator gave.
      EXPECT_EQ(error.rfind("--x", 0), 0u) << error;
      continue;
    }
    std::string got = std::string(c.tag) == "OPERATORS"  ? h.operators
                      : std::string(c.tag) == "LOCATION" ? h.location
                      : std::string(c.tag) == "NAME"     ? h.name
                      : std::string(c.tag) == "EMAIL"    ? h.email
                      : std::string(c.tag) == "CLUB"     ? h.club
                                                         : "";
    // The tags not named above are the categories. At most one of the seven fields is filled, so
    // the scan finds the stored value without a branch for each tag; if none was filled, got stays
    // empty and the comparison fails.
    if (got.empty()) {
      for (const std::string* f :
           {&h.categoryOperator, &h.categoryAssisted, &h.categoryBand, &h.categoryMode,
            &h.categoryPower, &h.categoryStation, &h.categoryTransmitter})
        if (!f->empty()) got = *f;
    }
    EXPECT_EQ(got, c.stored) << c.tag;
  }
  CabrilloHeader h;
  std::string error;
  // A tag outside the table is refused before its value is looked at.
  EXPECT_FALSE(SetHeaderTag("CATEGORY-COLOUR", "RED", h, "--category-colour", error));
  EXPECT_FALSE(IsHeaderTag("CLAIMED-SCORE"));  // the log's own, never given
  EXPECT_TRUE(IsHeaderTag("SOAPBOX"));
}

TEST(ExportHeader, LengthsAndLines) {
  CabrilloHeader h;
  std::string error;
  // 75 characters is the last length accepted and 76 the first refused. The letters are ASCII, so
  // bytes and characters are the same number here.
  EXPECT_TRUE(SetHeaderTag("NAME", std::string(75, 'n'), h, "NAME", error));
  EXPECT_FALSE(SetHeaderTag("NAME", std::string(76, 'n'), h, "NAME", error));
  EXPECT_NE(error.find("longer than 75"), std::string::npos) << error;
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(SetHeaderTag("ADDRESS", "line " + std::to_string(i), h, "ADDRESS", error));
  EXPECT_FALSE(SetHeaderTag("ADDRESS", "seventh", h, "ADDRESS", error));
  // The refused line must not have been added.
  EXPECT_EQ(h.address.size(), 6u);
  EXPECT_FALSE(SetHeaderTag("ADDRESS", std::string(46, 'a'), h, "ADDRESS", error));
  // SOAPBOX has no limit of lines, and equal lines are all kept.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(SetHeaderTag("SOAPBOX", "x", h, "SOAPBOX", error));
  EXPECT_EQ(h.soapbox.size(), 10u);
}

TEST(ExportHeader, GivenTagsWinAndDefaultsFillTheRest) {
  // file plays the settings file, the base of the merge, and given the options that win over it.
  CabrilloHeader file, given;
  std::string error;
  ASSERT_TRUE(SetHeaderTag("NAME", "From File", file, "NAME", error));
  ASSERT_TRUE(SetHeaderTag("ADDRESS", "file line 1", file, "ADDRESS", error));
  ASSERT_TRUE(SetHeaderTag("ADDRESS", "file line 2", file, "ADDRESS", error));
  ASSERT_TRUE(SetHeaderTag("CATEGORY-STATION", "MOBILE", file, "S", error));
  ASSERT_TRUE(SetHeaderTag("ADDRESS", "given line", given, "--address", error));
  ASSERT_TRUE(SetHeaderTag("CATEGORY-STATION", "PORTABLE", given, "--s", error));
  // CALLSIGN is not a tag SetHeaderTag takes, so the field is set directly. The merge has to carry
  // it over, or the default for OPERATORS below would have nothing to copy.
  given.callsign = "JA1ZZZ";
  MergeHeader(file, given);
  EXPECT_EQ(file.name, "From File");
  // The two lines of the file give way to the single given one; the lists are not joined.
  EXPECT_EQ(file.address, std::vector<std::string>{"given line"});
  EXPECT_EQ(file.categoryStation, "PORTABLE");
  // Defaults are filled in after the merge. Filled into given before it, they would count as given
  // values and replace what the file says.
  DefaultHeader(file);
  EXPECT_EQ(file.operators, "JA1ZZZ");
  EXPECT_EQ(file.categoryOperator, "SINGLE-OP");
  EXPECT_EQ(file.categoryAssisted, "NON-ASSISTED");
  EXPECT_EQ(file.categoryTransmitter, "ONE");
  // The default FIXED does not replace a station that was given.
  EXPECT_EQ(file.categoryStation, "PORTABLE");

  CabrilloHeader multi;
  // Two calls joined by a space are what makes the category MULTI-OP, with no callsign needed.
  ASSERT_TRUE(SetHeaderTag("OPERATORS", "JA1ZZZ JH1ABC", multi, "OPERATORS", error));
  DefaultHeader(multi);
  EXPECT_EQ(multi.categoryOperator, "MULTI-OP");
  EXPECT_EQ(multi.categoryStation, "FIXED");
}

}  // namespace
