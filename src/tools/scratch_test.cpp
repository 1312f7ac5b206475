// The scratch sheet: the note layout from typed lines, and the dialog's
// new note, full sheet, copy into the contact, wrap-around and Esc.
#include "tools/scratch.h"

#include <cstring>
#include <string>

#include "log/entry.h"
#include "platform/console.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "support/cells.h"
#include "support/logger.h"
#include "tools/tools_testutil.h"

namespace {

// Checks the formatter directly and the dialog through scripted key waits. Each dialog test queues
// its keys with ScriptWaits before calling ScratchSheet, which returns only after Enter or Esc,
// then looks at the sheet, the contact or the screens captured at the waits. Expected notes come
// from Note, which builds the layout without the formatter, so a wrong column shows up as a
// difference.
constexpr uint16_t kEnter = Key::Enter, kEsc = Key::Esc, kUp = Key::Up, kDown = Key::DownPad;

std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}
std::string Note(const std::string& f, const std::string& c, const std::string& e) {
  return std::string(" ").append(Pad(f, 7)).append(Pad(c, 12)).append(Pad(e, 9));
}

// Scratch is global and would carry notes from one test into the next within a process, so every
// setup empties it and blanks the contact.
class ScratchTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    InitScratchSheet();
    qso = BlankRecord();
  }
  QsoRecord qso;
};

TEST(ScratchNote, WordsGoToFrequencyCallAndExchange) {
  // The separator cases cover single, repeated, mixed, trailing and leading ones; a leading one
  // starts at word 2, hence the empty frequency. The long case overruns each field: 8 bytes are
  // cut to 7, 14 to 12 and 10 to 9, and the surplus does not spill into the next field.
  const struct {
    const char* typed;
    std::string note;
  } cases[] = {
      {"21.25 XX1ABC 12", Note("21.25", "XX1ABC", "12")},
      {"21.25,XX1ABC,12", Note("21.25", "XX1ABC", "12")},
      {"21.25  XX1ABC,,12", Note("21.25", "XX1ABC", "12")},
      {"21.25 ,XX1ABC, 12 ", Note("21.25", "XX1ABC", "12")},
      {" XX1ABC 11", Note("", "XX1ABC", "11")},
      {",XX1ABC 11", Note("", "XX1ABC", "11")},
      {"14.02512 JA1ABCDEFGHIJK TOKYO12345 MORE", Note("14.0251", "JA1ABCDEFGHI", "TOKYO1234")},
      {"7.012", Note("7.012", "", "")},
      {"", Note("", "", "")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatScratchNote(c.typed), c.note) << c.typed;
    EXPECT_EQ(FormatScratchNote(c.typed).size(), kScratchNoteSize);
  }
}

TEST_F(ScratchTest, NewDataRowTakesANote) {
  EXPECT_EQ(ScratchRowCount(), 1);
  EXPECT_EQ(Scratch.rows[0].View(), kScratchNewRow);
  // The whole screen text is kept to show later that closing both pop-ups restores what they
  // covered.
  const std::string before = CellText(1, 1, kScreenCells);
  // Enter picks the New data row, the text goes into the note field without a key, and the last
  // Enter ends it. The separate middle step lets the third captured screen show the typed text
  // before the field closes.
  ScriptWaits({{"", kEnter}, {"21.25 XX1ABC 12", 0}, {"", kEnter}});
  ScratchSheet(qso);
  ExpectAllWaitsUsed();
  ASSERT_EQ(Waits.screens.size(), 3u);
  // The sheet: frame 42..73 (29 + 44), rows 3..5, row 1 highlighted.
  const std::string& sheet = Waits.screens[0];
  EXPECT_NE(ScreenRow(sheet, 3).find("Scratch Sheet"), std::string::npos);
  EXPECT_EQ(ScreenText(sheet, 43, 4, 29), std::string(kScratchNewRow));
  EXPECT_EQ(WaitAttr(0, 43, 4), 0xF0);
  EXPECT_EQ(static_cast<uint8_t>(ScreenText(sheet, 73, 5, 1)[0]), FrameChars.c[7]);
  // The note entry with its labels on the top frame line.
  const std::string& entry = Waits.screens[1];
  EXPECT_EQ(ScreenText(entry, 48, 18, 4), "freq");
  EXPECT_EQ(ScreenText(entry, 56, 18, 4), "call");
  EXPECT_EQ(ScreenText(entry, 66, 18, 8), "exchange");
  EXPECT_EQ(WaitAttr(1, 66, 18), 14);
  EXPECT_EQ(ScreenText(Waits.screens[2], 48, 19, 15), "21.25 XX1ABC 12");

  EXPECT_EQ(ScratchRowCount(), 2);
  EXPECT_EQ(Scratch.rows[1].Str(), Note("21.25", "XX1ABC", "12"));
  EXPECT_EQ(CellText(1, 1, kScreenCells), before);
  EXPECT_EQ(PopupDepth(), 0);
  EXPECT_EQ(std::string(qso.call, 10), std::string(10, ' ')) << "a new note changes no contact";
}

TEST_F(ScratchTest, TwelfthNoteDropsTheOldest) {
  // Ten notes and the New data row fill all 11 rows, so the note typed in the dialog has to push
  // one out.
  for (int i = 1; i <= 10; ++i)
    AddScratchNote(Note("7.0" + std::to_string(i), "JA" + std::to_string(i), ""));
  EXPECT_EQ(ScratchRowCount(), 11);
  ScriptWaits({{"", kEnter}, {"21 W1AW NA", kEnter}});
  ScratchSheet(qso);
  ExpectAllWaitsUsed();
  EXPECT_EQ(ScratchRowCount(), 11);
  EXPECT_EQ(Scratch.rows[0].View(), kScratchNewRow);
  // Each note has moved up one row: 7.02 with JA2 is now in row 1 and 7.010 with JA10 in row 9.
  for (int i = 1; i <= 9; ++i)
    EXPECT_EQ(Scratch.rows[i].Str(),
              Note("7.0" + std::to_string(i + 1), "JA" + std::to_string(i + 1), ""));
  EXPECT_EQ(Scratch.rows[10].Str(), Note("21", "W1AW", "NA"));
}

TEST_F(ScratchTest, ChoosingANoteCopiesTenBytesOfItsCallAndTheExchange) {
  AddScratchNote(FormatScratchNote("21.25 JA1ABCDEFGHI TK"));
  AddScratchNote(FormatScratchNote("7.01 W1AW NA"));
  // The filler shows that the note's padding is copied too: "TK" and seven blanks must replace all
  // nine bytes.
  std::memcpy(qso.rcvd, "XXXXXXXXX", 9);
  // Down moves from the New data row to the second row, which is rows[1], the older note.
  ScriptWaits({{"", kDown}, {"", kEnter}});
  ScratchSheet(qso);
  ExpectAllWaitsUsed();
  EXPECT_EQ(std::string(qso.call, 10), "JA1ABCDEFG");
  EXPECT_EQ(std::string(qso.rcvd, 9), "TK       ");
  // Up from the first row wraps to the last; Down from the last to the first.
  ScriptWaits({{"", kUp}, {"", kEnter}});
  ScratchSheet(qso);
  EXPECT_EQ(std::string(qso.call, 10), "W1AW      ");
  EXPECT_EQ(WaitAttr(0, 43, 4), 0xF0);
  // With three rows in use, Up goes from 1 to 3 and Down from 3 back to 1. Enter then opens the
  // note entry, and Esc ends that entry, not the list.
  ScriptWaits({{"", kUp}, {"", kDown}, {"", kEnter}, {"", kEsc}});
  ScratchSheet(qso);
  ExpectAllWaitsUsed();
  EXPECT_EQ(WaitAttr(2, 43, 4), 0xF0) << "back on the New data row";
  EXPECT_EQ(ScratchRowCount(), 3) << "Esc in the note entry adds nothing";
}

TEST_F(ScratchTest, EscChangesNothing) {
  AddScratchNote(FormatScratchNote("21.25 JA1ABC TK"));
  QsoRecord before = qso;
  // Down first puts the highlight on a note that Enter would copy, so an unchanged contact shows
  // that Esc drops the selection.
  ScriptWaits({{"", kDown}, {"", kEsc}});
  ScratchSheet(qso);
  ExpectAllWaitsUsed();
  EXPECT_EQ(std::memcmp(&qso, &before, sizeof qso), 0);
  EXPECT_EQ(ScratchRowCount(), 2);
  EXPECT_EQ(PopupDepth(), 0);
}

}  // namespace
