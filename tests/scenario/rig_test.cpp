// The whole logger in-process with a rig in the settings: start-up starts
// the rig thread (over a scripted back end), the first contact is logged on
// the radio's band and mode, and the exit command closes the connection and
// ends the thread.
#include "rig/rig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/startup.h"
#include "keyer/engine.h"
#include "log/persist.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "screen/keys.h"
#include "support/cells.h"
#include "support/logger.h"

namespace {

std::atomic<int> opens{0}, closes{0};
RigStatus Open(const RigConfig& c) {
  ++opens;
  return c.device == "127.0.0.1:4532" ? RigStatus::Online : RigStatus::BadSetting;
}
RigStatus Read(RigReading& r) {
  r.hz = 14'250'000;
  r.mode = RigMode::Usb;
  return RigStatus::Online;
}
void Close() {
  ++closes;
}
const RigBackend kRadio = {Open, Read, Close};

// Spins in the key wait (as the entry line does between keys) until the
// radio's band is on the entry line, then logs a contact and exits.
int waits = 0;
void UntilTheRadioIsFollowed() {
  if (CellText(24, 23, 2) != "14" && ++waits < 5000) {
    ::usleep(1000);
    ScriptPause(1);
    return;
  }
  ScriptText("JA1ABC");
  ScriptKey(Key::Space);
  ScriptText("TK");
  ScriptKeys({Key::Enter, Key::AltX, 'y'});
  ScriptOnEmpty(nullptr);
}

class RigScenario : public LoggerTest {
 protected:
  RigScenario() { workInDir = true; }
};

TEST_F(RigScenario, StartUpFollowsTheRadioAndTheExitClosesIt) {
  std::ofstream("tavo.cfg") << "MYCALL JA1ZZZ\nRIGCTLD 127.0.0.1:4532\n";
  ScriptSetCapsLock(true);
  ResetRig();
  UseRig(&kRadio);
  ScriptKey('x');  // the start banner
  ScriptOnEmpty(UntilTheRadioIsFollowed);
  char name[] = "tavo", log[] = "rigged";
  char* argv[] = {name, log};
  EXPECT_EQ(TavoMain(2, argv, false), 1);

  EXPECT_FALSE(RigThreadRunning());
  EXPECT_EQ(opens.load(), 1);
  EXPECT_EQ(closes.load(), 1);
  std::ifstream f("rigged.bin", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), kQsoRecordSize);
  QsoRecord r = DecodeRecord(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(r.band, 3);
  EXPECT_EQ(r.mode, 0);
}

}  // namespace
