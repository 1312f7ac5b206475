// The CW functions menu driven by a scripted keyboard: what each dialog
// accepts and refuses, the values it leaves in the keyer and the settings,
// the menu's drawing and moving, and tuning with the key line alone.
#include "keyer/cwmenu.h"

#include <cstring>
#include <string>

#include "keyer/keyer_fixture.h"
#include "keyer/messages.h"
#include "platform/keyboard.h"
#include "platform/sjis.h"
#include "screen/keys.h"
#include "settings/settings.h"
#include "support/cells.h"
#include "support/contact.h"

namespace {

QsoRecord Entry() {
  return Qso().Mode(1);
}

std::string menuRows[8];
uint8_t menuAttrs[8];
void SeeMenu() {
  for (int i = 1; i <= 7; ++i) {
    menuRows[i] = CellText(28, i + 4, 26);
    menuAttrs[i] = CellAttr(28, i + 4);
  }
}

class CwMenuTest : public KeyerScreenTest {
 protected:
  // Opens item n of the menu, types keys into its dialog, leaves the menu.
  static void RunItem(int n, std::initializer_list<uint16_t> dialog) {
    for (int i = 1; i < n; ++i) ScriptKey(Key::Down);
    ScriptKey(Key::Enter);
    for (uint16_t k : dialog) ScriptKey(k);
    ScriptKey(Key::Esc);
    QsoRecord r = Entry();
    CwMenu(r);
    EXPECT_EQ(PopupDepth(), 0);
  }
};

uint16_t Ch(char c) {
  return static_cast<uint16_t>(c);
}

TEST_F(CwMenuTest, SpeedTakes9To60) {
  struct Case {
    char a, b;
    uint8_t want;
  } cases[] = {{'5', '5', 55}, {'0', '8', 35}, {'6', '1', 35}, {'6', '0', 60}, {'0', '9', 9}};
  for (const Case& c : cases) {
    SetSpeed(35);
    RunItem(1, {Key::Del, Key::Del, Ch(c.a), Ch(c.b), Key::Enter});
    EXPECT_EQ(KeyerSettings.Wpm.load(), c.want) << c.a << c.b;
  }
  EXPECT_EQ(Keyer.DitTicks.load(), 155) << "timing of 9 WPM";
  SetSpeed(35);
  RunItem(1, {Key::Del, Key::Del, Ch('2'), Ch('0'), Key::Esc});
  EXPECT_EQ(KeyerSettings.Wpm.load(), 35) << "Esc changes nothing";
}

TEST_F(CwMenuTest, LoopIntervalSetsSecondsAndTicks) {
  RunItem(2, {Key::Del, Key::Del, Key::Del, Ch('2'), Ch('.'), Ch('5'), Key::Enter});
  EXPECT_DOUBLE_EQ(KeyerSettings.LoopSeconds, 2.5);
  EXPECT_EQ(Keyer.LoopTicks.load(), 2910);
  EXPECT_DOUBLE_EQ(KeyerSettings.LoopSeconds, 2.5);
  // Del on the last place leaves a blank there: "3 " is cut at it.
  RunItem(2, {Key::Del, Key::Del, Key::Del, Ch('3'), Key::Enter});
  EXPECT_DOUBLE_EQ(KeyerSettings.LoopSeconds, 3.0);
  RunItem(2, {Key::Del, Key::Del, Key::Del, Ch('4'), Key::Enter});
  EXPECT_DOUBLE_EQ(KeyerSettings.LoopSeconds, 4.0);
  // Not a number: the seconds stay, the ticks are computed again.
  Keyer.LoopTicks.store(1);
  RunItem(2, {Key::Del, Key::Del, Key::Del, Ch('$'), Key::Enter});
  EXPECT_DOUBLE_EQ(KeyerSettings.LoopSeconds, 4.0);
  EXPECT_EQ(Keyer.LoopTicks.load(), SecondsToTicks(4.0));
}

TEST_F(CwMenuTest, ToneOnAndOff) {
  SetSidetone(true);
  RunItem(3, {Key::Down, Key::Enter});
  EXPECT_FALSE(KeyerOutput.Sidetone.load());
  RunItem(3, {Key::Up, Key::Up, Key::Enter});
  EXPECT_TRUE(KeyerOutput.Sidetone.load());
  RunItem(3, {Key::Down, Key::Esc});
  EXPECT_TRUE(KeyerOutput.Sidetone.load()) << "Esc leaves it";
}

TEST_F(CwMenuTest, AbbreviationLettersInOrder) {
  RunItem(4, {Key::Del, Key::Del, Key::Del, Ch('T'), Ch('9'), Ch('Z'), Key::Enter});
  EXPECT_EQ(KeyerSettings.OneChar, 'T');
  EXPECT_EQ(KeyerSettings.NineChar, '9');
  EXPECT_EQ(KeyerSettings.ZeroChar, 'Z');
  EXPECT_EQ(CwMenuItem(4), Utf8ToSjis("数字省略          ") + "T9Z");
  // Places left empty send their digits.
  RunItem(4, {Key::Del, Key::Del, Key::Del, Ch('A'), Key::Enter});
  EXPECT_EQ(std::string({KeyerSettings.OneChar, KeyerSettings.NineChar, KeyerSettings.ZeroChar}),
            "A90");
}

TEST_F(CwMenuTest, WeightEmptiedIsZeroAndTheTimingFollows) {
  RunItem(6, {Key::Del, Key::Del, Ch('6'), Ch('0'), Key::Enter});
  EXPECT_EQ(KeyerSettings.Weight.load(), 60);
  EXPECT_EQ(Keyer.DitTicks.load(), 47);
  EXPECT_EQ(Keyer.GapTicks.load(), 31);
  RunItem(6, {Key::Del, Key::Del, Key::Enter});
  EXPECT_EQ(KeyerSettings.Weight.load(), 0);
  EXPECT_EQ(KeyerSettings.Weight, 0);
  EXPECT_EQ(Keyer.DitTicks.load(), 0);
}

TEST_F(CwMenuTest, TuneKeysWithoutPttUntilAKey) {
  SetPttEnabled(true);
  for (int i = 1; i < 7; ++i) ScriptKey(Key::Down);
  ScriptKey(Key::Enter);
  ScriptOnEmpty([] {
    // The key line is closed while the window waits.
    EXPECT_EQ(PortRead(KeyRegisterAddress()), 1);
    ScriptKeys({Ch('x'), Key::Esc});
    ScriptOnEmpty(nullptr);
  });
  QsoRecord r = Entry();
  CwMenu(r);
  EXPECT_EQ(PortRead(KeyRegisterAddress()), 0);
  EXPECT_TRUE(PttEdges().empty()) << "PTT is not switched";
  auto keys = KeyEdges();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys[0].on);
  EXPECT_EQ(KeyerOutput.toneStarts.load(), 0u) << "no sidetone";
}

TEST_F(CwMenuTest, MenuDrawsItsItemsAndStopsAtTheEnds) {
  KeyerSettings.OneChar = 'A';
  KeyerSettings.NineChar = 'N';
  KeyerSettings.ZeroChar = 'O';
  SetLoopSeconds(2.3);
  SetWeight(50);
  SetSpeed(35);
  SetSidetone(true);
  ScriptKeys({Key::Up, Key::Down, Key::Down});
  ScriptOnEmpty([] {
    SeeMenu();
    ScriptKeys({Key::Down, Key::Down, Key::Down, Key::Down, Key::Down, Key::Down});
    ScriptOnEmpty([] {
      menuAttrs[0] = CellAttr(28, 11);  // item 7 selected at the end
      ScriptKey(Key::Esc);
      ScriptOnEmpty(nullptr);
    });
  });
  QsoRecord r = Entry();
  CwMenu(r);
  const char* want[8] = {"",
                         "ＣＷ送信速度      35 WPM",
                         "ＣＱループ間隔    2.3 sec",
                         "サイドトーン      On",
                         "数字省略          ANO",
                         "メッセージ変更 ",
                         "ウエイト          50 %",
                         "チューン"};
  for (int i = 1; i <= 7; ++i) {
    std::string w = Utf8ToSjis(want[i]);
    EXPECT_EQ(menuRows[i].substr(0, w.size()), w) << i;
    EXPECT_EQ(menuAttrs[i], i == 3 ? 0xF0 : 0x0F) << i;
  }
  EXPECT_EQ(menuAttrs[0], 0xF0);
}

TEST_F(CwMenuTest, ChangeMessageEditsTheChosenMessage) {
  Settings.Messages[1][8].Assign("OLD");
  // Up from message 1 goes round to 8.
  RunItem(5, {Key::Up, Key::Enter, Key::CtrlE, Ch('X'), Key::Enter});
  EXPECT_EQ(Settings.Messages[1][8].Str(), "OLDX");
}

TEST_F(CwMenuTest, DialogsHideTheScreenUnderThem) {
  // A screen full of digits: none may show through inside a dialog, where
  // one beside "Message  #5" would read as message 50.
  struct Case {
    int item, downs;  // downs: keys into the dialog before the look
    int x, y, width;  // a stretch of the dialog's inside
    const char* want;
  } cases[] = {
      {5, 4, 48, 13, 17, "Message  #5      "},
      {5, 0, 48, 17, 17, "Hit ESC to exit  "},
      {7, 0, 34, 13, 7, ""},
      {1, 0, 33, 14, 40, ""},
      {6, 0, 43, 14, 15, ""},
      {2, 0, 41, 13, 22, ""},
      {3, 0, 53, 9, 4, ""},
      {4, 0, 30, 14, 1, " "},
  };
  for (const Case& c : cases) {
    for (int y = 1; y <= 25; ++y) PutString(1, y, 7, std::string(80, '0'));
    for (int i = 1; i < c.item; ++i) ScriptKey(Key::Down);
    ScriptKey(Key::Enter);
    for (int i = 0; i < c.downs; ++i) ScriptKey(Key::Down);
    static std::string seen;
    static int x, y, width;
    x = c.x, y = c.y, width = c.width;
    ScriptOnEmpty([] {
      seen = CellText(x, y, width);
      ScriptKeys({Key::Esc, Key::Esc});
      ScriptOnEmpty(nullptr);
    });
    QsoRecord r = Entry();
    CwMenu(r);
    std::string want = c.want;
    want.resize(c.width, ' ');
    EXPECT_EQ(seen, want) << "item " << c.item;
  }
}

}  // namespace
