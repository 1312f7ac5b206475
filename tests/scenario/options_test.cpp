// tavo's option table against the command-line reader and the manual
// page: every form the table lists is taken by the reader, and every one is
// in tavo(1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"

namespace {

std::string ManPage() {
  const char* src = std::getenv("TAVO_TEST_SOURCE");
  std::ifstream in(std::string(src ? src : ".") + "/docs/man/tavo.1");
  std::stringstream ss;
  ss << in.rdbuf();
  // roff writes a minus as \- and sets words in fonts: the plain text.
  std::string t = ss.str(), out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t.compare(i, 2, "\\-") == 0) {
      out += '-';
      ++i;
    } else if (t.compare(i, 3, "\\fI") == 0 || t.compare(i, 3, "\\fR") == 0 ||
               t.compare(i, 3, "\\fB") == 0 || t.compare(i, 3, "\\fP") == 0) {
      i += 2;
    } else {
      out += t[i];
    }
  }
  return out;
}

// The option forms of the table, each with the option letters the page
// sets in bold (.BI -Lnn → "-L" then "nn") and an argument that uses it.
struct Form {
  const char* letters;
  const char* example;
};
const std::map<std::string, std::vector<Form>> kForms = {
    {"name", {{"", "contest"}}},
    {"-B-, -B0", {{"-B-", "-B-"}, {"-B0", "-B0"}}},
    {"-Cn", {{"-C", "-C5"}}},
    {"-CL", {{"-CL", "-CL"}}},
    {"-Gname", {{"-G", "-Gfield"}}},
    {"-J", {{"-J", "-J"}}},
    {"-Lnn", {{"-L", "-L25"}}},
    {"-PC[mmdd]", {{"-PC", "-PC0315"}}},
    {"-RSnn", {{"-RS", "-RS96"}}},
    {"-Rx", {{"-R", "-RX"}}},
    {"-SBname", {{"-SB", "-SBnotes"}}},
    {"-SCname, -SPname", {{"-SC", "-SCcalls"}, {"-SP", "-SPcalls"}}},
    {"-Sn", {{"-S", "-S5"}}},
    {"-TI", {{"-TI", "-TI"}}},
};

// The letters as a word of a macro line (".BI -L nn") of the OPTIONS
// section.
bool InOptions(const std::string& page, const std::string& letters) {
  std::size_t from = page.find(".SH OPTIONS"), to = page.find(".SH FILES");
  std::istringstream lines(page.substr(from, to - from));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '.') continue;
    for (std::size_t at = line.find(letters); at != std::string::npos;
         at = line.find(letters, at + 1)) {
      char before = line[at - 1],
           after = at + letters.size() < line.size() ? line[at + letters.size()] : ' ';
      if ((before == ' ' || before == '"') && (after == ' ' || after == '"' || after == '['))
        return true;
    }
  }
  return false;
}

bool SameOptions(const CommandLineOptions& a, const CommandLineOptions& b) {
  return a.LogName.View() == b.LogName.View() && a.SettingsFile.View() == b.SettingsFile.View() &&
         a.DupeBeepOff == b.DupeBeepOff && a.FrameColour == b.FrameColour && a.Clock == b.Clock &&
         a.JMode == b.JMode && a.LoopTenths == b.LoopTenths && a.ManualDate == b.ManualDate &&
         a.BaudIndex == b.BaudIndex && a.KeyboardSend == b.KeyboardSend &&
         a.SubFile.View() == b.SubFile.View() && a.SpcFile.View() == b.SpcFile.View() &&
         a.Sync == b.Sync && a.TimePerQso == b.TimePerQso;
}

TEST(OptionsTest, EveryListedOptionIsTakenAndInTheManualPage) {
  std::string page = ManPage();
  ASSERT_NE(page.find(".SH OPTIONS"), std::string::npos);
  const CommandLineOptions none = ReadCommandLine({});
  ASSERT_EQ(TavoOptionCount, static_cast<int>(kForms.size()));
  for (int i = 0; i < TavoOptionCount; ++i) {
    auto it = kForms.find(TavoOptions[i].form);
    ASSERT_NE(it, kForms.end()) << TavoOptions[i].form << " has no example here";
    for (const Form& f : it->second) {
      EXPECT_FALSE(SameOptions(ReadCommandLine({f.example}), none))
          << f.example << " is not taken by the reader";
      // Upper or lower case, '-' or '/': the same option.
      std::string slash = std::string("/") + (f.example + (f.example[0] == '-' ? 1 : 0));
      if (f.example[0] == '-') {
        EXPECT_FALSE(SameOptions(ReadCommandLine({slash}), none)) << slash;
      }
      if (*f.letters) {
        EXPECT_TRUE(InOptions(page, f.letters)) << f.letters << " missing from tavo(1)";
      }
    }
  }
}

TEST(StartupNoticesTest, RowsAreWrappedAndWhatDoesNotFitIsCounted) {
  // A long line wraps at its last blank before the width; the prefix goes.
  std::string longLine = "tavo: " + std::string(70, 'a') + " " + std::string(20, 'b') + "\n";
  std::vector<std::string> rows = StartupNoticeRows(longLine + "tavo: short\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], std::string(70, 'a'));
  EXPECT_EQ(rows[1], std::string(20, 'b'));
  EXPECT_EQ(rows[2], "short");
  // Exactly as many lines as fit: all shown.
  std::string all;
  for (std::size_t i = 1; i <= kNoticeRows; ++i) all += "tavo: notice " + std::to_string(i) + "\n";
  rows = StartupNoticeRows(all);
  ASSERT_EQ(rows.size(), kNoticeRows);
  EXPECT_EQ(rows.back(), "notice 12");
  // Three more: eleven shown, the last row counts the four left out.
  for (std::size_t i = 13; i <= 15; ++i) all += "tavo: notice " + std::to_string(i) + "\n";
  rows = StartupNoticeRows(all);
  ASSERT_EQ(rows.size(), kNoticeRows);
  EXPECT_EQ(rows[kNoticeRows - 2], "notice 11");
  EXPECT_EQ(rows.back(), "... 4 more rows on standard error");
  for (const std::string& r : rows) EXPECT_LE(r.size(), kNoticeWidth);
  EXPECT_TRUE(StartupNoticeRows("").empty());
}

}  // namespace
