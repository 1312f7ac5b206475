// The keyer's life: program load (InitCodeTable with the pattern file of the
// current directory), start (StartKeyer's values, its exit handler), the
// settings taken over in one call, and stop. The Threaded tests run the
// real tick thread against the test ports under ThreadSanitizer.
#include <unistd.h>

#include <fstream>
#include <string>

#include "keyer/keyer_fixture.h"
#include "platform/audio.h"
#include "platform/exitchain.h"
#include "support/tempdir.h"
#include "voice/playback.h"

namespace {

using LifecycleTest = KeyerTest;

// Takes the keyer through load, start, settings and stop, and checks its shared state and the port
// registers after each step. The first tests spoil values beforehand, so that a check passes only
// if the call under test really set them, and they drive the handler with manual ticks. The
// KeyerThreaded tests switch to the real tick thread, wait for Sending to drop and stop the thread
// before they read the port log. Tests that call StartKeyer clear the exit chain, since it
// registers a handler there.
TEST_F(LifecycleTest, InitCodeTableReadsThePatternFileOfTheCurrentDirectory) {
  TempDir tmp("tavoinit");
  ASSERT_FALSE(tmp.path.empty());
  const std::string& dir = tmp.path;
  { std::ofstream(dir + "/Tavo.Cod") << "E\t--\n"; }
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The pattern file is looked up in the current directory, so the test moves there and goes back
  // before any check that could leave the test early.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  SetCwPort(PortKind::Com, 0x2F8);
  Keyer.Countdown.store(0);
  Keyer.AbortOnTyping = true;
  InitCodeTable();
  ASSERT_EQ(chdir(old), 0);
  // The file's "--" gives E two dahs, at codes 0 and 2 of its row; the place between them is not a
  // mark.
  EXPECT_EQ(CodeTable[uint8_t('E')][0], DahMark);
  EXPECT_EQ(CodeTable[uint8_t('E')][2], DahMark);
  EXPECT_EQ(Keyer.Countdown.load(), 100);
  EXPECT_EQ(KeyerOutput.CwPortKind.load(), PortKind::Lpt);
  EXPECT_EQ(KeyerOutput.CwPort.load(), 0x378);
  EXPECT_FALSE(Keyer.AbortOnTyping);
}

TEST_F(LifecycleTest, StartKeyerSetsItsStartValuesAndRegistersTheRelease) {
  ResetExitChain();
  SetWeight(70);
  SetSidetone(false);
  Keyer.ReadPos.store(99);
  Keyer.Sending.store(true);
  Keyer.CallSlot.store(3);
  Keyer.WritePos.store(9);
  Keyer.CaptureOn.store(true);
  Keyer.CaptureBuffer[0].store(DitMark);
  StartKeyer();
  EXPECT_EQ(KeyerSettings.Weight.load(), 50);
  EXPECT_EQ(KeyerSettings.Wpm.load(), 30);
  // At 30 WPM a dit is 1200 / 30 = 40 ms, which at about 1.16 ticks per ms is 46 ticks.
  EXPECT_EQ(Keyer.DitTicks.load(), 46);
  EXPECT_DOUBLE_EQ(KeyerSettings.LoopSeconds, 2.0);
  EXPECT_DOUBLE_EQ(KeyerSettings.VoiceLoopSeconds, 8.0);
  EXPECT_TRUE(KeyerOutput.Sidetone.load());
  EXPECT_FALSE(Keyer.Sending.load());
  EXPECT_EQ(Keyer.ReadPos.load(), 1);
  EXPECT_EQ(Keyer.CallSlot.load(), 0);
  EXPECT_EQ(Keyer.WritePos.load(), 1);
  EXPECT_FALSE(Keyer.CaptureOn.load());
  EXPECT_EQ(Keyer.CaptureBuffer[0].load(), EndCode);
  EXPECT_FALSE(AudioIsOpen()) << "null audio in tests";

  // RunManualTicks goes through the installed handler, whereas the fixture's Ticks calls
  // TickHandler directly and would prove nothing here.
  RunManualTicks(3);
  EXPECT_EQ(TickCount.load(), 3u) << "the handler is installed";
  // Both lines are raised first, so that the exit chain has something to release.
  KeyDown();
  PttOn();
  RunExitChain();
  EXPECT_EQ(PortRead(KeyRegisterAddress()), 0);
  EXPECT_EQ(PortRead(PttRegisterAddress()), 0);
  StopKeyer();
  ResetExitChain();
}

// The hook is a lambda without captures, stored as a function pointer, so it counts in a global.
int voiceStops = 0;
const VoicePlaybackBackend kHooks = {nullptr, nullptr, nullptr, nullptr, [] { ++voiceStops; }};

TEST_F(LifecycleTest, StopKeyerLeavesNothingKeyedAndStopsTheVoiceMemory) {
  StartKeyer();
  UseVoicePlayback(&kHooks);
  voiceStops = 0;
  // The text opens PTT with "(" and has no ")", so both the key and PTT are on when StopKeyer
  // comes.
  SendText("(TTTT", 0);
  RunManualTicks(300);
  ASSERT_EQ(PortRead(0x37A) & 1, 1) << "in a mark";
  StopKeyer();
  EXPECT_EQ(voiceStops, 0) << "no voice memory set up";
  EXPECT_FALSE(Keyer.Sending.load());
  EXPECT_EQ(PortRead(0x37A), 0);
  EXPECT_EQ(PortRead(0x378), 0);
  EXPECT_FALSE(KeyerOutput.toneOn.load());
  StartKeyer();
  // Voice is enabled after the start and the keyer stopped again: this time the stop hook must run
  // once.
  SetVoiceEnabled(true);
  StopKeyer();
  EXPECT_EQ(voiceStops, 1);
  UseVoicePlayback(nullptr);
  ResetExitChain();
}

TEST_F(LifecycleTest, ApplyKeyerSettingsTakesEveryValue) {
  KeyerSettingsValues v;
  v.wpm = 35;
  v.weight = 60;
  v.fixedWpm = 25;
  v.sidetone = false;
  v.cqMax = 3;
  v.loopSeconds = 3.5;
  v.voiceLoopSeconds = 9.0;
  v.pttEnabled = true;
  v.pttDelayMs = 100;
  v.pttHoldMs = 50;
  v.cwPortKind = PortKind::Com;
  v.cwPort = 0x3E8;
  v.voiceEnabled = true;
  ApplyKeyerSettings(v);
  // The keyboard tests hold a dit at 35 WPM for 40 ticks, a count of 39; weight 60 lengthens it to
  // 47.
  EXPECT_EQ(Keyer.DitTicks.load(), 47) << "weight applied before the speed";
  EXPECT_EQ(KeyerSettings.FixedWpm.load(), 25);
  EXPECT_FALSE(KeyerOutput.Sidetone.load());
  EXPECT_EQ(KeyerSettings.CqMax.load(), 3);
  EXPECT_DOUBLE_EQ(KeyerSettings.LoopSeconds, 3.5);
  EXPECT_DOUBLE_EQ(KeyerSettings.VoiceLoopSeconds, 9.0);
  EXPECT_TRUE(KeyerSettings.PttEnabled.load());
  EXPECT_EQ(Keyer.PttDelayTicks.load(), 116);
  EXPECT_EQ(Keyer.PttHoldTicks.load(), 58);
  // The key line of a serial port is in the modem control register, at base + 4: 0x3E8 + 4 =
  // 0x3EC.
  EXPECT_EQ(KeyRegisterAddress(), 0x3EC);
  EXPECT_TRUE(KeyerSettings.VoiceEnabled.load());
}

// The real tick thread. Timing is still checked in ticks: the thread may be
// late, but every mark holds its count.
class KeyerThreaded : public KeyerTest {
 protected:
  void SetUp() override {
    KeyerTest::SetUp();
    UseTicks(nullptr);
  }
  void TearDown() override {
    StopTickThread();
    UseTicks(&ManualTicks);
    KeyerTest::TearDown();
  }
};

TEST_F(KeyerThreaded, SendsATextWhileTheMainProgramWorks) {
  SetSpeed(60);
  ASSERT_TRUE(StartTickThread(TickHandler));
  SendText("PARIS", 0);
  // What the main program does meanwhile: loads other banks, sets timings,
  // looks at the state.
  int seen = 0;
  ASSERT_TRUE(WaitFor([&] {
    LoadBank(1, "CQ TEST");
    SetPttHold(100);
    seen += Keyer.ReadPos.load() + KeyerOutput.toneOn.load() + KeyPortConnected();
    return !Keyer.Sending.load();
  }));
  (void)seen;  // what was read is not the point, the reading is
  StopTickThread();
  EXPECT_EQ(Keyed(), ".--. .- .-. .. ...");
  for (uint32_t m : MarkTicks(KeyEdges())) EXPECT_TRUE(m == 24 || m == 70) << m;
}

TEST_F(KeyerThreaded, AbortStopsTheTransmissionForGood) {
  SetSpeed(60);
  ASSERT_TRUE(StartTickThread(TickHandler));
  SendText("TTTTTTTTTT", 0);
  ASSERT_TRUE(WaitFor([] { return Keyer.ReadPos.load() >= 33; })) << "into the third T";
  // The abort: Sending off first, then the register.
  Keyer.Sending.store(false);
  WriteKeyRegister(0);
  PttOff();
  ToneOff();
  ResetQueue();
  ASSERT_TRUE(WaitTicks(58)) << "50 ms of ticks after the abort";
  StopTickThread();
  EXPECT_EQ(PortRead(0x37A), 0);
  EXPECT_FALSE(KeyEdges().back().on);
  EXPECT_LT(KeyEdges().size(), 8u);
}

TEST_F(KeyerThreaded, StartAndStopKeyerRunTheRealThread) {
  ResetExitChain();
  StartKeyer();
  ASSERT_TRUE(TickThreadRunning());
  // StartKeyer sets 30 WPM, so the speed is changed after it.
  SetSpeed(60);
  SendText("EE", 0);
  ASSERT_TRUE(WaitWhileSending());
  StopKeyer();
  EXPECT_FALSE(TickThreadRunning());
  EXPECT_EQ(Keyed(), ". .");
  ResetExitChain();
}

}  // namespace
