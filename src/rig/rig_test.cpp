// Rig control without a radio: the band edges and the mode table, the rig
// settings as the rig thread gets them, the follow step over a sequence of
// readings (held changes, bands outside or left out, a rig lost and found),
// the rig field, and the thread over a scripted back end (reconnects, a
// setting that cannot work, a stop while the radio stalls).
#include "rig/rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/exitchain.h"
#include "settings/settings.h"
#include "support/cells.h"

namespace {

// Both edges of a band belong to it, and one hertz further out belongs to none: 7'300'000 gives
// band 2 and 7'300'001 gives -1. The rows at 10.1, 18.1 and 24.9 MHz expect -1 as well, so a radio
// tuned there has no band index for the entry line to follow.
TEST(RigBands, FrequencyToBandOverTheBandEdges) {
  struct Case {
    uint64_t hz;
    int band;
  } cases[] = {
      {0, -1},
      {1'799'999, -1},
      {1'800'000, 0},
      {1'910'000, 0},
      {2'000'000, 0},
      {2'000'001, -1},
      {3'499'999, -1},
      {3'500'000, 1},
      {3'999'999, 1},
      {4'000'001, -1},
      {6'999'999, -1},
      {7'000'000, 2},
      {7'025'000, 2},
      {7'300'000, 2},
      {7'300'001, -1},
      {10'100'000, -1},
      {13'999'999, -1},
      {14'000'000, 3},
      {14'250'000, 3},
      {14'350'000, 3},
      {14'350'001, -1},
      {18'100'000, -1},
      {21'000'000, 4},
      {21'300'000, 4},
      {21'450'000, 4},
      {21'450'001, -1},
      {24'900'000, -1},
      {27'999'999, -1},
      {28'000'000, 5},
      {29'700'000, 5},
      {29'700'001, -1},
      {50'000'000, 6},
      {54'000'000, 6},
      {54'000'001, -1},
      {143'999'999, -1},
      {144'000'000, 7},
      {148'000'000, 7},
      {148'000'001, -1},
      {419'999'999, -1},
      {433'000'000, 8},
      {450'000'000, 8},
      {1'239'999'999, -1},
      {1'296'000'000, 9},
      {1'300'000'001, -1},
      {2'300'000'000, 10},
      {2'450'000'000, 10},
      {2'450'000'001, -1},
      {5'649'999'999, -1},
      {5'760'000'000, 11},
      {5'925'000'000, 11},
      {5'925'000'001, -1},
  };
  // EXPECT does not stop the loop, so one run reports each wrong frequency, and the printed hertz
  // tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(RigBandOf(c.hz), c.band) << c.hz << " Hz";
}

// A log mode of -1 means the radio's mode has no counterpart in the log. The cast of 200 stands
// for a value without an enumerator: both functions must still answer, with -1 and "?", while
// Unknown gives an empty name so that the rig field shows a frequency alone.
TEST(RigBands, RigModeToLogModeAndName) {
  struct Case {
    RigMode mode;
    int log;
    const char* name;
  } cases[] = {
      {RigMode::Cw, 1, "CW"},
      {RigMode::Cwr, 1, "CWR"},
      {RigMode::Usb, 0, "USB"},
      {RigMode::Lsb, 0, "LSB"},
      {RigMode::Fm, 2, "FM"},
      {RigMode::Am, 3, "AM"},
      {RigMode::Rtty, -1, "RTTY"},
      {RigMode::Data, -1, "DATA"},
      {RigMode::Other, -1, "?"},
      {RigMode::Unknown, -1, ""},
      {static_cast<RigMode>(200), -1, "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RigLogMode(c.mode), c.log) << c.name;
    EXPECT_STREQ(RigModeName(c.mode), c.name);
  }
}

// ---- the settings as the thread gets them ------------------------------------

TEST(RigSettings, ConfigurationFromTheKeys) {
  // The columns after `rig` count only when it is true; in the first two rows they are fillers. A
  // host without a port gets 4532, also after a bracketed IPv6 address: "[::1]" becomes
  // "[::1]:4532". A port must be a whole number from 1 to 65535, so 0, 65536, "45x" and an empty
  // port all give BadSetting.
  struct Case {
    std::vector<std::string> lines;
    bool rig;
    RigStatus status;
    uint32_t model;
    const char* device;
    // A speed that is a number but cannot be used is kept as read (12345), while text that is no
    // number arrives as kRigNotANumber; both end in BadSetting.
    uint32_t baud;
  } cases[] = {
      {{}, false, RigStatus::Connecting, 0, "", 0},
      {{"RIGDEV /dev/ttyUSB0"}, false, RigStatus::Connecting, 0, "", 0},
      {{"RIGCTLD 127.0.0.1:4532"}, true, RigStatus::Connecting, 2, "127.0.0.1:4532", 0},
      {{"RIGCTLD shack"}, true, RigStatus::Connecting, 2, "shack:4532", 0},
      {{"RIGCTLD [::1]:4533"}, true, RigStatus::Connecting, 2, "[::1]:4533", 0},
      {{"RIGCTLD [::1]"}, true, RigStatus::Connecting, 2, "[::1]:4532", 0},
      {{"RIGCTLD :4532"}, true, RigStatus::BadSetting, 2, "", 0},
      {{"RIGCTLD host:0"}, true, RigStatus::BadSetting, 2, "", 0},
      {{"RIGCTLD host:65536"}, true, RigStatus::BadSetting, 2, "", 0},
      {{"RIGCTLD host:45x"}, true, RigStatus::BadSetting, 2, "", 0},
      {{"RIGCTLD host:"}, true, RigStatus::BadSetting, 2, "", 0},
      // rigctld is taken over a model of the file.
      {{"RIGMODEL 1035", "RIGCTLD host:4000"}, true, RigStatus::Connecting, 2, "host:4000", 0},
      {{"RIGMODEL 1035", "RIGDEV /dev/ttyUSB0", "RIGBAUD 38400"},
       true,
       RigStatus::Connecting,
       1035,
       "/dev/ttyUSB0",
       38400},
      {{"RIGMODEL 1"}, true, RigStatus::Connecting, 1, "", 0},
      {{"RIGMODEL 1035", "RIGBAUD 12345"}, true, RigStatus::BadSetting, 1035, "", 12345},
      {{"RIGMODEL 1035", "RIGBAUD fast"}, true, RigStatus::BadSetting, 1035, "", kRigNotANumber},
      {{"RIGMODEL ft991"}, true, RigStatus::BadSetting, kRigNotANumber, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? "no lines" : c.lines.back());
    // The settings are global, so without this a RIGCTLD line from one row would still name a rig
    // in the next.
    ResetSettings();
    for (const std::string& l : c.lines) ApplySettingsLine(l);
    RigConfig config;
    RigStatus status;
    EXPECT_EQ(RigConfigFromSettings(config, status), c.rig);
    // Without a rig the test looks at neither the status nor the configuration; the local `config`
    // has no initial model or speed, so comparing them would read values that may not have been
    // set.
    if (!c.rig) continue;
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(config.model, c.model);
    // For a bad network address the device text is left open and only the model and speed are
    // compared. A bad serial setting still has its device checked.
    if (status != RigStatus::BadSetting || c.model != kRigctldModel) {
      EXPECT_EQ(config.device, c.device);
    }
    EXPECT_EQ(config.baud, c.baud);
  }
}

// ---- the follow step ------------------------------------------------------------

class RigFollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreenForTest();
    ResetSettings();
    // The slot and the follow state outlive a test, so they are cleared before and after each one;
    // otherwise the first reading could count as already followed and give no change.
    ResetRig();
  }
  void TearDown() override { ResetRig(); }
};

RigReading On(uint64_t hz, RigMode m) {
  return {RigStatus::Online, m, hz};
}

// The steps are one sequence and cannot be reordered, since each result depends on what was last
// applied. Leaving the bands forgets the band but not the mode: after 10.12 MHz, 21.02 MHz CW
// gives band 4 and mode -1. Losing the rig forgets both, so the same 14.01 MHz CW afterwards gives
// 3 and 1. RTTY forgets the mode only, so the next CW is a change again.
TEST_F(RigFollowTest, ChangesFollowTheRadioOnceAndWaitUntilTheyMayBeMade) {
  struct Step {
    const char* what;
    RigReading reading;
    bool mayChange;
    bool change;
    int band, mode;
  } steps[] = {
      {"first reading: band and mode", On(7'025'000, RigMode::Cw), true, true, 2, 1},
      {"the same again: nothing", On(7'026'000, RigMode::Cw), true, false, -1, -1},
      {"14 MHz USB", On(14'250'000, RigMode::Usb), true, true, 3, 0},
      {"mode only", On(14'250'000, RigMode::Cw), true, true, -1, 1},
      {"LSB is SSB too", On(14'250'000, RigMode::Lsb), true, true, -1, 0},
      {"USB after LSB: still SSB", On(14'250'000, RigMode::Usb), true, false, -1, -1},
      {"21 MHz with a call typed: held", On(21'300'000, RigMode::Cw), false, false, -1, -1},
      {"still held", On(21'310'000, RigMode::Cw), false, false, -1, -1},
      {"call field empty: made", On(21'310'000, RigMode::Cw), true, true, 4, 1},
      {"outside every band: nothing", On(10'120'000, RigMode::Cw), true, false, -1, -1},
      {"back into 21 MHz: followed again", On(21'020'000, RigMode::Cw), true, true, 4, -1},
      {"1.9 MHz, left out of the settings", On(1'910'000, RigMode::Cw), true, false, -1, -1},
      {"3.5 MHz", On(3'510'000, RigMode::Cw), true, true, 1, -1},
      {"RTTY has no log mode: the mode stays", On(3'590'000, RigMode::Rtty), true, false, -1, -1},
      {"CW again after RTTY is taken", On(3'510'000, RigMode::Cw), true, true, -1, 1},
      {"14 MHz, then lost", On(14'010'000, RigMode::Cw), true, true, 3, -1},
      {"no answer", {RigStatus::NoAnswer, RigMode::Unknown, 0}, true, false, -1, -1},
      {"back on the same band: taken again", On(14'010'000, RigMode::Cw), true, true, 3, 1},
      {"FM", On(145'000'000, RigMode::Fm), true, true, 7, 2},
      {"AM", On(50'400'000, RigMode::Am), true, true, 6, 3},
  };
  // Band 0 runs from 1.8 to 2.0 MHz, so 1'910'000 does have a band, but one that is switched off;
  // the row expects it to be treated like a frequency outside the bands.
  Settings.BandEnabled[0] = false;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    PublishRigReading(s.reading);
    // Left without initial values on purpose of the check: the rows that expect no change still
    // compare with -1, so RigFollow has to write both fields even when it returns false.
    RigChange c;
    EXPECT_EQ(RigFollow(s.mayChange, c), s.change);
    EXPECT_EQ(c.band, s.band);
    EXPECT_EQ(c.mode, s.mode);
  }
}

// Colour 11 marks a reading and 12 the lack of one. The longest text, "no rig (unknown model)", is
// exactly 22 characters and fills the field, so a longer reason would not fit without widening it.
TEST_F(RigFollowTest, FieldShowsTheReadingOrWhyThereIsNone) {
  struct Case {
    RigReading reading;
    const char* text;
    uint8_t attr;
  } cases[] = {
      {On(14'250'000, RigMode::Usb), "14250.00 kHz USB", 11},
      {On(7'025'370, RigMode::Cw), "7025.37 kHz CW", 11},
      {On(1'296'200'000, RigMode::Fm), "1296200.00 kHz FM", 11},
      {On(10'120'000, RigMode::Unknown), "10120.00 kHz ", 11},
      {{RigStatus::Connecting, RigMode::Unknown, 0}, "no rig", 12},
      {{RigStatus::NoAnswer, RigMode::Unknown, 0}, "no rig (no answer)", 12},
      {{RigStatus::CannotOpen, RigMode::Unknown, 0}, "no rig (cannot open)", 12},
      {{RigStatus::BadReply, RigMode::Unknown, 0}, "no rig (bad reply)", 12},
      {{RigStatus::UnknownModel, RigMode::Unknown, 0}, "no rig (unknown model)", 12},
      {{RigStatus::NotSerial, RigMode::Unknown, 0}, "no rig (not serial)", 12},
      {{RigStatus::BadSetting, RigMode::Unknown, 0}, "no rig (bad setting)", 12},
      {{RigStatus::NoHamlib, RigMode::Unknown, 0}, "no rig (no hamlib)", 12},
  };
  // The version line ends at column 45 and the -CL clock starts at 71.
  PutString(25, 1, 15, std::string(21, 'V'));
  PutString(71, 1, 14, "12:00:00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PublishRigReading(c.reading);
    RigChange change;
    // Called for its drawing: the field must follow the reading even while changes are held, so
    // `mayChange` is false and the change is ignored.
    RigFollow(false, change);
    std::string want = c.text;
    // Padding to the full width checks that the tail of the previous text is wiped: "7025.37 kHz
    // CW" has 14 characters and follows "14250.00 kHz USB" with 16.
    want.resize(kRigFieldWidth, ' ');
    EXPECT_EQ(CellText(kRigFieldCol, 1, kRigFieldWidth), want);
    EXPECT_EQ(CellAttr(kRigFieldCol, 1), c.attr);
    EXPECT_EQ(CellText(25, 1, 21), std::string(21, 'V'));
    EXPECT_EQ(CellText(71, 1, 8), "12:00:00");
  }
}

TEST_F(RigFollowTest, FieldComesBackAfterTheScreenWasDrawnOver) {
  PublishRigReading(On(14'250'000, RigMode::Cw));
  RigChange c;
  RigFollow(true, c);
  ClearScreen();
  // Thirty marks from column 40 reach column 69, the last of the field, so the field is wholly
  // covered and eight marks remain to its left. The reading is unchanged, so RigFollow must notice
  // the overwritten screen by itself and redraw, without touching those eight.
  PutString(40, 1, 7, std::string(30, '#'));
  EXPECT_FALSE(RigFollow(true, c));  // nothing new to follow
  EXPECT_EQ(CellText(kRigFieldCol, 1, 15), "14250.00 kHz CW");
  EXPECT_EQ(CellText(40, 1, 8), std::string(8, '#'));
}

TEST_F(RigFollowTest, WithoutARigTheTopRowIsLeftAlone) {
  PutString(40, 1, 7, std::string(30, '#'));
  RigChange c;
  EXPECT_FALSE(RigFollow(true, c));
  EXPECT_EQ(CellText(40, 1, 30), std::string(30, '#'));
  // Calling StartRig must not change the picture: with no rig named it starts no thread, and the
  // next follow step still leaves columns 40 to 69 as they were, not even blanking the field.
  StartRig();  // the settings name no rig
  EXPECT_FALSE(RigThreadRunning());
  EXPECT_FALSE(RigFollow(true, c));
  EXPECT_EQ(CellText(40, 1, 30), std::string(30, '#'));
}

// ---- the thread over a scripted back end --------------------------------------

struct Script {
  // The back end is a set of plain function pointers and cannot carry state, so the script is
  // global. Its members are atomic because the rig thread and the test's thread use them at the
  // same time.
  std::atomic<int> opens{0}, closes{0}, reads{0};
  std::atomic<int> failOpens{0};  // opens still to fail
  std::atomic<RigStatus> openFails{RigStatus::CannotOpen};
  std::atomic<RigStatus> readAnswer{RigStatus::Online};
  std::atomic<uint64_t> hz{7'025'000};
  std::atomic<bool> stall{false};  // read waits while set
  // Lets a test wait until the rig thread is inside a read before it goes on.
  std::atomic<bool> inRead{false};
} script;

// Failed opens are counted too, so the number of successful ones is `opens` less the failures the
// script ordered.
RigStatus ScriptOpen(const RigConfig&) {
  script.opens++;
  if (script.failOpens.load() > 0) {
    script.failOpens--;
    return script.openFails.load();
  }
  return RigStatus::Online;
}
RigStatus ScriptRead(RigReading& r) {
  script.reads++;
  script.inRead = true;
  while (script.stall.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  script.inRead = false;
  // Loaded after the stall has ended, so a released read reports the frequency set by then. The
  // fields are filled even when the answer is a failure.
  r.hz = script.hz.load();
  r.mode = RigMode::Cw;
  return script.readAnswer.load();
}
void ScriptClose() {
  script.closes++;
}
// `tune` is not given and takes its default nullptr, which makes this a back end that cannot set
// the radio.
const RigBackend kScripted = {ScriptOpen, ScriptRead, ScriptClose};

template <typename F>
bool WaitUntil(F pred, int ms = 5000) {
  // With the default of 5000 ms this makes up to 1000 tries 5 ms apart and returns at the first
  // success, so the long limit costs time only when a test fails. The check after the loop covers
  // the last sleep.
  for (int i = 0; i < ms / 5; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

class RigThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreenForTest();
    ResetSettings();
    ResetRig();
    ResetExitChain();
    // Cleared after ResetRig has stopped the thread, so that a running thread does not raise the
    // counters again.
    script.opens = script.closes = script.reads = 0;
    script.failOpens = 0;
    script.openFails = RigStatus::CannotOpen;
    script.readAnswer = RigStatus::Online;
    script.hz = 7'025'000;
    script.stall = false;
    UseRig(&kScripted);
    // Names a rig so that StartRig starts the thread; nothing connects to the address, since
    // ScriptOpen ignores its configuration.
    ApplySettingsLine("RIGCTLD 127.0.0.1:4532");
  }
  void TearDown() override {
    // Released before the thread is stopped: a read still waiting on `stall` would hold ResetRig
    // until its wait for the thread runs out.
    script.stall = false;
    ResetRig();
    ResetExitChain();
  }
};

TEST_F(RigThreadTest, ThreadedReadingsReachTheSlotAndALostRigIsOpenedAgain) {
  // One failure is enough to see the state: the pause before the retry is kRigRetryMs, 1000 ms,
  // while WaitUntil looks about every 5 ms.
  script.failOpens = 1;
  StartRig();
  ASSERT_TRUE(RigThreadRunning());
  // The first open fails: the field says so until the retry succeeds.
  EXPECT_TRUE(WaitUntil([] { return RigNow().status == RigStatus::CannotOpen; }));
  EXPECT_TRUE(WaitUntil([] { return RigNow().status == RigStatus::Online; }));
  EXPECT_EQ(RigNow().hz, 7'025'000u);
  script.hz = 14'250'000;
  EXPECT_TRUE(WaitUntil([] { return RigNow().hz == 14'250'000u; }));
  // The radio stops answering: closed, told, and opened again once it does.
  script.readAnswer = RigStatus::NoAnswer;
  EXPECT_TRUE(WaitUntil([] { return RigNow().status == RigStatus::NoAnswer; }));
  EXPECT_TRUE(WaitUntil([] { return script.closes.load() >= 1; }));
  int opensBefore = script.opens.load();
  script.readAnswer = RigStatus::Online;
  script.hz = 21'300'000;
  EXPECT_TRUE(WaitUntil([] { return RigNow().hz == 21'300'000u; }));
  EXPECT_GT(script.opens.load(), opensBefore);
  // The thread has to end before the counters are compared, or an open without its close yet could
  // be caught. The one open less in the sum is the failure ordered at the start.
  StopRig();
  EXPECT_FALSE(RigThreadRunning());
  // Every successful open has its close.
  EXPECT_EQ(script.closes.load(), script.opens.load() - 1);
}

TEST_F(RigThreadTest, ThreadedSettingThatCannotWorkIsToldAndNotRetried) {
  // Far more failures than needed, so a thread that wrongly retried would fail again and show in
  // `opens` instead of going online.
  script.failOpens = 100;
  script.openFails = RigStatus::UnknownModel;
  StartRig();
  // The thread must end by itself here, before StopRig is called; the reason stays in the slot for
  // the rig field.
  EXPECT_TRUE(WaitUntil([] { return !RigThreadRunning(); }));
  EXPECT_EQ(RigNow().status, RigStatus::UnknownModel);
  EXPECT_EQ(script.opens.load(), 1);
  EXPECT_EQ(script.closes.load(), 0);
  StopRig();

  // A speed no serial port has never reaches the back end.
  ResetRig();
  UseRig(&kScripted);
  ResetSettings();
  ApplySettingsLine("RIGMODEL 1035");
  ApplySettingsLine("RIGBAUD 1234");
  StartRig();
  EXPECT_FALSE(RigThreadRunning());
  EXPECT_EQ(RigNow().status, RigStatus::BadSetting);
  // ResetRig does not touch the script, so the 1 is still the open from the first half; a second
  // one would mean the bad speed had reached the back end.
  EXPECT_EQ(script.opens.load(), 1);
}

TEST_F(RigThreadTest, ThreadedStopDoesNotWaitLongForAStalledRadio) {
  StartRig();
  ASSERT_TRUE(WaitUntil([] { return RigNow().status == RigStatus::Online; }));
  script.stall = true;
  ASSERT_TRUE(WaitUntil([] { return script.inRead.load(); }));
  // The main thread reads the slot without waiting for the stalled thread.
  EXPECT_EQ(RigNow().status, RigStatus::Online);
  auto start = std::chrono::steady_clock::now();
  StopRig();
  auto waited = std::chrono::steady_clock::now() - start;
  // StopRig gives up after about two seconds; the limit of four leaves room for a slow machine yet
  // still catches a stop that waits for the radio.
  EXPECT_LT(waited, std::chrono::seconds(4));
  // Released, the left thread still closes the connection and ends.
  script.stall = false;
  // Waiting here also keeps the left thread from raising `closes` during the next test.
  EXPECT_TRUE(WaitUntil([] { return script.closes.load() == 1; }));
}

TEST_F(RigThreadTest, ThreadedExitChainAsksTheThreadToStop) {
  StartRig();
  ASSERT_TRUE(WaitUntil([] { return RigNow().status == RigStatus::Online; }));
  // StartRig registered its handler in the chain that SetUp emptied, so running the chain has to
  // stop the thread without a call to StopRig.
  RunExitChain();
  EXPECT_TRUE(WaitUntil([] { return !RigThreadRunning(); }));
  EXPECT_EQ(script.closes.load(), 1);
}

}  // namespace

namespace {

TEST(RigTune, BandStartsLieInTheirBandAndModesFitTheFrequency) {
  // All 48 pairs of 12 bands and 4 log modes are tried: a start outside its band would tune the
  // radio to a place that the follow step reads as another band or none.
  for (int band = 0; band < 12; ++band)
    for (int mode = 0; mode < 4; ++mode)
      EXPECT_EQ(RigBandOf(BandStartFor(band, mode)), band) << band << " " << mode;
  EXPECT_EQ(BandStartFor(3, 1), 14'010'000u);
  EXPECT_EQ(BandStartFor(3, 0), 14'150'000u);
  // Band 12 is one past the last index and gives 0, which for a back end's `tune` means that the
  // frequency is not to be set.
  EXPECT_EQ(BandStartFor(12, 1), 0u);
  // The sideband depends on the frequency, with 10 MHz as the divide: 7.06 MHz gives LSB and 14.15
  // MHz gives USB.
  EXPECT_EQ(RigModeFor(0, 7'060'000), RigMode::Lsb);
  EXPECT_EQ(RigModeFor(0, 14'150'000), RigMode::Usb);
  EXPECT_EQ(RigModeFor(1, 14'010'000), RigMode::Cw);
  EXPECT_EQ(RigModeFor(2, 145'000'000), RigMode::Fm);
  EXPECT_EQ(RigModeFor(3, 28'300'000), RigMode::Am);
}

}  // namespace
