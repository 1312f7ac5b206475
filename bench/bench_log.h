// What the log benchmarks share: a made-up contest contact by number (calls
// repeat over bands as in a real log), the process's peak memory, and the
// back ends of a logger run in-process.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "keyer/engine.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "record/record.h"

// The logger in-process: the keyer's test back ends, the fake clock,
// scripted keys and the renderer writing to /dev/null.
inline void UseInProcessBackends() {
  static int devnull = ::open("/dev/null", O_WRONLY);
  UseKeyerTestBackends();
  UseFakeClock({2026, 8, 20, 12, 0, 0, 0});
  UseScriptedKeyboard();
  ScriptClear();
  TerminalUseOutputFd(devnull, 80, 25);
}

inline long MaxRssKb() {
  struct rusage ru;
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

inline QsoRecord Contact(long i) {
  QsoRecord r = BlankRecord();
  r.month = 8;
  r.day = 20;
  r.time = static_cast<int16_t>((i / 60 % 24) * 100 + i % 60);
  SetCall(r, "J" + std::string(1, char('A' + i % 26)) + std::to_string(i / 7 % 30000));
  r.rst = 59;
  SetRcvd(r, MultiplierCode(int(i % kMultiplierCount)));
  r.band = static_cast<uint8_t>(i % kBandCount);
  r.mode = 1;
  r.power = 7;
  return r;
}
