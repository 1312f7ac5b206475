// The engine's control codes: PTT on, delay, off and hold; the CQ and aux
// loops with their repeat codes and random banks; the call field's skip;
// the paddle's end of character and its capture; the voice memory.
#include <set>

#include "keyer/keyer_fixture.h"
#include "voice/playback.h"

namespace {

using CodesTest = KeyerTest;

// Traces each step in ticks: PTT rises at 2, then one tick for its code, 116 of delay, one for
// NextSlot and one to start the mark put the key at 121.
TEST_F(CodesTest, PttOnDelayAndOffAroundAText) {
  SetSpeed(35);
  SetPttDelay(100);  // 116 ticks
  SendText("(E)", 0);
  uint32_t end = RunToEnd();
  auto ptt = PttEdges();
  auto key = KeyEdges();
  ASSERT_EQ(ptt.size(), 2u);
  ASSERT_EQ(key.size(), 2u);
  EXPECT_EQ(ptt[0].tick, 2u);
  EXPECT_EQ(key[0].tick, 2u + 1 + 116 + 1 + 1) << "PTT on, the delay held, NextSlot, mark";
  EXPECT_EQ(ptt[1].tick, key[1].tick + 118 + 1) << "PTT off after the character gap";
  EXPECT_EQ(end, ptt[1].tick + 2) << "NextSlot, then EndCode";
  EXPECT_EQ(PortRead(0x378), 0x00);
}

// Only the row of ')' carries PttOffCode, so in this text the release has to come from the end
// code.
TEST_F(CodesTest, EndCodeReleasesTheKeyAndThePttTheTextSwitchedOn) {
  SendText("(E", 0);
  RunToEnd();
  EXPECT_EQ(PortRead(0x378), 0x00) << "a text without its ')' must not leave PTT on";
  EXPECT_EQ(PortRead(0x37A) & 0x01, 0);
  EXPECT_EQ(Keyer.CallSlot.load(), 0);
  EXPECT_EQ(Keyer.WritePos.load(), 1);
}

// Runs a CQ loop from bank 0 until it stops; returns what each transmission
// keyed (one character per transmission here).
std::vector<std::string> RunCqLoop(const char* msg, int cqMax, uint32_t seed) {
  // The helper is called repeatedly within one test, so edges of an earlier seed must not be
  // decoded again.
  ResetPorts();
  SetSpeed(35);
  SetCqMax(static_cast<uint8_t>(cqMax));
  SeedKeyerRandom(seed);
  Keyer.LoopTicks.store(300);
  Keyer.CqCount.store(0);
  // Each bank keys a different character, E in bank 0, T in 1 and M in 2, so the decoded pattern
  // tells which bank was sent. All end in '@', which keeps the loop going from any of them.
  LoadBank(1, "T@");
  LoadBank(2, "M@");
  SendText(msg, 0);
  // The bound turns a loop that never stops into a failed check instead of a hanging test.
  for (int i = 0; i < 200000 && Keyer.Sending.load(); ++i) TickHandler();
  EXPECT_FALSE(Keyer.Sending.load());
  // 40 and 118 are the dit and the character gap in ticks at speed 35. The pause between
  // transmissions is longer still and decodes as a blank, so ". - --" splits into three entries.
  std::string keyed = DecodeKeying(KeyEdges(), 40, 118);
  std::vector<std::string> tx;
  std::size_t at = 0;
  while (at < keyed.size()) {
    std::size_t sp = keyed.find(' ', at);
    tx.push_back(keyed.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
    at = sp == std::string::npos ? keyed.size() : sp + 1;
  }
  return tx;
}

TEST_F(CodesTest, CqMaxOneSendsOnceThenTheIntervalThenStops) {
  SetSpeed(35);
  SetCqMax(1);
  Keyer.LoopTicks.store(500);
  SendText("E@", 0);
  uint32_t end = RunToEnd();
  auto key = KeyEdges();
  ASSERT_EQ(key.size(), 2u);
  // The row of '@' waits before it tests for a repeat, so the interval is held even when nothing
  // follows. A setting of 500 takes 501 ticks, which puts the end 620 ticks after the key is
  // released.
  EXPECT_EQ(end, key[1].tick + 118 + 1 + 501) << "gap, NextSlot, the interval, then the repeat";
  EXPECT_EQ(Keyer.CqCount.load(), 1);
  EXPECT_EQ(Keyer.ReadPos.load(), 1);
  EXPECT_EQ(Keyer.CurrentBank.load(), 0);
}

TEST_F(CodesTest, CqLoopOfFifteenTakesTransmissionsSixOnFromRandomBanks) {
  std::set<std::string> laterBanks, sixth;
  // Fixed seeds keep the result repeatable. Several are needed because a single one may draw bank
  // 0 for the sixth transmission, which would look as if no draw had taken place.
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 12345u, 0xDEADBEEFu}) {
    auto tx = RunCqLoop("E@", 15, seed);
    ASSERT_EQ(tx.size(), 15u) << "seed " << seed;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tx[i], ".") << "transmission " << i + 1 << " is bank 0";
    for (int i = 5; i < 15; ++i) {
      EXPECT_TRUE(tx[i] == "." || tx[i] == "-" || tx[i] == "--") << tx[i];
      laterBanks.insert(tx[i]);
    }
    sixth.insert(tx[5]);
    EXPECT_EQ(Keyer.CqCount.load(), 15);
    EXPECT_EQ(Keyer.CurrentBank.load(), 0) << "the loop ends back on bank 0";
  }
  EXPECT_EQ(laterBanks.size(), 3u) << "all three banks are drawn";
  EXPECT_GT(sixth.size(), 1u) << "the sixth transmission is already drawn at random";
}

TEST_F(CodesTest, RandomBankIsUniform) {
  SeedKeyerRandom(42);
  int count[3] = {};
  for (int i = 0; i < 30000; ++i) {
    int b = RandomBank();
    ASSERT_GE(b, 0);
    ASSERT_LE(b, 2);
    ++count[b];
  }
  // The standard deviation of each count is about 82, so 400 allows nearly five of them, while a
  // clearly uneven draw still fails.
  for (int c : count) EXPECT_NEAR(c, 10000, 400);
}

TEST_F(CodesTest, AuxLoopPulsesTheAuxLineEachInterval) {
  SetSpeed(35);
  SetCqMax(3);
  Keyer.VoiceLoopTicks.store(200);
  SendText("]|", 0);
  RunToEnd();
  auto aux = LineEdges(0x37A, 0x80);
  // Three passes give six edges: even entries start a pulse and odd ones end it. The pause between
  // pulses follows VoiceLoopTicks and comes to 243 ticks.
  ASSERT_EQ(aux.size(), 6u);
  for (int i = 0; i < 6; i += 2) EXPECT_EQ(aux[i + 1].tick - aux[i].tick, 101u);
  // AuxOff holds a gap (40), NextSlot (1), the interval (201), the repeat (1).
  EXPECT_EQ(aux[2].tick - aux[1].tick, 40u + 1 + 201 + 1);
  EXPECT_EQ(Keyer.CqCount.load(), 3);
  EXPECT_TRUE(KeyEdges().empty()) << "the key line is not touched";
}

TEST_F(CodesTest, CallSkipJumpsBehindTheCallField) {
  SetSpeed(35);
  SendText("AB%%%%%%%%EE", 1);
  // Each character takes 16 positions counted from 1, so 177 is where the twelfth begins, the
  // second E. By then the jump and the first E are over, but the text is still being sent.
  ASSERT_TRUE(TickUntil([] { return Keyer.ReadPos.load() == 16 * 11 + 1; }));
  EXPECT_EQ(Keyer.CallSlot.load(), 0) << "the live call field has been passed";
  EXPECT_TRUE(Keyer.Sending.load());
  RunToEnd();
  EXPECT_EQ(Keyed(), ".- -... . .");
}

TEST_F(CodesTest, CallSkipWithoutCallSlotContinuesAtSlotTen) {
  // E is slot 1, the skip slot 2 and the seven X fill 3 to 9. Had the jump fallen short, the
  // pattern of an X would show up before the T.
  std::string text = "E%" + std::string(7, 'X') + "T";  // T is slot 10
  SendText(text, 0);
  RunToEnd();
  EXPECT_EQ(Keyed(), ". -");
}

// A paddle character as the paddle queues it: dit, gap, end code.
void QueueOneDit(uint16_t paddleWait) {
  SetBankCode(0, 1, DitMark);
  SetBankCode(0, 2, ElementGap);
  SetBankCode(0, 3, PaddleEndCode);
  // WritePos names the last code written, not the next free place. With Countdown at 0 the first
  // tick takes up the dit at once.
  Keyer.WritePos.store(3);
  Keyer.PaddleWait.store(paddleWait);
  Keyer.ReadPos.store(1);
  Keyer.Countdown.store(0);
  Keyer.ElementDone.store(false);
  Keyer.Sending.store(true);
}

TEST_F(CodesTest, PaddleEndWaitsThenCapturesAndEmptiesTheQueue) {
  SetSpeed(35);
  QueueOneDit(5);
  Ticks(80);  // dit 40, gap 40
  EXPECT_FALSE(Keyer.ElementDone.load());
  // Tick 81 runs the end code and marks the element as done. The wait of 5 keeps the queue alive
  // through tick 85, and tick 86 captures and empties it.
  TickHandler();
  EXPECT_TRUE(Keyer.ElementDone.load()) << "the element and its gap are done";
  Ticks(4);
  EXPECT_TRUE(Keyer.Sending.load()) << "still waiting for a further element";
  EXPECT_EQ(Keyer.CaptureBuffer[0].load(), EndCode);
  TickHandler();
  EXPECT_FALSE(Keyer.Sending.load());
  EXPECT_EQ(Keyer.ReadPos.load(), 1);
  EXPECT_EQ(Keyer.WritePos.load(), 1);
  EXPECT_EQ(Keyer.CaptureBuffer[0].load(), DitMark);
  EXPECT_EQ(Keyer.CaptureBuffer[1].load(), ElementGap);
  // The capture closes with EndCode, not with the PaddleEndCode that stood in the queue.
  EXPECT_EQ(Keyer.CaptureBuffer[2].load(), EndCode);
}

TEST_F(CodesTest, PaddleEndWithPttHoldsPttThenDropsIt) {
  SetSpeed(35);
  SetPttEnabled(true);
  SetPttHold(10);  // 11 ticks
  PttOn();
  QueueOneDit(5);
  uint32_t start = TickCount.load();
  RunToEnd();
  auto ptt = PttEdges();
  ASSERT_EQ(ptt.size(), 2u);
  // The sum is 98 ticks. The first PTT edge comes from the PttOn call before start was taken, so
  // only the second belongs to the paddle's end.
  EXPECT_EQ(ptt[1].tick - start, 80u + 5 + 1 + 11 + 1) << "marks, wait, capture, hold, off";
  EXPECT_EQ(BankCode(0, 3), PttHoldCode) << "the end code was replaced";
  EXPECT_TRUE(Keyer.ElementDone.load());
  EXPECT_EQ(Keyer.WritePos.load(), 1);
  EXPECT_EQ(Keyer.ReadPos.load(), 1);
  EXPECT_EQ(Keyer.CaptureBuffer[0].load(), DitMark);
}

bool playing = false;
int replays = 0;
int stops = 0;
// The lambdas capture nothing and so convert to plain function pointers; they work on the
// variables above. Those outlive a test, so each test sets the ones it depends on.
const VoicePlaybackBackend kVoice = {nullptr, nullptr, [] { return playing; }, [] { ++replays; },
                                     [] { ++stops; }};

TEST_F(CodesTest, PttFollowsTheVoiceMemoryWhereItStartsAndHoldsAfterItStops) {
  playing = false;
  UseVoicePlayback(&kVoice);
  SetVoiceEnabled(true);
  SetPttHold(50);  // 58 ticks
  Ticks(10);
  EXPECT_EQ(PortWriteCount.load(), 0);
  playing = true;
  Ticks(10);
  EXPECT_EQ(PortRead(0x378), 0x08);
  EXPECT_EQ(PortWriteCount.load(), 1) << "switched once, not at every tick";
  playing = false;
  uint32_t end = TickCount.load();
  Ticks(100);
  EXPECT_EQ(PortRead(0x378), 0x00);
  auto ptt = PttEdges();
  ASSERT_EQ(ptt.size(), 2u);
  EXPECT_EQ(ptt[1].tick - end, 58u + 1) << "the hold, then off";
  // A CW text that took PTT meanwhile keeps it when the hold runs out.
  playing = true;
  Ticks(2);
  playing = false;
  Keyer.TextPtt.store(true);
  // 100 ticks outlast the hold of 58 and its closing tick, so PTT would have dropped by now if the
  // text did not own it.
  Ticks(100);
  EXPECT_EQ(PortRead(0x378), 0x08);
  Keyer.TextPtt.store(false);
  UseVoicePlayback(nullptr);
}

TEST_F(CodesTest, VoiceLoopRestartsWaitsWhilePlayingAndRepeats) {
  playing = false;
  replays = 0;
  UseVoicePlayback(&kVoice);
  SetCqMax(2);
  Keyer.LoopTicks.store(50);
  SendText("<", 0);
  Ticks(2);
  EXPECT_EQ(replays, 1);
  // Playing is switched on during the short wait that follows the start code, before the engine
  // asks whether the message is still running. The 500 ticks far exceed that wait plus the
  // interval of 50, so only the playing message can hold back a second start.
  playing = true;
  Ticks(500);
  EXPECT_EQ(replays, 1) << "waits while the message plays";
  EXPECT_TRUE(Keyer.Sending.load());
  playing = false;
  RunToEnd();
  EXPECT_EQ(replays, 2);
  EXPECT_EQ(Keyer.CqCount.load(), 2);
  UseVoicePlayback(nullptr);
}

TEST_F(CodesTest, OtherCodesAreStepsOfOneTick) {
  SetSpeed(35);
  LoadBank(0, "E");
  for (int k = 1; k <= 16; ++k) SetBankCode(0, k, static_cast<uint8_t>(0x30 + k));
  SetBankCode(0, 17, ShortWaitCode);  // 21 ticks
  // The E row is copied with its unused places, which hold EndCode, so the text ends after this
  // one character. Sixteen single steps, the wait of 21 and one tick to start the mark give 38.
  for (int k = 0; k < 16; ++k) SetBankCode(0, 18 + k, CodeTable[uint8_t('E')][k]);
  Keyer.Countdown.store(0);
  Keyer.Sending.store(true);
  RunToEnd();
  auto key = KeyEdges();
  ASSERT_EQ(key.size(), 2u);
  EXPECT_EQ(key[0].tick, 16u + 21 + 1);
}

}  // namespace
