// Fuzz target of the settings file reader: any bytes as tavo.cfg, read with
// the end-of-file steps and handed to the keyer as start-up does, against
// the test back ends of the keyer and a fake clock (so "!" lines and SOUND
// ON do not sleep). After every input the
// record must hold values its readers can rely on; what each key means is
// tested by settings_test.cpp.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "keyer/engine.h"
#include "keyer/messages.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/ports.h"
#include "platform/video.h"
#include "settings/settings.h"
#include "voice/voice.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "settings: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool started = [] {
    UseKeyerTestBackends();
    UseClock(&FakeClock);
    FakeClockSet({2026, 8, 1, 12, 0, 0, 0});
    return true;
  }();
  (void)started;
  ResetKeyerEngine();
  InitCodeTable();
  ResetPorts();
  ResetSettings();
  ResetVoice();
  VideoReset();
  ConsoleReset();
  ReadSettingsText(std::string_view(reinterpret_cast<const char*>(data), size));
  StartKeyerFromSettings();  // as start-up hands the record on

  const SettingsRecord& s = Settings;
  Check(s.Wpm >= 1 && s.Wpm <= 60, "Wpm out of 1..60");
  Check(s.FixedWpm >= 1 && s.FixedWpm <= 60, "FixedWpm out of 1..60");
  Check(s.Weight >= 1 && s.Weight <= 99, "Weight out of 1..99");
  Check(s.CqMax >= 1 && s.BackupEvery >= 1, "a count of 0");
  Check(s.BaudIndex <= 9 && s.TncPort >= 1 && s.TncPort <= 2, "serial settings");
  Check((s.DitCode == 1 && s.DahCode == 3) || (s.DitCode == 3 && s.DahCode == 1), "paddle codes");
  Check(std::isfinite(s.LoopSeconds) && s.LoopSeconds >= 0, "LoopSeconds");
  Check(std::isfinite(s.VoiceLoopSeconds) && s.VoiceLoopSeconds >= 0, "VoiceLoopSeconds");
  Check(s.BackupDir.Empty() || s.BackupDir.View().back() == '/', "BackupDir without '/'");
  Check(s.CwPort == BiosPortAddress(s.CwPortKind, s.CwPortNumber), "CW port and its number");
  Check(s.PttDelayMs >= 1 && s.PttHoldMs >= 1, "PTT times");
  Check(KeyerSettings.Wpm.load() == s.Wpm, "the keyer's speed is not the record's");
  Check(!s.VoiceEnabled, "voice memory on without a card layer");
  return 0;
}
