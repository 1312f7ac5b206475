// What the log benchmarks share: a made-up contest contact by number (calls
// repeat over bands as in a real log) and the process's peak memory.
#pragma once

#include <sys/resource.h>

#include <string>

#include "record/record.h"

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
