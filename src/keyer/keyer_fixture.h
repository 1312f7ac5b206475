// The fixture of the keyer's unit tests: test ports, manual ticks, no audio,
// the engine and code table as at program load, the tick count at 0. Tests
// run the handler themselves, tick by tick.
#pragma once

#include <gtest/gtest.h>

#include "keyer/codetable.h"
#include "keyer/engine.h"
#include "keyer/keytrace.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "keyer/paddle.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/tick.h"
#include "settings/settings.h"
#include "support/cells.h"
#include "support/waitfor.h"

class KeyerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseKeyerTestBackends();
    ResetPorts();
    ResetKeyerEngine();
    BuildCodeTable();
    TickCount.store(0);
  }
  void TearDown() override { ResetPorts(); }

  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) TickHandler();
  }
  // Runs the handler until Sending goes off; returns the tick that did it.
  static uint32_t RunToEnd(int limit = 400000) {
    for (int i = 0; i < limit && Keyer.Sending.load(); ++i) TickHandler();
    EXPECT_FALSE(Keyer.Sending.load()) << "still sending after " << limit << " ticks";
    return TickCount.load();
  }
  // Ticks until pred holds; returns whether it did within limit ticks.
  template <typename Pred>
  static bool TickUntil(Pred pred, int limit = 400000) {
    for (int i = 0; i < limit; ++i) {
      if (pred()) return true;
      TickHandler();
    }
    return pred();
  }
  // With the real tick thread: until Sending goes off, or until the thread
  // has run n more ticks; false when that did not happen by the deadline.
  static bool WaitWhileSending() {
    return WaitFor([] { return !Keyer.Sending.load(); });
  }
  static bool WaitTicks(uint32_t n) {
    const uint32_t from = TickCount.load();
    return WaitFor([&] { return TickCount.load() - from >= n; });
  }
  // dit and character gap as held at the current speed (countdown + 1).
  static uint32_t DitHeld() { return Keyer.DitTicks.load() + 1u; }
  static uint32_t CharGapHeld() { return Keyer.CharGapTicks.load() + 1u; }
  static std::string Keyed() { return DecodeKeying(KeyEdges(), DitHeld(), CharGapHeld()); }
};

// The levers of a paddle on COM2 of the test ports (CTS dit, DSR dah), read
// as the port gives them.
inline constexpr uint16_t kTestPaddlePort = 0x2F8;
inline void SetTestLevers(Levers l) {
  const uint8_t bits = static_cast<uint8_t>(l);
  SetTestPortInput(kTestPaddlePort + 6,
                   static_cast<uint8_t>(((bits & 1) ? 0x10 : 0) | ((bits & 2) ? 0x20 : 0)));
}
inline void UseTestLevers() {
  SetLeverSource(LeverSource::Com, kTestPaddlePort);
  SetTestLevers(Levers::None);
}

// The keyer's windows: the settings and messages as at start, a clean
// screen, the scripted keyboard, 35 WPM.
class KeyerScreenTest : public KeyerTest {
 protected:
  void SetUp() override {
    KeyerTest::SetUp();
    ResetSettings();
    ResetMessages();
    ResetScreenForTest();
    UseKeyboard(&ScriptedKeyboard);
    SetSpeed(35);
  }
  void TearDown() override {
    ScriptClear();
    ScriptOnEmpty(nullptr);
    InitPopups();
    KeyerTest::TearDown();
  }
};
