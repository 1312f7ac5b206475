// The speaker: beeps through a tone back end for their length, or the
// terminal bell when there is none; a held tone survives a beep.
#include "platform/beep.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace {

std::vector<std::string> events;
int bells = 0;
void RecOn(int hz) {
  events.push_back("on " + std::to_string(hz));
}
void RecOff() {
  events.push_back("off");
}
const BeepBackend kRecorder = {RecOn, RecOff, true};
const BeepBackend kNoTones = {RecOn, RecOff, false};

class BeepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    bells = 0;
    BeepLog = {0, 0, false};
    SetTerminalBellHook([] { ++bells; });
    UseFakeClock({2026, 5, 1, 12, 0, 0, 0});
  }
  void TearDown() override {
    SetBeepBackend(nullptr);
    SetTerminalBellHook(nullptr);
    UseRealClock();
  }
};

TEST_F(BeepTest, WithoutAudioABeepRingsTheBellAndDoesNotWait) {
  for (const BeepBackend* b : {static_cast<const BeepBackend*>(nullptr), &kNoTones}) {
    SetBeepBackend(b);
    int64_t t0 = ClockMillis();
    Beep(750, 200);
    EXPECT_EQ(ClockMillis(), t0);
  }
  EXPECT_EQ(bells, 2);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(BeepLog.beeps, 2);
  EXPECT_EQ(BeepLog.lastHz, 750);
}

TEST_F(BeepTest, WithAudioABeepSoundsForItsLength) {
  SetBeepBackend(&kRecorder);
  int64_t t0 = ClockMillis();
  Beep(750, 120);
  EXPECT_EQ(ClockMillis() - t0, 120);
  EXPECT_EQ(events, (std::vector<std::string>{"on 750", "off"}));
  EXPECT_EQ(bells, 0);
}

TEST_F(BeepTest, HeldToneGoesOnAfterABeep) {
  SetBeepBackend(&kRecorder);
  SpeakerOn(500);
  Beep(750, 50);
  EXPECT_TRUE(BeepLog.toneOn);
  SpeakerOff();
  EXPECT_FALSE(BeepLog.toneOn);
  EXPECT_EQ(events, (std::vector<std::string>{"on 500", "on 750", "on 500", "off"}));
}

TEST_F(BeepTest, DefaultBellWritesBelToStandardOutput) {
  SetTerminalBellHook(nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int saved = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  TerminalBell();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fds[1]);
  char c = 0;
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, '\a');
  close(fds[0]);
}

}  // namespace
