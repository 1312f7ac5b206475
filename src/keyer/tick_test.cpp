// TickMayKey, the tick thread's question before every tick: over the real
// engine, texts with and without PTT, a CQ loop with its interval, the aux
// pulse of a phone loop and an abort, no tick it said no to ever changes a
// line, and it says no during the long waits, so the thread only watches
// the clock where an edge can come.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "keyer/keyer_fixture.h"
#include "keyer/messages.h"
#include "settings/settings.h"
#include "support/contact.h"

namespace {

constexpr uint8_t kCw = 1, kSsb = 0;

QsoRecord Entry(uint8_t mode) {
  return Qso().Mode(mode).Power(7);
}

class TickAheadTest : public KeyerTest {
 protected:
  void SetUp() override {
    KeyerTest::SetUp();
    ResetSettings();
    ResetMessages();
    SetSpeed(40);
  }
  static uint16_t Lines() {
    return static_cast<uint16_t>(PortRead(KeyRegisterAddress()) << 8 |
                                 PortRead(PttRegisterAddress()));
  }
  // Runs to the end of the sending (or limit ticks); counts the ticks
  // TickMayKey said no to, failing on any of them that changed a line.
  int RunChecked(int limit = 400000) {
    int quiet = 0;
    for (int i = 0; i < limit && Keyer.Sending.load(); ++i) {
      bool may = TickMayKey();
      uint16_t before = Lines();
      TickHandler();
      if (may) continue;
      ++quiet;
      EXPECT_EQ(Lines(), before) << "a line changed on a tick said to change none, tick "
                                 << TickCount.load();
    }
    return quiet;
  }
};

TEST_F(TickAheadTest, NoLineChangesOnATickSaidQuiet) {
  struct Case {
    const char* what;
    std::function<void()> start;
  } cases[] = {
      {"a text", [] { SendText("CQ TEST DE JH1XYZ K", 0); }},
      {"a message with PTT and its delay",
       [] {
         SetPttEnabled(true);
         Settings.Messages[1][1].Assign("TEST JH1XYZ");
         SendMessage(1, 1, Entry(kCw));
       }},
      {"a CQ loop with PTT off in the interval",
       [] {
         SetPttEnabled(true);
         SetCqMax(3);
         SetLoopSeconds(0.1);
         Settings.Messages[1][1].Assign("CQ");
         StartCqLoop(Entry(kCw));
       }},
      {"the aux pulses of a phone loop",
       [] {
         SetCqMax(2);
         SetVoiceLoopSeconds(0.1);
         StartCqLoop(Entry(kSsb));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.start();
    int quiet = RunChecked();
    EXPECT_FALSE(Keyer.Sending.load());
    EXPECT_GT(quiet, 50) << "the countdowns are quiet ticks";
    TearDown();
  }
}

TEST_F(TickAheadTest, AbortAndIdleAreQuietAndTheNextTextKeysOnTime) {
  SendText("TEST TEST", 0);
  Ticks(40);
  AbortSending();
  EXPECT_FALSE(TickMayKey()) << "nothing queued: the thread just sleeps";
  uint16_t before = Lines();
  Ticks(100);
  EXPECT_EQ(Lines(), before);
  SendText("E", 0);
  EXPECT_FALSE(TickMayKey()) << "the first code is read on the second tick";
  Ticks(1);
  EXPECT_TRUE(TickMayKey());
  RunChecked();
  EXPECT_EQ(KeyEdges().size() % 2, 0u);
}

}  // namespace
