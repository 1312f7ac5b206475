// The voice memory on a real ALSA stream, with no sound card: ALSA's own
// file plugin (over its null device) writes what is played to a WAV file and
// reads what is recorded from a prepared raw file, through a configuration
// written here. The audio thread and the tick thread run for real, so the
// names carry "Threaded" (ThreadSanitizer runs them). The plugin keeps no
// time: the audio thread paces it by its back end's clock, which the tests
// of lengths move themselves, so that what was played or recorded follows
// that clock and not the machine's speed. What it all costs and how long it
// really takes are voice_bench's figures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "keyer/engine.h"
#include "keyer/keytrace.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "platform/ports.h"
#include "platform/tick.h"
#include "support/waitfor.h"
#include "voice/card.h"
#include "voice/playback.h"
#include "voice/voice_fixture.h"

namespace {

// The clock the tests move: a pacing sleep of the audio thread waits until
// the clock has reached its time, or until the transfer is being ended (the
// card's block step taken away) or the test lets it go.
std::atomic<int64_t> steppedNs{1000000000};
std::atomic<int64_t> sleepingTo{0};  // the time the audio thread waits for, 0: none
std::atomic<bool> released{false};
int64_t SteppedNow() {
  return steppedNs.load();
}
void SteppedSleepUntil(int64_t t) {
  sleepingTo.store(t);
  while (steppedNs.load() < t && !released.load() && SoundCard.blockStep.load() != nullptr)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  sleepingTo.store(0);
}
// The audio thread has done all the clock allows: it waits for a later
// time, or no transfer is due and none runs.
bool CaughtUp() {
  int64_t to = sleepingTo.load();
  return (to != 0 && to > steppedNs.load()) ||
         (SoundCard.TransferDone.load() && !VoiceStreamSounding());
}
constexpr int64_t kPeriodNs = int64_t(1e9) * kVoicePeriodFrames / kSampleRate;
// Moves the clock on by ns, a period at a time, each once the thread has
// caught up; stops early when done() holds. False when the thread did not
// catch up by the deadline.
template <typename Done>
bool MoveClock(int64_t ns, Done done) {
  for (int64_t moved = 0; moved < ns && !done(); moved += kPeriodNs) {
    if (!WaitFor(CaughtUp)) return false;
    steppedNs.fetch_add(kPeriodNs);
  }
  return WaitFor(CaughtUp);
}

class AlsaThreaded : public VoiceMemoryTest {
 protected:
  void SetUp() override {
    VoiceMemoryTest::SetUp();
    out = (dir / "out.wav").string();
    in = (dir / "in.raw").string();
    const std::string conf = (dir / "asound.conf").string();
    std::ofstream(conf) << "pcm.tavo_side { type null }\n"
                        << "pcm.tavo_voice {\n  type asym\n"
                        << "  playback.pcm { type file slave.pcm { type null } file \"" << out
                        << "\" format \"wav\" }\n"
                        << "  capture.pcm { type file slave.pcm { type null } file \"/dev/null\""
                        << " infile \"" << in << "\" format \"raw\" }\n}\n";
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    SetVoiceDevice("tavo_voice");
    UseClock(nullptr);
    ResetVoice();
    released.store(false);
    stepped = AlsaVoiceStream;
    stepped.now = SteppedNow;
    stepped.sleepUntil = SteppedSleepUntil;
    UseVoiceStream(&stepped);
    InitVoice();
    ASSERT_TRUE(VoiceMemory.ready) << VoiceStreamError();
  }
  void TearDown() override {
    released.store(true);
    ResetVoice();
    UseVoiceStream(nullptr);
    SetVoiceDevice("");
    unsetenv("ALSA_CONFIG_PATH");
    VoiceMemoryTest::TearDown();
  }
  // Moves the clock until IsPlaying is false (5 s at most); the time it took
  // on the clock.
  static double PlayingSeconds() {
    const int64_t t0 = steppedNs.load();
    EXPECT_TRUE(MoveClock(int64_t(5e9), [] { return !IsPlaying(); }));
    return static_cast<double>(steppedNs.load() - t0) / 1e9;
  }
  static uint32_t Le32(const std::string& s, std::size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(s[at + 3]) << 24;
  }
  std::string out, in;
  VoiceStreamBackend stepped;
};

TEST_F(AlsaThreaded, PlayedMessageReachesTheOutputFileWholeAt22050HzInItsTime) {
  WriteRaw("CQ.RAW", 2 * 6615);  // 0.3 s
  ASSERT_TRUE(PlayVoiceFile("CQ.RAW")) << VoiceMemory.notice;
  EXPECT_TRUE(IsPlaying());
  double took = PlayingSeconds();
  EXPECT_GE(took, 0.29) << "the null device is paced by the clock";
  EXPECT_LE(took, 0.6);
  StopVoice();  // the plugin finishes the WAV header at the close
  std::string wav = ReadFile(out);
  ASSERT_GE(wav.size(), 44u + 2 * 6615);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(wav, 24), 22050u) << "sample rate";
  EXPECT_EQ(static_cast<uint8_t>(wav[22]), 1) << "mono";
  EXPECT_EQ(static_cast<uint8_t>(wav[34]), 16) << "16-bit";
  std::string data = wav.substr(44);
  std::string want = ReadFile("CQ.RAW");
  EXPECT_EQ(data.substr(0, want.size()), want) << "the whole message, first";
  EXPECT_EQ(data.substr(want.size()), std::string(data.size() - want.size(), '\0'))
      << "then silence";
  EXPECT_EQ(VoiceReport.underruns.load(), 0u);
}

TEST_F(AlsaThreaded, RecordedMessageIsTheCaptureInputByteForByte) {
  WriteRaw(in, 2 * 44100);  // 2 s
  ASSERT_TRUE(StartRecording(10.0)) << VoiceMemory.notice;
  ASSERT_TRUE(MoveClock(int64_t(0.6e9), [] { return false; })) << "600 ms on the clock";
  EndRecording();
  EXPECT_FALSE(VoiceStreamIsOpen());
  ASSERT_TRUE(SaveRecording("REC.RAW")) << VoiceMemory.notice;
  std::string got = ReadFile("REC.RAW");
  EXPECT_EQ(got.size() % 512, 0u);
  EXPECT_GE(got.size(), 2u * 22050 * 5 / 10) << "about 0.6 s, as the clock went";
  EXPECT_LE(got.size(), 2u * 22050 * 9 / 10);
  EXPECT_EQ(got, ReadFile(in).substr(0, got.size()));
}

// The tick handler and the audio thread in step: a tick, then the clock
// moved on by a tick's time once the audio thread has caught up.
TEST_F(AlsaThreaded, PttIsOnForTheDelayThePlaybackAndTheHold) {
  UseKeyerTestBackends();
  ResetPorts();
  ResetKeyerEngine();
  SetVoiceEnabled(true);
  SetPttHold(100);
  Settings.PttDelayMs = 50;       // 5 periods of silence: 58 ms
  WriteRaw("CQ.RAW", 2 * 11025);  // 0.5 s
  ASSERT_TRUE(PlayVoiceFile("CQ.RAW"));
  const int64_t tickNs = int64_t(1e9) * kTickDivisor / kTickClockHz;
  bool seenOn = false;
  for (int i = 0; i < 6000; ++i) {  // 5 s of ticks at most
    TickHandler();
    bool on = PortRead(PttRegisterAddress()) != 0;
    if (seenOn && !on) break;
    seenOn = seenOn || on;
    ASSERT_TRUE(WaitFor(CaughtUp));
    steppedNs.fetch_add(tickNs);
  }
  auto ptt = PttEdges();
  ASSERT_EQ(ptt.size(), 2u);
  EXPECT_TRUE(ptt[0].on);
  // Delay, message and the card's last (silent) blocks, then the hold.
  double onMs = static_cast<double>(ptt[1].tick - ptt[0].tick) * tickNs / 1e6;
  const double playMs = 1000.0 * 256 * (5 + 44 + 2) / 22050;  // 592 ms
  EXPECT_GE(onMs, playMs + 100 - 15);
  EXPECT_LE(onMs, playMs + 100 + 80);
  EXPECT_EQ(PortRead(PttRegisterAddress()), 0);
  ResetPorts();
}

// The tick thread replays the message of a voice CQ loop while the main
// program plays, stops and records: nothing is left playing or keyed, and
// ThreadSanitizer sees the stream opened and closed under the replays.
TEST_F(AlsaThreaded, LoopReplaysWhileTheMainProgramPlaysStopsAndRecords) {
  UseVoiceStream(nullptr);  // the stream on the real clock: nothing here is timed
  InitVoice();
  ASSERT_TRUE(VoiceMemory.ready) << VoiceStreamError();
  UseKeyerTestBackends();
  ResetPorts();
  ResetKeyerEngine();
  SetVoiceEnabled(true);
  SetPttHold(20);
  SetCqMax(255);
  WriteRaw("CQ.RAW", 2 * 2000);
  WriteRaw(in, 2 * 44100);
  UseTicks(nullptr);
  ASSERT_TRUE(StartTickThread(TickHandler));
  Keyer.LoopTicks.store(5);
  ASSERT_TRUE(PlayVoiceFile("CQ.RAW"));
  SendText("<", 0);
  for (int i = 0; i < 12; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(15 + 7 * (i % 3)));
    if (i % 4 == 3) {
      ASSERT_TRUE(StartRecording(10.0));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EndRecording();
    } else if (i % 2) {
      StopVoice();
    } else {
      ASSERT_TRUE(PlayVoiceFile("CQ.RAW"));
    }
  }
  AbortSending();
  StopVoice();
  EXPECT_TRUE(WaitFor([] { return PortRead(PttRegisterAddress()) == 0; })) << "PTT released";
  StopTickThread();
  UseTicks(&ManualTicks);
  EXPECT_FALSE(IsPlaying());
  EXPECT_FALSE(VoiceStreamIsOpen());
  EXPECT_EQ(PortRead(PttRegisterAddress()), 0);
  ResetPorts();
}

// The sidetone's render thread on a scripted clock: time jumps to each
// sleep's end. A thread that spun at a device that keeps no time would
// never sleep; a paced one sleeps after every period, each time a period
// later.
std::atomic<int> sidetoneSleeps{0};
std::atomic<int64_t> sidetoneNs{1000000000};
std::atomic<int64_t> longestStep{0};  // the most the clock moved in one sleep
int64_t SidetoneNow() {
  return sidetoneNs.load();
}
void SidetoneSleepUntil(int64_t t) {
  int64_t step = t - sidetoneNs.load();
  if (step > longestStep.load()) longestStep.store(step);
  if (t > sidetoneNs.load()) sidetoneNs.store(t);
  sidetoneSleeps.fetch_add(1);
  std::this_thread::yield();
}

// The sidetone's stream is opened before the settings are read: AUDIODEV
// moves it (a device that does not open leaves it closed, and a later good
// one opens it again), and a device that does not keep time is not spun at.
TEST_F(AlsaThreaded, AudioDeviceNamedLaterMovesTheSidetoneStream) {
  static AudioBackend scripted;
  scripted = AlsaAudio;
  scripted.now = SidetoneNow;
  scripted.sleepUntil = SidetoneSleepUntil;
  UseAudio(&scripted);
  unsetenv("TAVO_AUDIODEV");
  SetAudioDevice("tavo_side");
  ASSERT_TRUE(AudioOpen()) << AudioError();
  SetAudioDevice("tavo_no_such_device");
  EXPECT_FALSE(AudioIsOpen());
  sidetoneSleeps.store(0);
  longestStep.store(0);
  const int64_t from = sidetoneNs.load();
  SetAudioDevice("tavo_side");
  EXPECT_TRUE(AudioIsOpen());
  EXPECT_TRUE(WaitFor([] { return sidetoneSleeps.load() >= 100; }))
      << "the null device paced, not spun at";
  AudioClose();
  // 100 sleeps of at most a period each (the device's period is at most
  // its 15 ms buffer): the clock moved by no more than that.
  EXPECT_GT(sidetoneNs.load(), from);
  EXPECT_LE(longestStep.load(), int64_t(15e6));
  SetAudioDevice("tavo_no_such_device");  // no stream wanted: nothing opens
  EXPECT_FALSE(AudioIsOpen());
  SetAudioDevice("");
  UseAudio(&NullAudio);
}

}  // namespace
