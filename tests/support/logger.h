// The logger as its tests run it: a clean screen, the settings and every run
// state of the logger at their start (ResetLoggerAndBelow), the entry line's and the
// keyer's key rows, the keyer on its test back ends (manual ticks, test
// ports, no audio), the fake clock, scripted keys, the real file operations
// and a temporary directory of the test's own. A test derives from
// LoggerTest, adds what its subject needs in its own SetUp after
// LoggerTest::SetUp(), and may call SetUp() again to start afresh, the
// directory emptied. Whole-program tests set workInDir, so that the program
// finds its files in the directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "keyer/codetable.h"
#include "keyer/engine.h"
#include "keyer/messages.h"
#include "log/entry.h"
#include "log/entrykeys.h"
#include "log/loop.h"
#include "log/persist.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/tick.h"
#include "rig/rig.h"
#include "screen/help.h"
#include "screen/keytable.h"
#include "settings/settings.h"
#include "support/cells.h"
#include "support/tempdir.h"

// One step of a key script: a text typed byte by byte (T) or one key (K).
using KeyStep = std::pair<const char*, uint16_t>;
inline KeyStep T(const char* text) {
  return {text, 0};
}
inline KeyStep K(uint16_t key) {
  return {nullptr, key};
}
// The steps into the scripted keyboard, in order.
inline void ScriptSteps(const KeyStep* first, const KeyStep* last) {
  for (; first != last; ++first) {
    if (first->first)
      ScriptText(first->first);
    else
      ScriptKey(first->second);
  }
}
inline void ScriptSteps(std::initializer_list<KeyStep> steps) {
  ScriptSteps(steps.begin(), steps.end());
}
inline void ScriptSteps(const std::vector<KeyStep>& steps) {
  ScriptSteps(steps.data(), steps.data() + steps.size());
}

// The time the fake clock starts at unless a test sets its own.
inline constexpr ClockDateTime kLoggerTestClock = {2026, 8, 20, 21, 7, 30, 0};

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmp) {
      tmp = std::make_unique<TempDir>("tavotest");
      ASSERT_FALSE(tmp->path.empty()) << "no temporary directory";
      dir = tmp->path;
      if (workInDir) {
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(tmp->path.c_str()), 0);
        inDir = true;
      }
    } else {
      for (const auto& e : std::filesystem::directory_iterator(dir))
        TempDir::Remove(e.path().string());
    }
    // The test back ends and what a process starts with, then the one
    // reset start-up makes.
    VideoReset();
    ResetSettings();
    UseClock(&FakeClock);
    FakeClockSet(kLoggerTestClock);
    UseLogFiles(nullptr);
    UseKeyerTestBackends();
    ResetPorts();
    ResetKeyerEngine();
    TickCount = 0;
    ResetIdle();
    ResetExitChain();
    UseKeyboard(&ScriptedKeyboard);
    ScriptClear();
    ScriptOnEmpty(nullptr);
    UseSuperCheck2Box(nullptr);
    ResetLoggerAndBelow();
    DisplayCodePage437 = false;
    InitFrameChars();
  }
  void TearDown() override {
    ScriptOnEmpty(nullptr);
    ScriptClear();
    UseLogFiles(nullptr);
    ResetPersistence();
    ResetRig();
    ResetIdle();
    ResetPorts();
    InitPopups();
    UseSuperCheck2Box(nullptr);
    UseClock(nullptr);
    if (inDir) {
      EXPECT_EQ(chdir(cwd), 0);
      inDir = false;
    }
    tmp.reset();
  }
  // A file's path in the test's directory.
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  bool workInDir = false;     // set in the test's constructor
  std::filesystem::path dir;  // the test's temporary directory

 private:
  std::unique_ptr<TempDir> tmp;
  bool inDir = false;
  char cwd[PATH_MAX] = {};
};
