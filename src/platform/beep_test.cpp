// The speaker: beeps through a tone back end, or the terminal bell when there
// is none, each for its length and after the screen is up to date; a held
// tone survives a beep.
#include "platform/beep.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace {

std::vector<std::string> events;
int bells = 0;
void RecOn(int hz) {
  events.push_back("on " + std::to_string(hz));
}
void RecOff() {
  events.push_back("off");
}
bool Yes() {
  return true;
}
bool No() {
  return false;
}
void CountBell() {
  ++bells;
}
const BeepBackend kRecorder = {Yes, RecOn, RecOff, CountBell};
const BeepBackend kNoTones = {No, RecOn, RecOff, CountBell};
const BeepBackend kBellOnly = {nullptr, nullptr, nullptr, CountBell};

class BeepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    bells = 0;
    BeepLog = {0, 0, false};
    UseBeep(&kBellOnly);
    UseClock(&FakeClock);
    FakeClockSet({2026, 5, 1, 12, 0, 0, 0});
  }
  void TearDown() override {
    UseBeep(nullptr);
    UseClock(nullptr);
  }
};

TEST_F(BeepTest, WithoutAudioABeepRingsTheBellAndStillLastsItsLength) {
  for (const BeepBackend* b : {&kBellOnly, &kNoTones}) {
    UseBeep(b);
    int64_t t0 = ClockMillis();
    Beep(750, 200);
    EXPECT_EQ(ClockMillis() - t0, 200);
  }
  EXPECT_EQ(bells, 2);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(BeepLog.beeps, 2);
  EXPECT_EQ(BeepLog.lastHz, 750);
}

TEST_F(BeepTest, WithAudioABeepSoundsForItsLength) {
  UseBeep(&kRecorder);
  int64_t t0 = ClockMillis();
  Beep(750, 120);
  EXPECT_EQ(ClockMillis() - t0, 120);
  EXPECT_EQ(events, (std::vector<std::string>{"on 750", "off"}));
  EXPECT_EQ(bells, 0);
}

// A notice written just before a beep (DUPE!!!!) must be on the terminal
// while the tone sounds, with or without an audio output.
int terminalOut = -1;     // read end of the pipe the terminal writes to
int pendingAtSound = -1;  // bytes the terminal had written when the tone began
void NoteTerminal() {
  int n = 0;
  ioctl(terminalOut, FIONREAD, &n);
  pendingAtSound = n;
}

TEST_F(BeepTest, TheScreenIsUpToDateBeforeABeepSounds) {
  const BeepBackend kNoticingBell = {nullptr, nullptr, nullptr, NoteTerminal};
  const BeepBackend kNoticing = {Yes, [](int) { NoteTerminal(); }, [] {}, NoteTerminal};
  for (const BeepBackend* b : {&kNoticingBell, &kNoticing}) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    terminalOut = p[0];
    TerminalUseOutputFd(p[1], 80, 25);
    UseBeep(b);
    VideoReset();
    VideoRam[0] = 'D';
    VideoNotice(0, 1);
    pendingAtSound = -1;
    Beep(750, 400);
    EXPECT_GT(pendingAtSound, 0) << (b == &kNoticing ? "audio" : "bell");
    TerminalRestore();
    close(p[0]);
    close(p[1]);
  }
}

TEST_F(BeepTest, HeldToneGoesOnAfterABeep) {
  UseBeep(&kRecorder);
  SpeakerOn(500);
  Beep(750, 50);
  EXPECT_TRUE(BeepLog.toneOn);
  SpeakerOff();
  EXPECT_FALSE(BeepLog.toneOn);
  EXPECT_EQ(events, (std::vector<std::string>{"on 500", "on 750", "on 500", "off"}));
}

TEST_F(BeepTest, DefaultBellWritesBelToStandardOutput) {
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
