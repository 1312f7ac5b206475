// The fixture of the voice memory's tests: the test PCM stream, a fake clock,
// the scripted keyboard, a clean screen and settings, and a temporary
// directory as the current one (voice file names are short relative ones).
// The voice memory is set up as SOUND ON without BLASTER leaves it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "settings/settings.h"
#include "support/cells.h"
#include "support/tempdir.h"
#include "voice/card.h"
#include "voice/memory.h"
#include "voice/voice.h"

class VoiceMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseClock(&FakeClock);
    FakeClockSet({2026, 8, 1, 12, 0, 0, 0});
    UseKeyboard(&ScriptedKeyboard);
    ScriptClear();
    ScriptOnEmpty(nullptr);
    ResetScreenForTest();
    ConsoleReset();
    ResetSettings();
    unsetenv("BLASTER");
    UseVoiceStream(&TestVoiceStream);
    ResetVoice();
    ResetVoiceTest();
    InitVoice();
    Settings.PttDelayMs = 0;  // the card's arithmetic without the PTT delay
    tmp = std::make_unique<TempDir>("tavovoice");
    ASSERT_FALSE(tmp->path.empty()) << "no temporary directory";
    dir = tmp->path;
    home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    ResetVoice();
    UseVoiceStream(nullptr);
    ScriptOnEmpty(nullptr);
    ScriptClear();
    std::filesystem::current_path(home);
    tmp.reset();
    UseClock(nullptr);
  }

  // Sample i of the made-up messages: distinct, never silence.
  static int16_t Sample(int i) { return static_cast<int16_t>(1000 + i % 30000); }
  // A file of n bytes of Sample(0), Sample(1), ... little-endian.
  static void WriteRaw(const std::string& name, int bytes) {
    std::string data;
    for (int i = 0; i < bytes; ++i) {
      uint16_t s = static_cast<uint16_t>(Sample(i / 2));
      data += static_cast<char>(i % 2 == 0 ? s & 0xFF : s >> 8);
    }
    std::ofstream(name, std::ios::binary) << data;
  }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<int16_t> Samples(int from, int n) {
    std::vector<int16_t> v;
    for (int i = from; i < from + n; ++i) v.push_back(Sample(i));
    return v;
  }
  static std::vector<int16_t> Played(std::size_t from, std::size_t n) {
    if (from + n > VoiceTest.played.size()) return {};
    return std::vector<int16_t>(VoiceTest.played.begin() + static_cast<long>(from),
                                VoiceTest.played.begin() + static_cast<long>(from + n));
  }

  std::unique_ptr<TempDir> tmp;
  std::filesystem::path dir, home;
};
