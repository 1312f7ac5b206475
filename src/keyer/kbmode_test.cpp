// Keyboard sending with a scripted keyboard, one tick of the engine per
// key wait step: the echo of sent characters, the commands, the ring's wrap
// without a gap, the messages of F1..F8, PTT for the whole of keyboard mode,
// and the two ways out.
#include "keyer/kbmode.h"

#include <cstring>
#include <string>

#include "keyer/keyer_fixture.h"
#include "keyer/messages.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "screen/keys.h"
#include "settings/settings.h"
#include "support/cells.h"
#include "support/contact.h"

namespace {

// Runs the real KeyboardMode to its end in a single thread. Each idle step of the key wait runs
// the tick handler once, so pauses in the script are counted in ticks and the port log fills while
// the keys are typed. When the script is empty, NextStage passes the running stage number to
// stageFn, which looks at the screen or scripts more input; a test that stays in the window
// scripts Esc in its last stage, as nothing else ends the loop. The checks then read the port log
// and the globals the stages filled.
void OneTick() {
  TickHandler();
}

// What the test does when the script has run out: the next stage.
void (*stageFn)(int) = nullptr;
int stage = 0;
void NextStage() {
  if (stageFn) stageFn(stage++);
}

QsoRecord Entry() {
  return Qso().Call("JA1ABC").Mode(1);
}

class KbModeTest : public KeyerScreenTest {
 protected:
  // The idle handlers are cleared before one is added, so that an idle step is exactly one tick.
  // The countdown is zeroed because a rest of it would delay the first mark, and the scripted
  // pauses are reckoned from there.
  void SetUp() override {
    KeyerScreenTest::SetUp();
    ResetIdle();
    AddIdleHandler(OneTick);
    ScriptOnEmpty(NextStage);
    stage = 0;
    stageFn = nullptr;
    KbRing.ReverseEcho = false;
    Keyer.Countdown.store(0);
  }
  void TearDown() override {
    ResetIdle();
    KeyerScreenTest::TearDown();
  }
  static uint8_t Attr(int slotColumn) { return CellAttr(slotColumn + 21, 11); }
  static bool KeyDownNow() { return PortRead(KeyRegisterAddress()) & 0x01; }
};

// Globals, since stageFn is a plain function pointer and its lambdas can capture nothing.
uint8_t seen[2][4];
std::string seenText;  // the window's first cells before Esc
uint8_t seenAttrs[5];
void SeeWindow() {
  seenText = CellText(22, 11, 5);
  for (int i = 0; i < 5; ++i) seenAttrs[i] = CellAttr(22 + i, 11);
}

TEST_F(KbModeTest, TypedAheadStaysWhiteUntilSentThenTakesTheEchoAttribute) {
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    ResetPorts();
    UsePorts(&TestPorts);
    KbRing.ReverseEcho = reverse;
    // The second pass starts again at stage 0. seen has two rows; the Esc of stage 1 ends the run
    // before a third is needed.
    stage = 0;
    stageFn = [](int s) {
      for (int i = 0; i < 4; ++i) seen[s][i] = CellAttr(22 + i, 11);
      if (s == 0)
        ScriptPause(3000);
      else
        ScriptKey(Key::Esc);
    };
    ScriptText("TEST");
    KeyboardMode(Entry());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[0][i], 0x0F) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[1][i], reverse ? 0x4F : 0x09) << i;
    EXPECT_EQ(Keyed(), "- . ... -");
  }
}

TEST_F(KbModeTest, CDropsWhatIsNotYetSentAtOnce) {
  stageFn = [](int s) {
    if (s == 0) {
      // P opens with a dit of 40 ticks and a gap, so tick 100 falls inside the dah, which uncut
      // would last 118.
      ScriptPause(100);  // into P's dah
      ScriptText("c");
      ScriptPause(3000);
    } else {
      SeeWindow();
      ScriptKey(Key::Esc);
    }
  };
  ScriptText("PARIS");
  KeyboardMode(Entry());
  auto marks = MarkTicks(KeyEdges());
  ASSERT_EQ(marks.size(), 2u) << Keyed();
  EXPECT_EQ(marks[0], 40u);
  EXPECT_LT(marks[1], 118u) << "the mark sounding is cut";
  EXPECT_EQ(seenText, "PARIS");
  for (int i = 1; i < 5; ++i) EXPECT_EQ(seenAttrs[i], 0x0F) << "never sent: white";
}

TEST_F(KbModeTest, ProsignsAreSentAndALowerCaseBIsIgnored) {
  stageFn = [](int s) {
    if (s == 0)
      ScriptPause(4000);
    else
      SeeWindow(), ScriptKey(Key::Esc);
  };
  ScriptText("akbs");
  KeyboardMode(Entry());
  EXPECT_EQ(Keyed(), ".-.-. -.--. ...-.-");
  EXPECT_EQ(seenText.substr(0, 4), "aks ");
}

TEST_F(KbModeTest, RingWrapsAfter160CharactersWithoutAGap) {
  stageFn = [](int s) {
    if (s == 0) {
      ScriptPause(159 * 70);
      // About 70 characters are out and 30 waiting, so 80 more fit into the 160 slots: they take
      // 101..160, then 1..20.
      ScriptText(std::string(80, 'E'));
    } else if (s == 1) {
      // Some 110 characters are left to send; 120 character times are enough for them.
      ScriptPause(159 * 120);
    } else {
      ScriptKey(Key::Esc);
    }
  };
  ScriptText(std::string(100, 'E'));
  KeyboardMode(Entry());
  auto edges = KeyEdges();
  auto marks = MarkTicks(edges);
  ASSERT_EQ(marks.size(), 180u);
  // E: dit 40, character gap 118, NextSlot 1.
  for (std::size_t i = 2; i < edges.size(); i += 2)
    ASSERT_EQ(edges[i].tick - edges[i - 2].tick, 159u) << "E " << i / 2;
}

TEST_F(KbModeTest, MessagesGoIntoTheRingAndPttStaysOnUntilEsc) {
  SetPttEnabled(true);
  SetPttDelay(20);
  Settings.MyCall.Assign("JA1ZZZ");
  Settings.Messages[1][1].Assign("CQ $M");
  // The live call field's padding has no place in the ring: the call as it is.
  Settings.Messages[1][2].Assign("$C");
  stageFn = [](int s) {
    if (s == 0) {
      ScriptPause(8000);
    } else {
      EXPECT_TRUE(Keyer.Sending.load()) << "waiting at the hold";
      ScriptKey(Key::Esc);
    }
  };
  ScriptKey(Key::F1);
  ScriptKey(Key::F2);
  KeyboardMode(Entry());
  EXPECT_EQ(Keyed(), "-.-. --.- .--- .- .---- --.. --.. --.. .--- .- .---- .- -... -.-.");
  auto ptt = PttEdges();
  ASSERT_EQ(ptt.size(), 2u) << "the message's own PTT switching is left out";
  EXPECT_GT(ptt[1].tick, KeyEdges().back().tick);
  EXPECT_GE(KeyEdges().front().tick - ptt[0].tick, Keyer.PttDelayTicks.load())
      << "the first character waits for the PTT delay";
  // Esc leaves end codes in bank 0, and Sending drops when the handler reads one, hence the extra
  // ticks.
  Ticks(3);
  EXPECT_FALSE(Keyer.Sending.load()) << "the handler stops at the end code";
  EXPECT_FALSE(KeyDownNow());
  EXPECT_EQ(PortRead(PttRegisterAddress()) & 0x08, 0);
  EXPECT_EQ(BankCode(0, 1), EndCode);
}

TEST_F(KbModeTest, SemicolonLeavesWithTheTextGoingOut) {
  stageFn = [](int) {};
  ScriptText("EEE;");
  KeyboardMode(Entry());
  EXPECT_EQ(PopupDepth(), 0);
  // Three characters need 3 * 159 = 477 ticks; the fourth share lets the handler reach the hold
  // behind them.
  Ticks(159 * 4);
  EXPECT_EQ(Keyed(), ". . .");
  EXPECT_TRUE(Keyer.Sending.load()) << "the handler waits at the hold";
  EXPECT_EQ(BankCode(0, Keyer.ReadPos.load()), HoldCode);
  // The hold does not end by itself, so the test stops the sending.
  AbortSending();
}

TEST_F(KbModeTest, BackspaceTakesBackTheLastUnsentCharacterOnly) {
  stageFn = [](int s) {
    if (s == 0) {
      ScriptPause(2000);
      ScriptKey(Key::Backspace);  // all sent: nothing to take back
      ScriptPause(10);
    } else {
      SeeWindow();
      ScriptKey(Key::Esc);
    }
  };
  ScriptText("ABC");
  // The keys come without a pause, so C is still unsent and can be taken back.
  ScriptKey(Key::Backspace);
  KeyboardMode(Entry());
  EXPECT_EQ(Keyed(), ".- -...");
  EXPECT_EQ(seenText.substr(0, 3), "AB ");
  EXPECT_EQ(seenAttrs[2], 0x07);
  EXPECT_EQ(KbRing.KbWriteSlot, 1) << "Esc empties the ring";
}

TEST_F(KbModeTest, BackspaceRightAfterTheWrapIsIgnored) {
  stageFn = [](int s) {
    if (s == 0) {
      ScriptPause(159 * 70);
      // Slots 101..160: the ring's write slot is 1 again.
      ScriptText(std::string(60, 'E'));
      // Some 90 characters are unsent, the E in slot 160 among them. It stays all the same,
      // because Backspace does not step back from write slot 1 across the wrap.
      ScriptKey(Key::Backspace);
    } else if (s == 1) {
      EXPECT_EQ(KbRing.KbWriteSlot, 1);
      ScriptPause(159 * 100);
    } else {
      ScriptKey(Key::Esc);
    }
  };
  ScriptText(std::string(100, 'E'));
  KeyboardMode(Entry());
  EXPECT_EQ(MarkTicks(KeyEdges()).size(), 160u) << "slot 160 is sent all the same";
}

}  // namespace
