// The key table against the key map of docs/KEYS.md: every key the map
// lists for the entry line has its row, in the fields the map gives, and
// every registered row is in the map. Keys of subsystems that are not built
// yet are listed here until their rows arrive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "app/startup.h"
#include "screen/keys.h"
#include "screen/keytable.h"

namespace {

// (code in its keypad form, field, shifted)
using Entry = std::tuple<uint16_t, uint8_t, bool>;

std::string KeyMap() {
  const char* src = std::getenv("TAVO_TEST_SOURCE");
  std::ifstream in(std::string(src ? src : ".") + "/docs/KEYS.md");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The rows of the tables under "## Entry line", up to the next chapter.
std::set<Entry> MapEntries() {
  std::string map = KeyMap();
  std::size_t from = map.find("\n## Entry line");
  std::size_t to = map.find("\n## ", from + 1);
  EXPECT_NE(from, std::string::npos);
  std::istringstream lines(map.substr(from, to - from));
  std::set<Entry> out;
  const std::regex code("`([0-9A-F]{4})`(?:–`([0-9A-F]{4})`)?");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    std::size_t c1 = line.find('|', 1), c2 = line.find('|', c1 + 1), c3 = line.find('|', c2 + 1);
    std::string codes = line.substr(1, c1 - 1), fields = line.substr(c2 + 1, c3 - c2 - 1);
    bool shifted = codes.find("+ Shift") != std::string::npos;
    for (auto m = std::sregex_iterator(codes.begin(), codes.end(), code);
         m != std::sregex_iterator(); ++m) {
      unsigned first = std::stoul((*m)[1], nullptr, 16);
      unsigned last = (*m)[2].matched ? std::stoul((*m)[2], nullptr, 16) : first;
      for (unsigned k = first; k <= last; k += 0x100) {
        uint16_t key = SameKey(static_cast<uint16_t>(k));
        if (fields.find('C') != std::string::npos) out.insert({key, kInCall, shifted});
        if (fields.find('N') != std::string::npos) out.insert({key, kInNumber, shifted});
      }
    }
  }
  return out;
}

// Keys whose subsystems have not landed yet: the map already lists them.
const std::set<uint16_t> kNotYetBuilt = {};

class KeyMapTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterAllKeys(); }
};

TEST_F(KeyMapTest, EveryKeyOfTheMapHasItsRow) {
  std::set<Entry> map = MapEntries();
  ASSERT_GT(map.size(), 100u);
  for (const auto& [key, field, shifted] : map) {
    if (kNotYetBuilt.count(key)) continue;
    EXPECT_NE(FindKey(key, field, shifted), nullptr)
        << std::hex << key << (field == kInCall ? " C" : " N") << (shifted ? " Shift" : "");
  }
}

TEST_F(KeyMapTest, EveryRowIsInTheMap) {
  std::set<Entry> map = MapEntries();
  for (std::size_t i = 0; i < KeyRowCount(); ++i) {
    const KeyRow& row = KeyRowAt(i);
    int n = row.count > 1 ? row.count : 1;
    std::set<uint16_t> codes;
    for (int j = 0; j < n; ++j) codes.insert(SameKey(static_cast<uint16_t>(row.code + j * 0x100)));
    if (row.alt) codes.insert(SameKey(row.alt));
    for (uint16_t k : codes) {
      for (uint8_t field : {kInCall, kInNumber}) {
        if (!(row.fields & field)) continue;
        EXPECT_TRUE(map.count({k, field, row.shift == kShifted}))
            << row.name << " " << std::hex << k << (field == kInCall ? " C" : " N");
      }
    }
  }
}

TEST_F(KeyMapTest, NoKeyIsClaimedTwiceInOneFieldAndShift) {
  for (std::size_t i = 0; i < KeyRowCount(); ++i) {
    for (std::size_t j = i + 1; j < KeyRowCount(); ++j) {
      const KeyRow &a = KeyRowAt(i), &b = KeyRowAt(j);
      if (!(a.fields & b.fields)) continue;
      if (a.shift != kAnyShift && b.shift != kAnyShift && a.shift != b.shift) continue;
      int n = a.count > 1 ? a.count : 1;
      for (int k = 0; k < n; ++k)
        EXPECT_FALSE(RowHasCode(b, static_cast<uint16_t>(a.code + k * 0x100)))
            << a.name << " and " << b.name;
      if (a.alt) {
        EXPECT_FALSE(RowHasCode(b, a.alt)) << a.name << " and " << b.name;
      }
    }
  }
}

}  // namespace
