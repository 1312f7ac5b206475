// The Shift-JIS tables: every two-byte code the decoder knows converts back
// to a code of the same character, the canonical (lowest) one where CP932
// has several, and the texts of the screens keep their bytes.
#include "platform/sjis.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

std::string Hex(const std::string& s) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

TEST(SjisTables, EveryPairRoundTripsToItsLowestCode) {
  std::map<uint32_t, int> lowest;  // character -> first pair in code order
  int pairs = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      uint32_t cp = SjisPairToUnicode(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      if (cp == 0) continue;
      ++pairs;
      lowest.emplace(cp, lead << 8 | trail);
    }
  }
  // The JIS rows alone hold some 7,000 characters; an empty or cut table
  // would fail every Japanese text of the program.
  ASSERT_GT(pairs, 7000);
  for (const auto& [cp, code] : lowest) {
    uint8_t b[2] = {0, 0};
    ASSERT_EQ(UnicodeToSjis(cp, b), 2) << std::hex << cp;
    EXPECT_EQ(b[0] << 8 | b[1], code) << std::hex << cp;
  }
}

TEST(SjisTables, KnownTexts) {
  struct Case {
    const char* utf8;
    const char* sjis;
    bool back;  // the bytes decode to the same text
  } cases[] = {
      {"テスト", "83 65 83 58 83 67", true},
      {"東京", "93 8C 8B 9E", true},
      {"データを追加します", "83 66 81 5B 83 5E 82 F0 92 C7 89 C1 82 B5 82 DC 82 B7", true},
      {"ｱｲ", "B1 B2", true},                  // half-width kana are one byte
      {"∵", "81 E6", true},                   // also at 879A and FA5B: the JIS row wins
      {"ⅰ", "EE EF", true},                   // also at FA40
      {"①", "87 40", true},                   // only in the NEC row
      {"¥", "5C", false},                     // the yen sign is the backslash byte
      {"A\xF0\x9F\x98\x80", "41 3F", false},  // no Shift-JIS code: '?'
  };
  for (const Case& c : cases) {
    std::string sjis = Utf8ToSjis(c.utf8);
    EXPECT_EQ(Hex(sjis), c.sjis) << c.utf8;
    if (c.back) {
      EXPECT_EQ(SjisToUtf8(sjis), c.utf8);
    }
  }
}

}  // namespace
