// The paddle over the real engine, tick by tick, with the levers of a
// paddle on a test port polled before every tick (the key waits poll at
// least that often): the element timing of one lever and of a squeeze, dot and dash memory,
// the reversed levers, the break-in of a message, the capture and its
// decode, PTT across characters and the queue running round the end of the
// bank.
#include "keyer/paddle.h"

#include <string>
#include <vector>

#include "keyer/keyer_fixture.h"
#include "keyer/messages.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "settings/settings.h"

namespace {

class PaddleTest : public KeyerTest {
 protected:
  void SetUp() override {
    KeyerTest::SetUp();
    ResetSettings();
    ResetPaddle();
    UseTestLevers();
    SetSpeed(35);  // dit 39 (held 40), PaddleWait 58
    Keyer.Countdown.store(0);
  }
  void TearDown() override {
    ResetPaddle();
    KeyerTest::TearDown();
  }
  // One poll, then one tick: the cadence of a key wait.
  static void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      PollPaddle();
      TickHandler();
    }
  }
  static bool KeyDownNow() { return PortRead(KeyRegisterAddress()) & 0x01; }
  static int KeyDowns() {
    int n = 0;
    for (const LineEdge& e : KeyEdges()) n += e.on;
    return n;
  }
  // Steps until the paddle has nothing queued or sounding any more.
  static void StepToEnd(int limit = 20000) {
    for (int i = 0; i < limit && Keyer.Sending.load(); ++i) Step();
    EXPECT_FALSE(Keyer.Sending.load());
  }
  // The dit lever, then both levers from its first mark on, released in the
  // gap after the third mark (the fourth is queued by then).
  static void SqueezeAfterTheDitLever() {
    SetTestLevers(Levers::Dit);
    while (!KeyDownNow()) Step();
    SetTestLevers(Levers::Both);
    while (KeyDowns() < 3 || KeyDownNow()) Step();
    SetTestLevers(Levers::None);
    StepToEnd();
  }
  // Keys a pattern ('.' and '-') element by element on the lever of each.
  static void KeyPattern(const std::string& pattern) {
    for (char c : pattern) {
      for (int i = 0; i < 20000; ++i) {
        bool ready = Keyer.ElementDone.load() && Keyer.WritePos.load() == Keyer.ReadPos.load();
        if (ready) break;
        Step();
      }
      SetTestLevers(c == '.' ? Levers::Dit : Levers::Dah);
      Step();
      SetTestLevers(Levers::None);
    }
  }
};

TEST_F(PaddleTest, HeldDitLeverSendsEvenDitsThenEndsTheCharacter) {
  SetTestLevers(Levers::Dit);
  Step(81 * 6);
  SetTestLevers(Levers::None);
  StepToEnd();
  auto edges = KeyEdges();
  auto marks = MarkTicks(edges);
  ASSERT_EQ(marks.size(), 6u);
  for (uint32_t m : marks) EXPECT_EQ(m, 40u);
  // dit 40 + gap 40 + one tick at the end code, and the poll sees it at once.
  for (std::size_t i = 2; i < edges.size(); i += 2)
    EXPECT_EQ(edges[i].tick - edges[i - 2].tick, 81u);
  // The character ends one and a half dits after the last gap.
  uint32_t lastUp = edges.back().tick;
  EXPECT_EQ(TickCount.load(), lastUp + 40 + 58);
  EXPECT_EQ(Keyer.WritePos.load(), 1);
}

TEST_F(PaddleTest, SqueezeAfterADitAlternatesAndEndsOneAndAHalfDitsLater) {
  SqueezeAfterTheDitLever();
  EXPECT_EQ(Keyed(), ".-.-");
  auto edges = KeyEdges();
  EXPECT_EQ(TickCount.load(), edges.back().tick + 40 + 58);
  // Each element follows the gap of the one before without a pause.
  for (std::size_t i = 2; i < edges.size(); i += 2)
    EXPECT_EQ(edges[i].tick - edges[i - 1].tick, 40u) << i;
}

TEST_F(PaddleTest, DotAndDashMemory) {
  // A dit lever touched during a dah is remembered, and the other way round.
  SetTestLevers(Levers::Dah);
  while (!KeyDownNow()) Step();
  SetTestLevers(Levers::None);
  Step(20);
  SetTestLevers(Levers::Dit);  // during the dah's mark
  Step();
  SetTestLevers(Levers::None);
  while (KeyDowns() < 2 || KeyDownNow()) Step();
  Step(5);
  ASSERT_TRUE(KeyDowns() == 2);
  StepToEnd();
  EXPECT_EQ(Keyed(), "-.");
}

TEST_F(PaddleTest, ReversedLeversSwapTheLeversNotTheSqueeze) {
  ReversePaddle();
  EXPECT_EQ(KeyerSettings.DitCode, DahMark);
  SetTestLevers(Levers::Dah);  // now queues dits
  Step(81 * 3);
  SetTestLevers(Levers::None);
  StepToEnd();
  EXPECT_EQ(Keyed(), "...");
  ResetPorts();
  UsePorts(&TestPorts);
  // A squeeze after the dit lever (now a dah) still alternates mark by mark.
  SqueezeAfterTheDitLever();
  EXPECT_EQ(Keyed(), "-.-.");
}

TEST_F(PaddleTest, OneLeverBreaksAMessageInASqueezeDoesNot) {
  SendText("TEST", 0);
  while (KeyDowns() < 2) Step();
  Step(10);  // inside the E's mark
  ASSERT_TRUE(KeyDownNow());
  SetTestLevers(Levers::Both);
  Step(200);
  EXPECT_EQ(Keyer.CurrentBank.load(), 0);
  EXPECT_GT(Keyer.ReadPos.load(), 16) << "the squeeze left the message going";
  SetTestLevers(Levers::None);
  StepToEnd();
  EXPECT_EQ(Keyed(), "- . ... -");

  ResetPorts();
  UsePorts(&TestPorts);
  Keyer.CaptureOn.store(true);
  SendText("TEST", 0);
  while (KeyDowns() < 2) Step();
  Step(10);
  uint32_t touched = TickCount.load();
  SetTestLevers(Levers::Dit);
  Step();
  SetTestLevers(Levers::None);
  Step(2);
  EXPECT_FALSE(KeyDownNow()) << "the message's mark stops at once";
  auto edges = KeyEdges();
  EXPECT_LE(edges.back().tick - touched, 2u);
  // The lever's dit follows the break-in gap; the character is "&".
  KeyPattern(".");
  StepToEnd();
  // T, then the E cut short and the paddle's dit a gap behind it.
  EXPECT_EQ(Keyed(), "- ..");
  auto marks = MarkTicks(KeyEdges());
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_LT(marks[1], 40u);
  EXPECT_EQ(marks[2], 40u);
  EXPECT_EQ(DecodeCapture(), 0xAA00 + '&');
}

void FillCapture(const std::vector<uint8_t>& codes) {
  for (std::size_t i = 0; i < 17; ++i)
    Keyer.CaptureBuffer[i].store(i < codes.size() ? codes[i] : EndCode);
}

std::vector<uint8_t> Pattern(const std::string& p) {
  std::vector<uint8_t> codes;
  for (char c : p) {
    codes.push_back(c == '.' ? DitMark : DahMark);
    codes.push_back(ElementGap);
  }
  if (codes.size() > 15) codes.resize(15);
  codes.push_back(EndCode);
  return codes;
}

TEST_F(PaddleTest, CaptureDecodesBothTables) {
  struct Case {
    const char* pattern;
    uint16_t key;
  } cases[] = {
      {".-", 0xAA41},      {"-...", 0xAA42},    {"--..", 0xAA5A},  {".----", 0xAA31},
      {"-----", 0xAA30},   {"-..-.", 0xAA2F},   {"....", 0xAA48},  {"........", 0x0E08},
      {".......", 0x0E08}, {"......", 0x0E08},  {"...-.", 0x1117}, {"..--..", 0xAA3F},
      {"-.-.--", 0xAA3F},  {".-.-.-.", 0xAA3F},
  };
  for (const Case& c : cases) {
    FillCapture(Pattern(c.pattern));
    EXPECT_EQ(DecodeCapture(), c.key) << c.pattern;
  }
  std::vector<uint8_t> afterBreakIn = {ElementGap, ElementGap, DitMark, ElementGap, EndCode};
  FillCapture(afterBreakIn);
  EXPECT_EQ(DecodeCapture(), 0xAA00 + '&');
}

TEST_F(PaddleTest, CapturedCharacterIsTakenOnceWhileCaptureIsOn) {
  uint16_t key = 0;
  KeyPattern(".-");
  StepToEnd();
  EXPECT_FALSE(TakePaddleKey(key)) << "capture is off";
  ToggleCapture();
  KeyPattern(".-");
  StepToEnd();
  ASSERT_TRUE(TakePaddleKey(key));
  EXPECT_EQ(key, 0xAA41);
  EXPECT_FALSE(TakePaddleKey(key)) << "the buffer is emptied";
  KeyPattern("........");
  StepToEnd();
  ASSERT_TRUE(TakePaddleKey(key));
  EXPECT_EQ(key, 0x0E08);
}

TEST_F(PaddleTest, PttDelayOnceAndHoldAcrossCharactersCaptureTheCurrentOne) {
  SetPttEnabled(true);
  SetPttDelay(50);  // 58 ticks
  SetPttHold(300);  // 349 ticks
  Keyer.CaptureOn.store(true);
  uint32_t start = TickCount.load();
  KeyPattern(".-");
  // The end wait passes, the hold begins: the capture holds "A".
  while (Keyer.CaptureBuffer[0].load() == EndCode) Step();
  uint16_t key = 0;
  ASSERT_TRUE(TakePaddleKey(key));
  EXPECT_EQ(key, 0xAA41);
  Step(100);
  KeyPattern("-.");
  while (Keyer.CaptureBuffer[0].load() == EndCode) Step();
  ASSERT_TRUE(TakePaddleKey(key));
  EXPECT_EQ(key, 0xAA4E) << "the second character alone";
  StepToEnd();
  EXPECT_EQ(Keyed(), ".- -.");
  auto ptt = PttEdges();
  ASSERT_EQ(ptt.size(), 2u) << "one PTT on for both characters";
  auto keys = KeyEdges();
  EXPECT_EQ(ptt[0].tick, start) << "PTT on with the lever";
  // The delay is read at the next tick and held 58 + 1 ticks.
  EXPECT_EQ(keys.front().tick - ptt[0].tick, 1u + 58 + 1) << "the PTT delay before the first mark";
  EXPECT_GT(ptt[1].tick, keys.back().tick + 349) << "PTT held after the last character";
  EXPECT_FALSE(KeyDownNow());
  EXPECT_EQ(Keyer.WritePos.load(), 1);
}

TEST_F(PaddleTest, QueueRunsRoundTheEndOfTheBankWithoutAGap) {
  SetTestLevers(Levers::Dit);
  // 1279 dits fill the bank; twenty more run round its end.
  const int dits = kBankSize / 2 + 20;
  while (KeyDowns() < dits) Step();
  EXPECT_TRUE(Keyer.PaddleWrapped.load() || Keyer.WritePos.load() < 100);
  SetTestLevers(Levers::None);
  StepToEnd();
  auto edges = KeyEdges();
  auto marks = MarkTicks(edges);
  ASSERT_EQ(static_cast<int>(marks.size()), dits);
  for (uint32_t m : marks) ASSERT_EQ(m, 40u);
  for (std::size_t i = 2; i < edges.size(); i += 2)
    ASSERT_EQ(edges[i].tick - edges[i - 2].tick, 81u) << "dit " << i / 2;
  EXPECT_EQ(Keyer.CurrentBank.load(), 0);
  EXPECT_FALSE(Keyer.PaddleWrapped.load());
}

TEST_F(PaddleTest, LeverSourcesReadTheirLines) {
  struct Case {
    LeverSource source;
    uint16_t base, address;
    uint8_t value;
    Levers levers;
  } cases[] = {
      {LeverSource::Lpt, 0x278, 0x279, 0xFF, Levers::None},
      {LeverSource::Lpt, 0x278, 0x279, 0xDF, Levers::Dit},  // bit 5 low
      {LeverSource::Lpt, 0x278, 0x279, 0xEF, Levers::Dah},  // bit 4 low
      {LeverSource::Lpt, 0x278, 0x279, 0xCF, Levers::Both},
      {LeverSource::Com, 0x2F8, 0x2FE, 0x00, Levers::None},
      {LeverSource::Com, 0x2F8, 0x2FE, 0x10, Levers::Dit},  // CTS
      {LeverSource::Com, 0x2F8, 0x2FE, 0x20, Levers::Dah},  // DSR
      {LeverSource::Com, 0x2F8, 0x2FE, 0xB0, Levers::Both},
  };
  for (const Case& c : cases) {
    SetLeverSource(c.source, c.base);
    SetTestPortInput(c.address, c.value);
    EXPECT_EQ(ReadLevers(), c.levers) << std::hex << c.address << " " << int(c.value);
  }
  // The mouse: the right button is the dit lever, the left the dah lever.
  UseKeyboard(&ScriptedKeyboard);
  SetLeverSource(LeverSource::Mouse);
  PlatformMouseReports(true);
  const Levers mouse[] = {Levers::None, Levers::Dah, Levers::Dit, Levers::Both};
  for (uint8_t b = 0; b < 4; ++b) {
    ScriptMouseButtons(b);
    EXPECT_EQ(ReadLevers(), mouse[b]) << int(b);
  }
  PlatformMouseReports(false);
  EXPECT_EQ(ReadLevers(), Levers::None) << "no reports, no levers";
  SetLeverSource(LeverSource::None);
  EXPECT_EQ(ReadLevers(), Levers::None);
}

TEST_F(PaddleTest, KeyWaitsPollAsOftenAsThePaddleNeeds) {
  UseKeyboard(&ScriptedKeyboard);
  struct Case {
    LeverSource source;
    Levers held;
    bool sending;
    int micros;
    uint16_t callSlot = 1;  // the text sent has a live call field
  } cases[] = {
      {LeverSource::None, Levers::None, false, 0},
      {LeverSource::None, Levers::None, true, kSendingPollMicros},
      {LeverSource::None, Levers::None, true, 0, 0},  // no call field: nothing to watch
      {LeverSource::Com, Levers::None, false, kPaddleRestPollMicros},
      {LeverSource::Com, Levers::Dit, false, kPaddlePollMicros},
      {LeverSource::Mouse, Levers::None, false, 0},
      {LeverSource::Mouse, Levers::Dah, false, kPaddlePollMicros},
      {LeverSource::Mouse, Levers::None, true, kSendingPollMicros},
  };
  for (const Case& c : cases) {
    ResetKeyerEngine();
    SetLeverSource(c.source, kTestPaddlePort);
    PlatformMouseReports(c.source == LeverSource::Mouse);
    ScriptMouseButtons(c.held == Levers::Dah ? 1 : 0);
    SetTestLevers(c.held);
    if (c.sending) SendText("TEST TEST", c.callSlot), Ticks(200);  // well into the message
    PaddleIdle();
    EXPECT_EQ(IdlePollMicros(), c.micros) << static_cast<int>(c.source) << " " << int(c.held);
  }
  PlatformMouseReports(false);
  SetIdlePollMicros(0);
}

// A serial paddle at rest whose port waits for its lines is not polled;
// a lever down is, and the idle chain has the paddle's handler from the
// contest screen on.
TEST_F(PaddleTest, ASerialPaddleAtRestIsWaitedForNotPolled) {
  StartPaddlePoll();
  EXPECT_TRUE(PortInputWatched(kTestPaddlePort));
  RunIdle();
  EXPECT_EQ(IdlePollMicros(), 0);
  SetTestLevers(Levers::Dit);
  RunIdle();
  EXPECT_EQ(IdlePollMicros(), kPaddlePollMicros);
  EXPECT_TRUE(Keyer.Sending.load()) << "the poll in the chain queued the dit";
  SetTestLevers(Levers::None);
  StepToEnd();
  RunIdle();
  EXPECT_EQ(IdlePollMicros(), 0);
  StopPaddle();
  EXPECT_FALSE(PortInputWatched(kTestPaddlePort));
  UseTestLevers();
  RunIdle();
  EXPECT_EQ(IdlePollMicros(), 0) << "out of the chain";
  PaddleIdle();
  EXPECT_EQ(IdlePollMicros(), kPaddleRestPollMicros) << "no wait: polled at rest";
  SetIdlePollMicros(0);
}

}  // namespace
