// The clock module: the machine's local time and monotonic milliseconds, or a
// fake clock that only moves when told.
#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>

#include "platform/terminal.h"

namespace {

// Sends each time query and delay through one backend pointer, which UseClock switches. The fake
// clock derives both its readings from fakeMs: the date adds it to fakeBase, the millisecond
// counter adds it to fakeMillisBase. A delay or an advance therefore moves the two together.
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

ClockDateTime FakeNow() {
  time_t s = fakeBase + static_cast<time_t>(fakeMs / 1000);
  struct tm tm;
  gmtime_r(&s, &tm);
  return FromTm(tm, static_cast<int>((fakeMs % 1000) / 10));
}

int64_t FakeMillis() {
  return fakeMillisBase + fakeMs;
}

void FakeDelay(int ms) {
  fakeMs += ms;
}

void FakeStart() {
  fakeBase = 0;
  fakeMs = 0;
  fakeMillisBase = 1000000;
}

ClockDateTime SystemNow() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  return FromTm(tm, static_cast<int>(ts.tv_nsec / 10000000));
}

int64_t SystemMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SystemDelay(int ms) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // An absolute deadline lets an interrupted sleep resume without growing longer. The nanoseconds
  // must stay below one second, hence the carry: 1500 ms from 10.7 s gives 11 s and 1.2e9 ns,
  // which becomes 12.2 s.
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

const ClockBackend kSystemClock = {nullptr, SystemNow, SystemMillis, SystemDelay};
const ClockBackend* backend = &kSystemClock;

}  // namespace

const ClockBackend FakeClock = {FakeStart, FakeNow, FakeMillis, FakeDelay};

void UseClock(const ClockBackend* b) {
  backend = b ? b : &kSystemClock;
  if (backend->start) backend->start();
}

ClockDateTime ClockNow() {
  return backend->now();
}

int64_t ClockMillis() {
  return backend->millis();
}

void DelayMs(int ms) {
  // A zero or negative wait returns before the flush, so it does not update the screen either.
  if (ms <= 0) return;
  TerminalFlush();
  backend->delay(ms);
}

void FakeClockSet(const ClockDateTime& t) {
  // Setting the date and time keeps the millisecond counter going forward.
  fakeMillisBase += fakeMs;
  // For example, base 1000000 with fakeMs 250 reads 1000250. Setting a time with 50 hundredths
  // makes fakeMs 500 and the base 999750, so the counter still reads 1000250.
  fakeBase = ToSeconds(t);
  fakeMs = t.hundredths * 10;
  fakeMillisBase -= fakeMs;
}

void FakeClockAdvance(int64_t ms) {
  if (ms > 0) fakeMs += ms;
}
