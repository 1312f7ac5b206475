// The tone renderer of the audio output: silence when off, soft edges that
// neither click nor leave a tail, the pitch, two tones mixed without
// clipping; and the null back end.
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/beep.h"

namespace {

constexpr int kRate = 48000;
constexpr double kFull = 0.3 * 32767.0;

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AudioToneOff(ToneVoice::Sidetone);
    AudioToneOff(ToneVoice::Beep);
  }
  void TearDown() override { SetUp(); }
  std::vector<int16_t> Render(int n) {
    std::vector<int16_t> out(n);
    RenderTones(st, out.data(), n, kRate);
    return out;
  }
  static int Peak(const std::vector<int16_t>& v, int from, int to) {
    int p = 0;
    for (int i = from; i < to; ++i) p = std::max(p, std::abs(static_cast<int>(v[i])));
    return p;
  }
  static int MaxStep(const std::vector<int16_t>& v, int before) {
    int m = std::abs(v[0] - before);
    for (std::size_t i = 1; i < v.size(); ++i) m = std::max(m, std::abs(v[i] - v[i - 1]));
    return m;
  }
  ToneRenderState st = {};
};

TEST_F(AudioTest, SilentWhenNoToneIsOn) {
  auto v = Render(960);
  EXPECT_EQ(Peak(v, 0, 960), 0);
}

TEST_F(AudioTest, ToneRisesAndFallsWithoutAClick) {
  AudioToneOn(ToneVoice::Sidetone, 800);
  auto on = Render(kRate);  // one second
  // A full-scale sine at 800 Hz changes by at most 2*pi*800/48000 of its
  // peak per sample; a click would be a far larger step.
  const int sineStep = static_cast<int>(kFull * 2 * 3.14159265 * 800 / kRate) + 30;
  EXPECT_LE(MaxStep(on, 0), sineStep);
  EXPECT_LT(Peak(on, 0, 48), kFull * 0.1) << "the first millisecond is still rising";
  EXPECT_NEAR(Peak(on, 480, 960), kFull, kFull * 0.01) << "full after the edge";
  int crossings = 0;
  for (int i = 1; i < kRate; ++i) crossings += (on[i - 1] < 0) != (on[i] < 0);
  EXPECT_NEAR(crossings, 1600, 4) << "800 Hz";

  AudioToneOff(ToneVoice::Sidetone);
  auto off = Render(960);
  EXPECT_LE(MaxStep(off, on.back()), sineStep);
  EXPECT_GT(Peak(off, 0, 48), 0) << "the fall takes its time";
  EXPECT_EQ(Peak(off, 300, 960), 0) << "and leaves nothing behind";
}

TEST_F(AudioTest, SidetoneAndBeepMixWithoutClipping) {
  AudioToneOn(ToneVoice::Sidetone, 800);
  AudioToneOn(ToneVoice::Beep, 750);
  auto v = Render(kRate / 2);
  EXPECT_GT(Peak(v, 0, kRate / 2), kFull * 1.5) << "both sound";
  EXPECT_LE(Peak(v, 0, kRate / 2), 2 * kFull + 1);
  EXPECT_TRUE(AudioToneIsOn(ToneVoice::Beep));
}

TEST_F(AudioTest, NullBackEndOpensNothing) {
  UseAudio(&NullAudio);
  EXPECT_FALSE(AudioOpen());
  EXPECT_FALSE(AudioIsOpen());
  EXPECT_STRNE(AudioError(), "");
  UseAudio(nullptr);
}

}  // namespace
