// The engine's timing in ticks: speed and weight, the countdown rule (a code
// that loads N holds N + 1 ticks, NextSlot one more), loading texts with the
// speed prefix, and the characters that end, hold or shape a text.
#include <cmath>
#include <cstring>

#include "keyer/keyer_fixture.h"

namespace {

using EngineTest = KeyerTest;

// A dit at 35 wpm loads 39 ticks, and the tick that reads the next code is added, so the mark
// holds 40. The character gap loads 117 and holds 118 by the same rule, and the NextSlot code that
// moves to slot 2 costs one tick with the key up.
TEST_F(EngineTest, EFollowedByEAt35WpmIsTickExact) {
  SetSpeed(35);
  SendText("EE", 0);
  RunToEnd();
  auto e = KeyEdges();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].tick, 2u) << "the first code is read on the second tick after SendText";
  EXPECT_EQ(e[1].tick - e[0].tick, 40u) << "dit";
  EXPECT_EQ(e[2].tick - e[1].tick, 118u + 1u) << "character gap, then one NextSlot tick";
  EXPECT_EQ(e[3].tick - e[2].tick, 40u) << "dit";
}

TEST_F(EngineTest, DahAt35WpmHolds118Ticks) {
  SetSpeed(35);
  SendText("T", 0);
  RunToEnd();
  EXPECT_EQ(MarkTicks(KeyEdges()), std::vector<uint32_t>{118});
}

// Expected values are the counts stored in the engine, each one less than the ticks the code
// really holds.
struct SpeedRow {
  int wpm, weight, dit, dah, gap, charGap;
};

// A dit lasts 1200 / wpm ms: at 35 wpm 34.29 ms or 39.9 ticks, cut to 39. The dah is three times
// the cut value, 117, not 119. Weight 60 scales the mark by 60/50 and the gap by 40/50, giving 47
// and 31; at 100 or 0 one of the two vanishes.
TEST_F(EngineTest, SpeedAndWeightGiveTheTickCounts) {
  const SpeedRow rows[] = {
      {20, 50, 69, 207, 69, 207},      {35, 50, 39, 117, 39, 117}, {35, 60, 47, 141, 31, 93},
      {60, 50, 23, 69, 23, 69},        {35, 100, 79, 237, 0, 0},   {35, 0, 0, 0, 79, 237},
      {1, 50, 1396, 4188, 1396, 4188},
  };
  for (const SpeedRow& r : rows) {
    // The weight goes first because only SetSpeed turns it into tick counts; in the other order
    // each row would be checked with the weight of the row before.
    SetWeight(static_cast<uint8_t>(r.weight));
    SetSpeed(static_cast<uint8_t>(r.wpm));
    SCOPED_TRACE(testing::Message() << r.wpm << " wpm, weight " << r.weight);
    EXPECT_EQ(KeyerSettings.Wpm.load(), r.wpm);
    EXPECT_EQ(Keyer.DitTicks.load(), r.dit);
    EXPECT_EQ(Keyer.DahTicks.load(), r.dah);
    EXPECT_EQ(Keyer.GapTicks.load(), r.gap);
    EXPECT_EQ(Keyer.CharGapTicks.load(), r.charGap);
  }
}

// A count of 0 must not skip a code or wait forever: the N + 1 rule leaves it one tick, so a dit
// at weight 0 still gives a key-down and a key-up edge.
TEST_F(EngineTest, ExtremeWeightsStillKeepEveryCodeOneTick) {
  SetWeight(100);
  SetSpeed(35);
  SendText("EE", 0);
  RunToEnd();
  auto e = KeyEdges();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[1].tick - e[0].tick, 80u);
  EXPECT_EQ(e[2].tick - e[1].tick, 2u) << "a gap of 0 holds one tick, NextSlot one more";

  ResetPorts();
  SetWeight(0);
  SetSpeed(35);
  SendText("E", 0);
  RunToEnd();
  EXPECT_EQ(MarkTicks(KeyEdges()), std::vector<uint32_t>{1});
}

TEST_F(EngineTest, SpeedsOutsideOneToSixtyAreIgnored) {
  SetSpeed(35);
  for (int wpm : {0, 61, 255}) {
    SetSpeed(static_cast<uint8_t>(wpm));
    EXPECT_EQ(KeyerSettings.Wpm.load(), 35) << wpm;
    EXPECT_EQ(Keyer.DitTicks.load(), 39) << wpm;
  }
  // One step beyond either end asks for 61 or 0, which the range rule drops, so the speed stays at
  // the limit instead of wrapping round.
  SetSpeed(60);
  SpeedUp();
  EXPECT_EQ(KeyerSettings.Wpm.load(), 60);
  SetSpeed(1);
  SpeedDown();
  EXPECT_EQ(KeyerSettings.Wpm.load(), 1);
  SpeedUp();
  EXPECT_EQ(KeyerSettings.Wpm.load(), 2);
  EXPECT_EQ(Keyer.DitTicks.load(), 698) << "SpeedUp recomputes the ticks";
}

// SavedWpm serves as both the speed to return to and the flag that the fixed speed is in force.
// Zero can mean "none" because it is never a valid speed.
TEST_F(EngineTest, ToggleFixedSpeedSwitchesAndComesBack) {
  SetSpeed(35);
  SetFixedSpeed(20);
  ToggleFixedSpeed();
  EXPECT_EQ(KeyerSettings.Wpm.load(), 20);
  EXPECT_EQ(Keyer.SavedWpm.load(), 35);
  EXPECT_EQ(Keyer.DitTicks.load(), 69);
  ToggleFixedSpeed();
  EXPECT_EQ(KeyerSettings.Wpm.load(), 35);
  EXPECT_EQ(Keyer.SavedWpm.load(), 0);
}

// A delay of 0 is raised to 1 ms, which still gives one tick (1000 / 859 = 1.16). For 200 ms the
// result is 232.8, cut to 232; the largest setting gives 76292, too much for 16 bits, hence the
// 32-bit counts.
TEST_F(EngineTest, PttDelayAndHoldAreStoredInTicks) {
  const struct {
    uint16_t ms;
    uint16_t keptMs;
    int32_t ticks;
  } rows[] = {{0, 1, 1}, {1, 1, 1}, {200, 200, 232}, {859, 859, 1000}, {65535, 65535, 76292}};
  for (const auto& r : rows) {
    SetPttDelay(r.ms);
    SetPttHold(r.ms);
    EXPECT_EQ(KeyerSettings.PttDelayMs.load(), r.keptMs) << r.ms;
    EXPECT_EQ(Keyer.PttDelayTicks.load(), r.ticks) << r.ms;
    EXPECT_EQ(KeyerSettings.PttHoldMs.load(), r.keptMs) << r.ms;
    EXPECT_EQ(Keyer.PttHoldTicks.load(), r.ticks) << r.ms;
  }
}

// Negative times and NaN give 0, and a time too long for the count gives the largest value, since
// converting an out-of-range double to an integer is undefined in C++.
TEST_F(EngineTest, SecondsToTicksStaysInRange) {
  EXPECT_EQ(SecondsToTicks(2.0), 2328);
  EXPECT_EQ(SecondsToTicks(8.0), 9313);
  EXPECT_EQ(SecondsToTicks(0.0), 0);
  EXPECT_EQ(SecondsToTicks(-5.0), 0);
  EXPECT_EQ(SecondsToTicks(1e12), INT32_MAX);
  EXPECT_EQ(SecondsToTicks(std::nan("")), 0);
}

// The bank holds text's rows slot by slot, then EndCode.
void ExpectBankHolds(int bank, std::string_view text) {
  // Slot i + 1 starts at position i * 16 + 1. The cast to uint8_t keeps characters from 0x80 up
  // from becoming a negative index into CodeTable.
  for (std::size_t i = 0; i < text.size(); ++i)
    for (int k = 0; k < kCodesPerRow; ++k)
      ASSERT_EQ(BankCode(bank, static_cast<int>(i) * 16 + k + 1),
                CodeTable[static_cast<uint8_t>(text[i])][k])
          << "slot " << i + 1 << " position " << k + 1;
  EXPECT_EQ(BankCode(bank, static_cast<int>(text.size()) * 16 + 1), EndCode);
}

// The prefix takes three characters whether or not they form a valid speed: ">2XAB" loads "AB" and
// ">61E" loads "E", both with the speed unchanged. A shorter text is used up whole, and a ">"
// further in is loaded as text.
TEST_F(EngineTest, SpeedPrefixSetsTheSpeedAndIsNotLoaded) {
  const struct {
    const char* text;
    int wpm;
    const char* loaded;
  } rows[] = {
      {">25CQ", 25, "CQ"}, {">2XAB", 35, "AB"}, {">61E", 35, "E"},      {">00E", 35, "E"},
      {">5", 5, ""},       {">", 35, ""},       {"CQ>25", 35, "CQ>25"},
  };
  for (const auto& r : rows) {
    SetSpeed(35);
    SCOPED_TRACE(r.text);
    LoadBank(1, r.text);
    EXPECT_EQ(KeyerSettings.Wpm.load(), r.wpm);
    ExpectBankHolds(1, r.loaded);
  }
}

TEST_F(EngineTest, SpeedPrefixHoldsForEverythingSentAfter) {
  SetSpeed(35);
  SendText(">25E", 0);
  RunToEnd();
  EXPECT_EQ(MarkTicks(KeyEdges()), std::vector<uint32_t>{56}) << "25 wpm: dit 55";
  ResetPorts();
  SendText("E", 0);
  RunToEnd();
  EXPECT_EQ(MarkTicks(KeyEdges()), std::vector<uint32_t>{56});
}

// After 50 ticks the mark in slot 1 has already been read, so the first E stands and only slots 2
// and 3 play as T.
TEST_F(EngineTest, LoadBankLeavesThePlayerWhereItIs) {
  SendText("EEE", 0);
  Ticks(50);
  uint16_t pos = Keyer.ReadPos.load();
  LoadBank(0, "TTT");
  EXPECT_EQ(Keyer.ReadPos.load(), pos);
  EXPECT_TRUE(Keyer.Sending.load());
  EXPECT_EQ(Keyer.CurrentBank.load(), 0);
  RunToEnd();
  EXPECT_EQ(Keyed(), ". - -") << "the rest of bank 0 is played from the new text";
}

// Slot 159 starts at position 2529 and holds the last character kept; slot 160 starts at 2545 and
// is reserved for EndCode, without which the handler would run on round the bank.
TEST_F(EngineTest, TextLongerThanTheBankIsCut) {
  std::string text(255, 'E');
  EXPECT_EQ(LoadBank(2, text), kMaxTextSlots);
  EXPECT_EQ(BankCode(2, 158 * 16 + 1), DitMark);
  EXPECT_EQ(BankCode(2, 159 * 16 + 1), EndCode) << "the last slot ends the bank";
  EXPECT_EQ(LoadBank(3, "E"), 0) << "no bank 3";
}

// The hold does not advance ReadPos, so the handler meets the same code again until it is
// overwritten or Sending goes off. Keyboard mode waits for the next typed character in this way.
TEST_F(EngineTest, HashHoldsUntilAborted) {
  SendText("E#E", 0);
  Ticks(20000);
  EXPECT_TRUE(Keyer.Sending.load());
  EXPECT_EQ(Keyer.ReadPos.load(), 17) << "held at the first position of slot 2";
  EXPECT_EQ(Keyed(), ".");
  Keyer.Sending.store(false);  // the abort
  Ticks(1000);
  EXPECT_EQ(Keyed(), ".");
}

TEST_F(EngineTest, CharacterWithoutPatternEndsTheText) {
  for (const char* text : {"EbE", "E$E", "E\x80"}) {
    ResetPorts();
    SendText(text, 0);
    RunToEnd();
    EXPECT_EQ(Keyed(), ".") << text;
    EXPECT_EQ(Keyer.ReadPos.load(), 1);
    EXPECT_FALSE(KeyerOutput.toneOn.load());
  }
}

TEST_F(EngineTest, CharactersKeyTheirPatterns) {
  const struct {
    const char* text;
    const char* keyed;
  } rows[] = {
      {"aks", ".-.-. -.--. ...-.-"},
      {"~", "-...-.-"},
      {",.", ".-.-.- .-.-.-"},
      {"-/=?", "-....- -..-. -...- ..--.."},
      {"PARIS", ".--. .- .-. .. ..."},
      {"0123456789", "----- .---- ..--- ...-- ....- ..... -.... --... ---.. ----."},
      {"pq E", ".- ."},  // p and q join without a character gap
  };
  SetSpeed(35);
  for (const auto& r : rows) {
    ResetPorts();
    SendText(r.text, 0);
    RunToEnd();
    EXPECT_EQ(Keyed(), r.keyed) << r.text;
  }
}

// The key-up time runs from the end of the first E to the start of the second. A space adds an
// element gap (40), a character gap (118) and NextSlot (1) to the 119 already there, 278 in all.
TEST_F(EngineTest, SpacingCharactersAddTheirGaps) {
  SetSpeed(35);
  const struct {
    const char* text;
    uint32_t keyUp;
  } rows[] = {
      {"EE", 119},                  // character gap + NextSlot
      {"E E", 119 + 40 + 118 + 1},  // word gap: seven units at weight 50
      {"E_E", 119 + 40 + 1},        // one unit more
      {"E{E", 119 + 16},            // the line-break slot runs through in 16 ticks
  };
  for (const auto& r : rows) {
    ResetPorts();
    SendText(r.text, 0);
    RunToEnd();
    auto e = KeyEdges();
    ASSERT_EQ(e.size(), 4u) << r.text;
    EXPECT_EQ(e[2].tick - e[1].tick, r.keyUp) << r.text;
  }
}

TEST_F(EngineTest, SidetoneFollowsTheMarksWhenOn) {
  SendText("E", 0);
  Ticks(3);
  EXPECT_TRUE(KeyerOutput.toneOn.load());
  EXPECT_EQ(KeyerOutput.toneHz.load(), kSidetoneHz);
  RunToEnd();
  EXPECT_FALSE(KeyerOutput.toneOn.load());
  SetSidetone(false);
  SendText("E", 0);
  Ticks(3);
  EXPECT_FALSE(KeyerOutput.toneOn.load());
  // Still the one start from the first E: the second was keyed without tone.
  EXPECT_EQ(KeyerOutput.toneStarts.load(), 1u);
  RunToEnd();
  EXPECT_EQ(KeyEdges().size(), 4u) << "the key line is keyed all the same";
}

TEST_F(EngineTest, CountdownRunsOutWhileNotSending) {
  EXPECT_EQ(Keyer.Countdown.load(), 100);
  Ticks(100);
  EXPECT_EQ(Keyer.Countdown.load(), 0);
  EXPECT_EQ(Keyer.DividerCount.load(), 100 % 64);
  EXPECT_EQ(PortWriteCount.load(), 0) << "nothing sent, nothing written";
}

// The handler must check both the position and the bank number before indexing SendBuffer; a
// single dit shows that it fell back to position 1 of bank 0.
TEST_F(EngineTest, StrayPositionsRestartTheBankInsteadOfReadingOutside) {
  LoadBank(0, "E");
  Keyer.Countdown.store(0);
  Keyer.Sending.store(true);
  for (uint16_t pos : {uint16_t{0}, uint16_t{2561}, uint16_t{65535}}) {
    ResetPorts();
    Keyer.ReadPos.store(pos);
    Keyer.CurrentBank.store(7);
    Keyer.Sending.store(true);
    RunToEnd();
    EXPECT_EQ(Keyed(), ".") << pos;
  }
}

TEST_F(EngineTest, NextSlotFromTheLastSlotWrapsToTheFirst) {
  LoadBank(0, "T");
  // Slot 160 is written by hand because LoadBank never puts a character there. The keyboard ring
  // does use it, and needs the step from slot 160 back to slot 1.
  for (int k = 0; k < 16; ++k) SetBankCode(0, 159 * 16 + k + 1, CodeTable[uint8_t('E')][k]);
  Keyer.ReadPos.store(159 * 16 + 1);
  Keyer.Countdown.store(0);
  Keyer.Sending.store(true);
  RunToEnd();
  EXPECT_EQ(Keyed(), ". -");
}

TEST_F(EngineTest, ResetQueueRestartsTheQueue) {
  // Each field starts away from its reset value, so one left out by ResetQueue would show.
  Keyer.ReadPos.store(300);
  Keyer.WritePos.store(40);
  Keyer.ElementDone.store(false);
  Keyer.Countdown.store(77);
  ResetQueue();
  EXPECT_EQ(Keyer.ReadPos.load(), 1);
  EXPECT_EQ(Keyer.WritePos.load(), 1);
  EXPECT_TRUE(Keyer.ElementDone.load());
  EXPECT_EQ(Keyer.Countdown.load(), 1);
}

}  // namespace

namespace {

// A text that switched PTT on and stops before its own PTT-off code (at a
// character without a pattern, or at the end of a loop) never leaves the
// transmitter keyed; nor does a new text break in on a mark.
TEST_F(EngineTest, TextEndingBeforeItsPttOffReleasesPtt) {
  SetPttEnabled(true);
  SetSpeed(35);
  for (const char* text : {"(Eb)", "(E"}) {
    SCOPED_TRACE(text);
    ResetPorts();
    SendText(text, 0);
    RunToEnd();
    auto p = PttEdges();
    ASSERT_FALSE(p.empty());
    EXPECT_FALSE(p.back().on) << "PTT left on";
  }
}

// The second text breaks in while the dah is down. Its own PTT delay is 232 ticks and the dah
// would last 118, so a key-up within 3 ticks can only come from the change of text.
TEST_F(EngineTest, NewTextReleasesTheKeyOfTheOneBrokenOff) {
  SetPttEnabled(true);
  SetPttDelay(200);
  SetSpeed(35);
  SendText("(T)", 0);
  ASSERT_TRUE(TickUntil([] { return !KeyEdges().empty() && KeyEdges().back().on; }));
  SendText("(E)", 0);
  Ticks(3);
  auto e = KeyEdges();
  ASSERT_FALSE(e.empty());
  EXPECT_FALSE(e.back().on) << "the key stays down through the new text's PTT delay";
}

}  // namespace
