// The card's sample arithmetic over the test stream (what reaches the device,
// period by period), playing, replaying and stopping messages, voice files
// that cannot be played, a device that vanishes, and the BLASTER parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/notices.h"
#include "platform/video.h"
#include "screen/keys.h"
#include "voice/playback.h"
#include "voice/voice_fixture.h"

namespace {

// ---- BLASTER -------------------------------------------------------------

struct BlasterRow {
  const char* text;
  bool valid;
  uint16_t base;
  uint8_t irq, dma8, dma16;
};

TEST(BlasterTest, FieldsAndValidityAsTheCardDocumentsThem) {
  const BlasterRow rows[] = {
      {"A220 I5 D1 H5", true, 0x220, 5, 1, 5},
      {"A240 I10 D3 H7", true, 0x240, 10, 3, 7},
      {"A220 I5 D1 H5 P330 T6", true, 0x220, 5, 1, 5},
      {"a220 i5 d1 h6", true, 0x220, 5, 1, 6},   // read in upper case
      {"A220 I5 D1", false, 0x220, 5, 1, 255},   // no H
      {"A220 I5 D1 H1", false, 0x220, 5, 1, 1},  // H is not a 16-bit channel
      {"A22G I5 D1 H5", false, 255, 5, 1, 5},    // base not hexadecimal
      {"A220 I5 D1 H5 ", true, 0x220, 5, 1, 5},  // a trailing space ends the field
      {"", false, 255, 255, 255, 255},
  };
  for (const BlasterRow& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(ParseBlaster(r.text), r.valid);
    EXPECT_EQ(Blaster.BlasterBase, r.base);
    EXPECT_EQ(Blaster.BlasterIrq, r.irq);
    EXPECT_EQ(Blaster.BlasterDma8, r.dma8);
    EXPECT_EQ(Blaster.BlasterDma16, r.dma16);
  }
  // The last field, without a trailing space, is read to the end of the text.
  EXPECT_EQ(BlasterValue("A220 I5 D1 H7", 'H', false), 7);
}

// ---- playback ------------------------------------------------------------

// Row 24 as the video buffer holds it, and as the screen shows it.
std::string Row24() {
  std::string s;
  for (int x = 1; x <= kScreenCols; ++x)
    s += static_cast<char>(VideoRam[(23 * kScreenCols + x - 1) * 2]);
  return s;
}
std::string Shown24() {
  char row[kScreenCols];
  ShownText(1, 24, kScreenCols, row);
  return std::string(row, sizeof row);
}

TEST_F(VoiceMemoryTest, SetUpWithoutBlasterAndNothingPlaysBeforeAMessage) {
  EXPECT_TRUE(VoiceMemoryReady());
  EXPECT_EQ(VoiceTest.opens, 1);
  EXPECT_FALSE(IsPlaying());
  EXPECT_FALSE(VoicePlaying());
  EXPECT_FALSE(PlayVoiceMessage(1, 1)) << "no file name";
  EXPECT_EQ(RunVoicePeriods(10), 0);
  EXPECT_TRUE(VoiceTest.played.empty());
  ReplayVoice();  // nothing loaded: nothing
  EXPECT_FALSE(IsPlaying());
}

// A sound device named in tavo.cfg that cannot be opened is told with the
// control characters of its name escaped.
TEST_F(VoiceMemoryTest, AnUnusableDeviceIsToldWithItsControlsEscaped) {
  ResetVoice();
  UseVoiceStream(nullptr);
  SetVoiceDevice("tavo_none\x1b]0;x\x07\xc2\x9b");
  testing::internal::CaptureStderr();
  InitVoice();
  std::string err = testing::internal::GetCapturedStderr();
  SetVoiceDevice("");
  EXPECT_FALSE(VoiceMemoryReady());
  EXPECT_NE(err.find("sound device tavo_none\\x1B]0;x\\x07\\u009B: "), std::string::npos) << err;
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(err[i]);
    EXPECT_TRUE(b >= 0x20 && b != 0x7F && b != 0xC2) << "byte " << i << " of " << err;
  }
}

TEST_F(VoiceMemoryTest, ThousandByteFilePlaysFiveHundredSamplesAndEndsOneBlockAfter) {
  for (int bytes : {1000, 1001}) {
    SCOPED_TRACE(bytes);
    ResetVoiceTest();
    WriteRaw("TVOICE1A.RAW", bytes);
    Settings.VoiceFiles[1][1].Assign("TVOICE1A.RAW");
    ASSERT_TRUE(PlayVoiceMessage(1, 1));
    EXPECT_EQ(VoiceMemory.SampleCount, 500);
    // Before the first period: half 1 samples 0-255, half 2 256-499 and 24
    // bytes of silence.
    EXPECT_EQ(std::vector<int16_t>(DmaBuffer[0], DmaBuffer[0] + 256), Samples(0, 256));
    EXPECT_EQ(std::vector<int16_t>(DmaBuffer[1], DmaBuffer[1] + 244), Samples(256, 244));
    EXPECT_EQ(std::vector<int16_t>(DmaBuffer[1] + 244, DmaBuffer[1] + 256),
              std::vector<int16_t>(12, 0));
    EXPECT_TRUE(IsPlaying());
    int interrupts = 0;
    while (!SoundCard.TransferDone.load() && RunVoicePeriods(1) == 1) ++interrupts;
    EXPECT_EQ(interrupts, 3) << "ceil(500 / 256) + 1";
    EXPECT_FALSE(IsPlaying());
    EXPECT_EQ(RunVoicePeriods(10), 1) << "the half being played when the end came";
    ASSERT_EQ(VoiceTest.played.size(), 4u * 256);
    EXPECT_EQ(Played(0, 500), Samples(0, 500));
    EXPECT_EQ(Played(500, 524), std::vector<int16_t>(524, 0));
  }
}

TEST_F(VoiceMemoryTest, ReplayPlaysTheMessageAgainFromItsStartAndNothingAfterStop) {
  WriteRaw("CQ.RAW", 2 * 1000);
  ASSERT_TRUE(PlayVoiceFile("cq.raw")) << "found ignoring case";
  RunVoicePeriods(100);
  ASSERT_FALSE(IsPlaying());
  const std::size_t first = VoiceTest.played.size();
  ReplayVoice();
  EXPECT_TRUE(IsPlaying());
  RunVoicePeriods(100);
  EXPECT_EQ(VoiceTest.played.size(), 2 * first);
  EXPECT_EQ(Played(first, 1000), Samples(0, 1000)) << "first words included";
  // Over a running playback the message starts again at once.
  ReplayVoice();
  RunVoicePeriods(2);
  ReplayVoice();
  RunVoicePeriods(100);
  EXPECT_EQ(Played(2 * first + 512, 1000), Samples(0, 1000));
  StopVoice();
  const std::size_t stopped = VoiceTest.played.size();
  ReplayVoice();
  EXPECT_FALSE(IsPlaying());
  EXPECT_EQ(RunVoicePeriods(10), 0);
  EXPECT_EQ(VoiceTest.played.size(), stopped);
}

TEST_F(VoiceMemoryTest, StopIfPlayingStopsOnlyAPlayingMessage) {
  WriteRaw("M.RAW", 20000);
  EXPECT_FALSE(StopIfPlaying());
  ASSERT_TRUE(PlayVoiceFile("M.RAW"));
  RunVoicePeriods(3);
  EXPECT_TRUE(StopIfPlaying());
  EXPECT_FALSE(IsPlaying());
  EXPECT_FALSE(VoiceMemory.loaded);
  EXPECT_EQ(RunVoicePeriods(10), 0);
  EXPECT_FALSE(StopIfPlaying());
}

TEST_F(VoiceMemoryTest, PttDelayIsSilenceBeforeTheFirstHalf) {
  Settings.PttDelayMs = 200;  // 17.2 periods: 18
  WriteRaw("M.RAW", 1000);
  ASSERT_TRUE(PlayVoiceFile("M.RAW"));
  RunVoicePeriods(100);
  ASSERT_EQ(VoiceTest.played.size(), (18u + 4) * 256);
  EXPECT_EQ(Played(0, 18 * 256), std::vector<int16_t>(18 * 256, 0));
  EXPECT_EQ(Played(18 * 256, 500), Samples(0, 500));
}

// Files that are no message: each is refused with its one line, shown over
// the screen until the next key, which it leaves waiting; nothing plays,
// and the logger goes on.
TEST_F(VoiceMemoryTest, FilesThatHoldNoMessageAreRefusedWithALine) {
  std::ofstream("EMPTY.RAW");
  WriteRaw("ONE.RAW", 1);
  std::filesystem::create_directory("DIR.RAW");
  struct Row {
    const char* name;
    const char* notice;
  } rows[] = {
      {"MISSING.RAW", "Cannot open voice file MISSING.RAW: No such file or directory"},
      {"EMPTY.RAW", "Voice file EMPTY.RAW holds no sound"},
      {"ONE.RAW", "Voice file ONE.RAW holds no sound"},
      {"DIR.RAW", "Voice file DIR.RAW is not a file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScriptKey('J');
    const std::string row = Row24();
    EXPECT_FALSE(PlayVoiceFile(r.name));
    EXPECT_EQ(ScriptPending(), 1) << "the line took the key";
    EXPECT_EQ(VoiceMemory.notice, r.notice);
    EXPECT_EQ(Shown24(), " " + std::string(r.notice) + row.substr(1 + std::strlen(r.notice)));
    EXPECT_EQ(Row24(), row) << "drawn into the buffer";
    EXPECT_EQ(ReadKeyCode() & 0xFF, 'J');
    EXPECT_FALSE(PassingNoticeShown());
    EXPECT_FALSE(IsPlaying());
    EXPECT_FALSE(VoiceMemory.loaded);
    EXPECT_EQ(RunVoicePeriods(5), 0);
  }
}

TEST_F(VoiceMemoryTest, LongerThanTenSecondsPlaysTheFirstTenToldOnce) {
  WriteRaw("LONG.RAW", 2 * (kMaxMessageSamples + 5000));
  ScriptKey('J');
  ASSERT_TRUE(PlayVoiceFile("LONG.RAW"));
  EXPECT_EQ(ScriptPending(), 1);
  EXPECT_NE(Shown24().find("longer than 10 seconds"), std::string::npos);
  ResetPassingNotices();
  EXPECT_EQ(VoiceMemory.notice, "Voice file LONG.RAW is longer than 10 seconds: played to 10 s");
  EXPECT_EQ(VoiceMemory.SampleCount, kMaxMessageSamples);
  RunVoicePeriods(2000);
  EXPECT_EQ(Played(kMaxMessageSamples - 256, 256), Samples(kMaxMessageSamples - 256, 256));
  EXPECT_EQ(Played(kMaxMessageSamples, 256), std::vector<int16_t>(256, 0));
  ASSERT_TRUE(PlayVoiceFile("LONG.RAW")) << "no key scripted: not told again";
}

TEST_F(VoiceMemoryTest, DeviceThatVanishesEndsThePlaybackAndIsOpenedAgainNextTime) {
  WriteRaw("M.RAW", 20000);
  VoiceTest.failAfterPeriods = 5;
  ASSERT_TRUE(PlayVoiceFile("M.RAW"));
  EXPECT_EQ(RunVoicePeriods(100), 5);
  EXPECT_FALSE(IsPlaying());
  EXPECT_TRUE(SoundCard.deviceLost.load());
  VoiceTest.failAfterPeriods = 0;
  const int opens = VoiceTest.opens;
  ASSERT_TRUE(PlayVoiceFile("M.RAW"));
  EXPECT_EQ(VoiceTest.opens, opens + 1);
  EXPECT_TRUE(IsPlaying());
  // A device that cannot be opened at all: told, nothing plays.
  StopVoice();
  VoiceTest.failOpen = true;
  EXPECT_FALSE(PlayVoiceFile("M.RAW"));
  EXPECT_EQ(VoiceMemory.notice.rfind("Cannot play voice messages on ", 0), 0u);
  EXPECT_FALSE(IsPlaying());
}

}  // namespace
