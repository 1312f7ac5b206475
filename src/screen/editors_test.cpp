// Tests of the three field editors: the key rules, the cursor, the scrolled
// view and what each draws, through the scripted keyboard and the video
// buffer. The pop-up and keyboard layers are tested with their own modules.
#include "screen/editors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/keytable.h"
#include "screen/popup.h"
#include "screen/screen.h"

namespace {

// The bytes of the three classes, written out independently of the code.
const std::string kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ:_- ";
const std::string kDigits = "0123456789";
const std::string kSymbols = "/.$?~@>";

std::string Cells(int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(VideoRam[CellOffset(x + i, y)]);
  return s;
}
uint8_t AttrAt(int x, int y) {
  return VideoRam[CellOffset(x, y) + 1];
}

// Each byte as a key with no scan code: the editors look at the low byte.
void Type(std::string_view s) {
  for (char c : s) ScriptKey(static_cast<uint8_t>(c));
}

class EditorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VideoInit();
    InitFrameChars();
    InitPopups();
    InitHelp();
    UseKeyboard(&ScriptedKeyboard);
    // A dialog window: its inside starts at column 6, row 11, 73 columns wide.
    OpenPopup(5, 10, 79, 14, "Test", 4, 4);
  }
  void TearDown() override {
    ScriptClear();
    InitPopups();
  }
  // Absolute column of window position x.
  static int Col(int x) { return Console.left + x; }
  static int Row(int y) { return Console.top + y; }

  ShortString RunField(int maxLen, std::string_view initial, bool& escaped, bool letters = true,
                       bool digits = true, bool symbols = true) {
    ShortString r;
    EditField(1, 1, maxLen, letters, digits, symbols, initial, r, escaped);
    return r;
  }
};

TEST_F(EditorsTest, CharacterClassesAreExactlyTheListedBytes) {
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    bool letter = b != 0 && kLetters.find(c) != std::string::npos;
    bool digit = b != 0 && kDigits.find(c) != std::string::npos;
    bool symbol = b != 0 && kSymbols.find(c) != std::string::npos;
    EXPECT_EQ(IsLetterClass(static_cast<uint8_t>(b)), letter) << "byte " << b;
    EXPECT_EQ(IsDigitClass(static_cast<uint8_t>(b)), digit) << "byte " << b;
    EXPECT_EQ(IsSymbolClass(static_cast<uint8_t>(b)), symbol) << "byte " << b;
  }
}

TEST_F(EditorsTest, EntryFieldsTypeExactlyTheirCharacters) {
  const std::string call = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/?#*.";
  const std::string number = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const uint8_t u = static_cast<uint8_t>(b);
    EXPECT_EQ(EntryFieldTypes(kInCall, u), b != 0 && call.find(c) != std::string::npos) << b;
    EXPECT_EQ(EntryFieldTypes(kInNumber, u), b != 0 && number.find(c) != std::string::npos) << b;
    EXPECT_FALSE(EntryFieldTypes(kInEditLoop, u)) << b;
  }
}

// Every byte but Enter, Esc and Backspace typed into a wide field with one
// class switched on: exactly that class arrives, in order.
TEST_F(EditorsTest, EditFieldInsertsOnlyTheEnabledClasses) {
  struct Case {
    bool letters, digits, symbols;
    std::string expect;
  } cases[] = {
      {true, false, false, kLetters},
      {false, true, false, kDigits},
      {false, false, true, kSymbols},
  };
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != 8 && b != 13 && b != 27) all += static_cast<char>(b);
  for (const Case& c : cases) {
    // Bytes in code order: the expected text is the class sorted the same way.
    std::string expect = c.expect;
    std::sort(expect.begin(), expect.end());
    Type(all);
    ScriptKey(Key::Enter);
    bool esc = true;
    ShortString r = RunField(255, "", esc, c.letters, c.digits, c.symbols);
    EXPECT_FALSE(esc);
    EXPECT_EQ(r.Str(), expect);
  }
}

TEST_F(EditorsTest, EditFieldFullFieldShiftsAndCursorAdvances) {
  // 0930 in four places: 1 gives 1093 on position 2, then 2 gives 1209 on 3.
  struct Case {
    std::string keys, result;
    int pos;
  } cases[] = {{"1", "1093", 2}, {"12", "1209", 3}, {"1234", "1234", 4}, {"12345", "1235", 4}};
  for (const Case& c : cases) {
    Type(c.keys);
    ScriptKey(Key::Enter);
    bool esc = true;
    ShortString r = RunField(4, "0930", esc, false, true, false);
    EXPECT_EQ(r.Str(), c.result) << c.keys;
    EXPECT_FALSE(esc);
    EXPECT_EQ(Cells(Col(1), Row(1), 4), c.result);
    EXPECT_EQ(AttrAt(Col(1), Row(1)), 0x0F);
    EXPECT_EQ(Cursor.x, Col(c.pos)) << c.keys;
    EXPECT_EQ(Cursor.y, Row(1));
  }
}

TEST_F(EditorsTest, EditFieldLastPositionReplacesTheLastByte) {
  Type("ABCD");
  ScriptKey(Key::Enter);
  bool esc = true;
  EXPECT_EQ(RunField(3, "", esc).Str(), "ABD");
  EXPECT_EQ(Cells(Col(1), Row(1), 4), "ABD ");
  EXPECT_EQ(Cursor.x, Col(3));
}

TEST_F(EditorsTest, EditFieldDeleteRemovesThenBlanksTheLastByte) {
  bool esc = true;
  // Cursor on B, Delete: AC with the cursor on C.
  ScriptKeys({Key::Right, Key::Del, Key::Enter});
  EXPECT_EQ(RunField(5, "ABC", esc).Str(), "AC");
  EXPECT_EQ(Cursor.x, Col(2));
  EXPECT_EQ(Cells(Col(1), Row(1), 5), "AC   ");
  // Delete again, on the last byte: blanked, the length stays 2.
  ScriptKeys({Key::Right, Key::Del, Key::DelPad, Key::Enter});
  ShortString r = RunField(5, "ABC", esc);
  EXPECT_EQ(r.Length(), 2u);
  EXPECT_EQ(r.Str(), "A ");
  EXPECT_EQ(Cells(Col(1), Row(1), 5), "A    ");
  // Nothing to delete in an empty field.
  ScriptKeys({Key::Del, Key::Enter});
  EXPECT_EQ(RunField(5, "", esc).Str(), "");
}

TEST_F(EditorsTest, EditFieldCursorStaysWithinTheText) {
  bool esc = true;
  // Right stops on the last byte; Left stops on the first.
  ScriptKeys({Key::Right, Key::RightPad, Key::Right, Key::Right});
  Type("X");
  ScriptKey(Key::Enter);
  EXPECT_EQ(RunField(8, "ABC", esc).Str(), "ABXC");
  ScriptKeys({Key::Right, Key::Left, Key::LeftPad, Key::Left});
  Type("X");
  ScriptKey(Key::Enter);
  EXPECT_EQ(RunField(8, "ABC", esc).Str(), "XABC");
  EXPECT_EQ(Cursor.x, Col(2));
}

TEST_F(EditorsTest, EditFieldDigitsOnlyAndEsc) {
  Type("aZ :/.1$@>~?_-2");
  ScriptKey(0x0082);  // a Shift-JIS lead byte
  ScriptKey('(');
  ScriptKey(Key::Esc);
  bool esc = false;
  ShortString r = RunField(8, "", esc, false, true, false);
  EXPECT_TRUE(esc);
  EXPECT_EQ(r.Str(), "12");  // as edited so far
  EXPECT_EQ(ScriptPending(), 0);
}

TEST_F(EditorsTest, EditFieldShowsTheInitialTextUnpaddedAtTheWindowPosition) {
  PokeString(Col(2), Row(2), 0x1E, "zzzzzz");
  ScriptKey(Key::Enter);
  ShortString r;
  bool esc = true;
  EditField(2, 2, 6, true, true, true, "AB", r, esc);
  EXPECT_EQ(Cells(Col(2), Row(2), 6), "ABzzzz");
  EXPECT_EQ(AttrAt(Col(2), Row(2)), 0x0F);
  EXPECT_EQ(AttrAt(Col(4), Row(2)), 0x1E);
  EXPECT_EQ(Cursor.x, Col(2));
  EXPECT_EQ(Cursor.y, Row(2));
  EXPECT_EQ(r.Str(), "AB");
}

// The whole width of a field wider than 128 bytes is redrawn, and a field
// that runs past the end of the screen is drawn up to its last cell only.
TEST_F(EditorsTest, EditFieldWideFieldsDrawInFullAndStayOnTheScreen) {
  std::string initial(150, 'a');
  for (int i = 0; i < 149; ++i) ScriptKey(Key::Right);
  Type("Z");
  ScriptKey(Key::Enter);
  bool esc = true;
  ShortString r = RunField(200, initial, esc);
  ASSERT_EQ(r.Length(), 151u);
  EXPECT_EQ(r.At(150), 'Z');
  int first = (Row(1) - 1) * kScreenCols + Col(1) - 1;
  EXPECT_EQ(VideoRam[2 * (first + 149)], 'Z');
  EXPECT_EQ(VideoRam[2 * (first + 199)], ' ');
  EXPECT_EQ(VideoRam[2 * (first + 199) + 1], 0x0F);
  EXPECT_NE(VideoRam[2 * (first + 200) + 1], 0x0F);  // the field ends there

  InitPopups();
  ConsoleReset();
  Type("A");
  ScriptKey(Key::Enter);
  ShortString r2;
  EditField(75, 25, 255, true, true, true, "", r2, esc);
  EXPECT_EQ(r2.Str(), "A");
  EXPECT_EQ(Cells(75, 25, 6), "A     ");
  EXPECT_EQ(AttrAt(80, 25), 0x0F);
}

TEST_F(EditorsTest, EditFieldInitialMayBeTheResultAndIsCutToTheField) {
  ShortString r("0930");
  Type("1");
  ScriptKey(Key::Enter);
  bool esc = true;
  EditField(1, 1, 4, false, true, false, r, r, esc);
  EXPECT_EQ(r.Str(), "1093");
  // An initial text longer than the field is cut to it, on screen too.
  PokeString(Col(1), Row(1), 0x07, "......");
  ScriptKey(Key::Enter);
  EditField(1, 1, 4, true, true, true, "ABCDEF", r, esc);
  EXPECT_EQ(r.Str(), "ABCD");
  EXPECT_EQ(Cells(Col(1), Row(1), 6), "ABCD..");
}

// --- EditLine ---------------------------------------------------------------

TEST_F(EditorsTest, EditLineCtrlEScrollsToTheEndOfALongText) {
  std::string initial;
  for (int i = 1; i <= 100; ++i) initial += static_cast<char>('A' + i % 26);
  // Catch the screen while the key after Ctrl-E is awaited, then type X
  // and Esc.
  static std::string shown;
  static int cursorX;
  shown.clear();
  cursorX = 0;
  ScriptKey(Key::CtrlE);
  ScriptOnEmpty([] {
    shown = Cells(Console.left + 1, Console.top + 1, 73);
    cursorX = Cursor.x;
    ScriptOnEmpty(nullptr);
    ScriptKey('X');
    ScriptKey(Key::Esc);
  });
  ShortString r;
  EditLine(r, 1, 1, 73, 255, initial);
  // Bytes 29..100 in columns 1..72, the cursor after them in column 73.
  EXPECT_EQ(shown, initial.substr(28) + " ");
  EXPECT_EQ(cursorX, Col(73));
  // Esc gives back the initial text even after an edit.
  EXPECT_EQ(r.Str(), initial);
  EXPECT_EQ(AttrAt(Col(1), Row(1)), 0x0F);

  // The same with Enter: the typed byte is appended.
  ScriptKey(Key::CtrlE);
  Type("X");
  ScriptKey(Key::Enter);
  EditLine(r, 1, 1, 73, 255, initial);
  EXPECT_EQ(r.Str(), initial + "X");
  EXPECT_EQ(Cells(Col(1), Row(1), 73), initial.substr(29) + "X ");
}

TEST_F(EditorsTest, EditLineRightStopsAtTheAppendPosition) {
  ShortString r;
  ScriptKeys({Key::Right, Key::CtrlF, Key::RightPad, Key::Right, Key::Right});
  Type("X");
  ScriptKey(Key::Enter);
  EditLine(r, 1, 1, 10, 20, "AB");
  EXPECT_EQ(r.Str(), "ABX");
  EXPECT_EQ(Cursor.x, Col(4));
  EXPECT_EQ(Cells(Col(1), Row(1), 10), "ABX       ");
}

TEST_F(EditorsTest, EditLineCursorCommands) {
  struct Case {
    std::vector<uint16_t> keys;
    std::string typed, result;
    int col;
  } cases[] = {
      {{Key::CtrlE, Key::CtrlA}, "X", "XABCD", 2},
      {{Key::CtrlE, Key::CtrlB, Key::Left}, "X", "ABXCD", 4},
      {{Key::CtrlF, Key::CtrlD}, "", "ACD", 2},
      {{Key::Right, Key::Del, Key::DelPad}, "", "AD", 2},
      {{Key::CtrlE, Key::CtrlD}, "", "ABCD", 5},  // nothing under the cursor
      {{}, "()", "()ABCD", 3},                    // parentheses are taken
      {{}, "\x82*%", "ABCD", 1},                  // other bytes are not
  };
  for (const Case& c : cases) {
    for (uint16_t k : c.keys) ScriptKey(k);
    Type(c.typed);
    ScriptKey(Key::Enter);
    ShortString r;
    EditLine(r, 1, 1, 20, 40, "ABCD");
    EXPECT_EQ(r.Str(), c.result) << c.result;
    EXPECT_EQ(Cursor.x, Col(c.col)) << c.result;
  }
}

TEST_F(EditorsTest, EditLineScrollsWhileTypingAndCutsAtMaxLen) {
  // Width 4: typing ABCDEF shows the last bytes with the cursor in column 4.
  ShortString r;
  Type("ABCDEF");
  ScriptKey(Key::Enter);
  EditLine(r, 1, 1, 4, 10, "");
  EXPECT_EQ(r.Str(), "ABCDEF");
  EXPECT_EQ(Cursor.x, Col(4));
  EXPECT_EQ(Cells(Col(1), Row(1), 5), "DEF  ");
  // maxLen 3: the text is cut, and the cursor stays on the last place.
  Type("ABCDE");
  ScriptKey(Key::Enter);
  EditLine(r, 1, 1, 10, 3, "");
  EXPECT_EQ(r.Str(), "ABE");
  EXPECT_EQ(Cursor.x, Col(3));
  // Backspace scrolled back: the view start moves with the cursor.
  ScriptKeys({Key::CtrlE, Key::Backspace, Key::Backspace, Key::Backspace, Key::Backspace});
  ScriptKey(Key::Enter);
  EditLine(r, 1, 1, 4, 10, "ABCDEF");
  EXPECT_EQ(r.Str(), "AB");
  EXPECT_EQ(Cursor.x, Col(1));
  EXPECT_EQ(Cells(Col(1), Row(1), 4), "    ");  // pos 3, col 1: past the end
}

TEST_F(EditorsTest, EditLineEscGivesBackTheInitialTextWhole) {
  ShortString r("HELLO");
  ScriptKeys({Key::Del, Key::Del});
  ScriptKey(Key::Esc);
  EditLine(r, 1, 1, 73, 255, r);
  EXPECT_EQ(r.Str(), "HELLO");
  // A text longer than maxLen is edited cut; Esc still gives it back whole.
  ScriptKey(Key::Esc);
  EditLine(r, 1, 1, 73, 3, "ABCDEF");
  EXPECT_EQ(r.Str(), "ABCDEF");
  ScriptKey(Key::Enter);
  EditLine(r, 1, 1, 73, 3, "ABCDEF");
  EXPECT_EQ(r.Str(), "ABC");
  EXPECT_EQ(Cells(Col(1), Row(1), 4), "ABC ");
}

// --- EditWord ---------------------------------------------------------------

TEST_F(EditorsTest, EditWordKeySequences) {
  struct Case {
    std::vector<uint16_t> keys;
    std::string typed;  // ends with Space, or Enter follows
    std::string initial, result;
    int col;
  } cases[] = {
      // Space ends the input; the cursor stands on the 3.
      {{Key::Del, Key::Del}, "1 ", "0930", "130", 2},
      // Typing into an emptied text keeps the order.
      {{Key::Del, Key::Del, Key::Del, Key::Del}, "12", "0930", "12", 3},
      // Right may pass the end, up to maxLen; a byte typed there is appended.
      {{Key::Right, Key::Right, Key::Right, Key::Right}, "5", "1", "15", 4},
      // Parentheses and the Ctrl commands are not EditWord's.
      {{Key::CtrlE, Key::CtrlA}, "(A)", "12", "A12", 2},
  };
  for (const Case& c : cases) {
    for (uint16_t k : c.keys) ScriptKey(k);
    Type(c.typed);
    if (c.typed.back() != ' ') ScriptKey(Key::Enter);
    ShortString r;
    EditWord(r, 1, 1, 4, 4, c.initial, 0x0F);
    EXPECT_EQ(r.Str(), c.result) << c.result;
    EXPECT_EQ(Cursor.x, Col(c.col)) << c.result;
    EXPECT_EQ(Cells(Col(1), Row(1), 4), (c.result + "    ").substr(0, 4));
    EXPECT_EQ(ScriptPending(), 0);
  }
}

TEST_F(EditorsTest, EditWordEscAndAttribute) {
  ShortString r;
  // Esc gives back the initial text.
  Type("99");
  ScriptKey(Key::Esc);
  EditWord(r, 1, 1, 4, 4, "0930", 0x0F);
  EXPECT_EQ(r.Str(), "0930");
  // Drawn in the entry line's attribute.
  for (uint8_t attr : {uint8_t(0x0F), uint8_t(0x4F)}) {
    Type("7");
    ScriptKey(Key::Enter);
    EditWord(r, 1, 1, 4, 4, "0930", attr);
    EXPECT_EQ(Cells(Col(1), Row(1), 4), "7093");
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(AttrAt(Col(i), Row(1)), attr);
  }
}

TEST_F(EditorsTest, EditWordDrawsNothingBeforeTheFirstKey) {
  PokeString(Col(1), Row(1), 0x1E, "0930");
  ShortString r;
  ScriptKey(Key::Enter);
  EditWord(r, 1, 1, 4, 4, "0930", 0x0F);
  EXPECT_EQ(AttrAt(Col(1), Row(1)), 0x1E);
  EXPECT_EQ(r.Str(), "0930");
  EXPECT_EQ(Cursor.x, Col(1));
}

// --- All three --------------------------------------------------------------

TEST_F(EditorsTest, BackspaceAndCtrlHDeleteBeforeTheCursorInAllThree) {
  for (uint16_t bs : {Key::Backspace, Key::CtrlH}) {
    bool esc = true;
    ShortString r;
    ScriptKeys({Key::Right, Key::Right, bs, Key::Enter});
    EditField(1, 1, 8, true, true, true, "ABC", r, esc);
    EXPECT_EQ(r.Str(), "AC");
    EXPECT_EQ(Cursor.x, Col(2));
    EXPECT_EQ(Cells(Col(1), Row(1), 3), "AC ");

    ScriptKeys({Key::Right, Key::Right, bs, Key::Enter});
    EditLine(r, 1, 1, 8, 8, "ABC");
    EXPECT_EQ(r.Str(), "AC");
    EXPECT_EQ(Cursor.x, Col(2));

    ScriptKeys({Key::Right, Key::Right, bs, Key::Enter});
    EditWord(r, 1, 1, 8, 8, "ABC", 0x0F);
    EXPECT_EQ(r.Str(), "AC");
    EXPECT_EQ(Cursor.x, Col(2));

    // At the first position there is nothing before the cursor.
    ScriptKeys({bs, Key::Enter});
    EditField(1, 1, 8, true, true, true, "ABC", r, esc);
    EXPECT_EQ(r.Str(), "ABC");
    ScriptKeys({bs, Key::Enter});
    EditLine(r, 1, 1, 8, 8, "ABC");
    EXPECT_EQ(r.Str(), "ABC");
    ScriptKeys({bs, Key::Enter});
    EditWord(r, 1, 1, 8, 8, "ABC", 0x0F);
    EXPECT_EQ(r.Str(), "ABC");
  }
}

}  // namespace
