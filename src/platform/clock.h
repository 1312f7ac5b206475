// Date, time of day and a monotonic millisecond counter, with a settable fake
// clock for tests. Owns the choice of back end; callers never read the
// system clock themselves.
#pragma once

#include <cstdint>

struct ClockDateTime {
  int year;        // e.g. 2026
  int month;       // 1..12
  int day;         // 1..31
  int hour;        // 0..23
  int minute;      // 0..59
  int second;      // 0..59
  int hundredths;  // 0..99
};

// Local date and time of day.
ClockDateTime ClockNow();
// Milliseconds from an arbitrary start, never going back.
int64_t ClockMillis();
// Waits ms milliseconds. The screen is brought up to date first; the real
// clock sleeps, the fake clock just advances.
void DelayMs(int ms);

// Test back end: from now on ClockNow/ClockMillis return the fake values,
// which change only through FakeClockSet/FakeClockAdvance (and DelayMs).
void UseFakeClock(const ClockDateTime& start);
void FakeClockSet(const ClockDateTime& t);
void FakeClockAdvance(int64_t ms);
// Back to the system clock.
void UseRealClock();
bool ClockIsFake();
