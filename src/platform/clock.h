// Date, time of day and a monotonic millisecond counter, from the system
// clock or a settable fake one for tests. Owns the choice of back end;
// callers never read the system clock themselves.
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

// Where the time comes from. start (may be null) runs when it is put in
// place.
struct ClockBackend {
  void (*start)();
  ClockDateTime (*now)();  // ClockNow
  int64_t (*millis)();     // ClockMillis
  void (*delay)(int ms);   // DelayMs, after the screen is brought up to date
};
// Test back end: ClockNow/ClockMillis return fake values, which change only
// through FakeClockSet/FakeClockAdvance (and DelayMs). Put in place it
// stands at the start of 1970 until FakeClockSet.
extern const ClockBackend FakeClock;
// Puts b in place; nullptr: the system clock.
void UseClock(const ClockBackend* b);
void FakeClockSet(const ClockDateTime& t);
void FakeClockAdvance(int64_t ms);
