// The voice memory on a real ALSA stream, with no sound card: ALSA's own
// file plugin (over its null device) writes what is played to a WAV file and
// reads what is recorded from a prepared raw file, through a configuration
// written here. The audio thread and the tick thread run for real, so the
// names carry "Threaded" (ThreadSanitizer runs them).
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "keyer/engine.h"
#include "keyer/keytrace.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "platform/ports.h"
#include "platform/tick.h"
#include "voice/playback.h"
#include "voice/voice_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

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
    UseVoiceStream(nullptr);
    InitVoice();
    ASSERT_TRUE(VoiceMemory.ready) << VoiceStreamError();
  }
  void TearDown() override {
    ResetVoice();
    SetVoiceDevice("");
    unsetenv("ALSA_CONFIG_PATH");
    VoiceMemoryTest::TearDown();
  }
  // Waits (up to limit) until IsPlaying is false; the time it took.
  static double PlayingSeconds(double limit = 5.0) {
    auto t0 = Clock::now();
    while (IsPlaying() && Clock::now() - t0 < std::chrono::duration<double>(limit))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
  static uint32_t Le32(const std::string& s, std::size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(s[at + 3]) << 24;
  }
  std::string out, in;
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
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EndRecording();
  EXPECT_FALSE(VoiceStreamIsOpen());
  ASSERT_TRUE(SaveRecording("REC.RAW")) << VoiceMemory.notice;
  std::string got = ReadFile("REC.RAW");
  EXPECT_EQ(got.size() % 512, 0u);
  EXPECT_GE(got.size(), 2u * 22050 * 5 / 10) << "about 0.6 s, in real time";
  EXPECT_LE(got.size(), 2u * 22050 * 9 / 10);
  EXPECT_EQ(got, ReadFile(in).substr(0, got.size()));
}

TEST_F(AlsaThreaded, PttIsOnForTheDelayThePlaybackAndTheHold) {
  UseKeyerTestBackends();
  ResetPorts();
  ResetKeyerEngine();
  SetVoiceEnabled(true);
  SetPttHold(100);
  Settings.PttDelayMs = 50;  // 5 periods of silence: 58 ms
  UseTicks(nullptr);
  ASSERT_TRUE(StartTickThread(TickHandler));
  WriteRaw("CQ.RAW", 2 * 11025);  // 0.5 s
  ASSERT_TRUE(PlayVoiceFile("CQ.RAW"));
  // The register is read while the thread runs; the log only after it stopped.
  auto t0 = Clock::now();
  bool seenOn = false;
  while (Clock::now() - t0 < std::chrono::seconds(5)) {
    bool on = PortRead(PttRegisterAddress()) != 0;
    if (seenOn && !on) break;
    seenOn = seenOn || on;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  StopTickThread();
  UseTicks(&ManualTicks);
  auto ptt = PttEdges();
  ASSERT_EQ(ptt.size(), 2u);
  EXPECT_TRUE(ptt[0].on);
  // Delay, message and the card's last (silent) blocks, then the hold.
  double onMs = static_cast<double>(ptt[1].nanos - ptt[0].nanos) / 1e6;
  const double playMs = 1000.0 * 256 * (5 + 44 + 2) / 22050;  // 592 ms
  // Both edges are stamped by the tick thread, late by a tick or a few
  // under load (sanitizer builds, busy cores).
  EXPECT_GE(onMs, playMs + 100 - 15);
  EXPECT_LE(onMs, playMs + 100 + 80);
  EXPECT_EQ(PortRead(PttRegisterAddress()), 0);
  ResetPorts();
}

// The tick thread replays the message of a voice CQ loop while the main
// program plays, stops and records: nothing is left playing or keyed, and
// ThreadSanitizer sees the stream opened and closed under the replays.
TEST_F(AlsaThreaded, LoopReplaysWhileTheMainProgramPlaysStopsAndRecords) {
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
  auto t0 = Clock::now();
  while (PortRead(PttRegisterAddress()) != 0 && Clock::now() - t0 < std::chrono::seconds(2))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  StopTickThread();
  UseTicks(&ManualTicks);
  EXPECT_FALSE(IsPlaying());
  EXPECT_FALSE(VoiceStreamIsOpen());
  EXPECT_EQ(PortRead(PttRegisterAddress()), 0);
  ResetPorts();
}

// The sidetone's stream is opened before the settings are read: AUDIODEV
// moves it (a device that does not open leaves it closed, and a later good
// one opens it again), and a device that does not keep time is not spun at.
TEST_F(AlsaThreaded, AudioDeviceNamedLaterMovesTheSidetoneStream) {
  UseAudio(nullptr);
  unsetenv("TAVO_AUDIODEV");
  SetAudioDevice("tavo_side");
  ASSERT_TRUE(AudioOpen()) << AudioError();
  SetAudioDevice("tavo_no_such_device");
  EXPECT_FALSE(AudioIsOpen());
  SetAudioDevice("tavo_side");
  EXPECT_TRUE(AudioIsOpen());
  struct timespec c0, c1;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
  double cpu = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
  EXPECT_LT(cpu, 0.15) << "the null device paced, not spun at";
  AudioClose();
  SetAudioDevice("tavo_no_such_device");  // no stream wanted: nothing opens
  EXPECT_FALSE(AudioIsOpen());
  SetAudioDevice("");
  UseAudio(&NullAudio);
}

}  // namespace
