// The clock module: the machine's local time and monotonic milliseconds, or a
// fake clock that only moves when told.
#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>

#include "platform/terminal.h"

namespace {

bool fake = false;
time_t fakeBase = 0;  // fake start as seconds (interpreted as UTC)
int64_t fakeMs = 0;   // milliseconds since the fake start
int64_t fakeMillisBase = 0;

time_t ToSeconds(const ClockDateTime& t) {
  struct tm tm = {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  return timegm(&tm);
}

ClockDateTime FromTm(const struct tm& tm, int hundredths) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
          tm.tm_min,         tm.tm_sec,     hundredths};
}

}  // namespace

ClockDateTime ClockNow() {
  if (fake) {
    time_t s = fakeBase + static_cast<time_t>(fakeMs / 1000);
    struct tm tm;
    gmtime_r(&s, &tm);
    return FromTm(tm, static_cast<int>((fakeMs % 1000) / 10));
  }
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  return FromTm(tm, static_cast<int>(ts.tv_nsec / 10000000));
}

int64_t ClockMillis() {
  if (fake) return fakeMillisBase + fakeMs;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void DelayMs(int ms) {
  if (ms <= 0) return;
  TerminalFlush();
  if (fake) {
    fakeMs += ms;
    return;
  }
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void UseFakeClock(const ClockDateTime& start) {
  fake = true;
  FakeClockSet(start);
  fakeMillisBase = 1000000;
}

void FakeClockSet(const ClockDateTime& t) {
  // Setting the date and time keeps the millisecond counter going forward.
  fakeMillisBase += fakeMs;
  fakeBase = ToSeconds(t);
  fakeMs = t.hundredths * 10;
  fakeMillisBase -= fakeMs;
}

void FakeClockAdvance(int64_t ms) {
  if (ms > 0) fakeMs += ms;
}

void UseRealClock() {
  fake = false;
}
bool ClockIsFake() {
  return fake;
}
