// The keyer's timer interrupt: a thread that calls one handler at
// 1193180/1024 Hz (the PC timer with divisor 1024, 858.2 us a tick), to
// absolute deadlines on CLOCK_MONOTONIC so that nothing drifts, at real-time
// priority when the kernel grants it, catching up ticks it woke too late
// for. Also the one InterruptGuard: an update a handler thread must never
// see half done is made holding the guard; a handler thread runs each
// step holding it (the tick thread only tries, and retries shortly, so it
// never blocks on the main thread). The handler's own work is the keyer's.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int64_t kTickClockHz = 1193180;
inline constexpr int64_t kTickDivisor = 1024;

using TickFunction = void (*)();

// CLOCK_MONOTONIC in nanoseconds, and a sleep to such a time (the threads'
// absolute deadlines).
int64_t MonotonicNs();
void SleepUntilNs(int64_t t);

// Starts the thread that calls handler every tick. False when a tick thread
// already runs or the thread cannot be made. With manual ticks on, no thread
// starts: the handler is kept for RunManualTicks.
bool StartTickThread(TickFunction handler);
// Stops and joins the thread (nothing when none runs). Main thread only.
void StopTickThread();
// Async-signal-safe: asks the thread to stop at its next wake-up, no join.
void RequestTickThreadStop();
bool TickThreadRunning();

// Ticks handled since start: the tick handler advances it once per call
// (also when tests call the handler directly), the port log stamps with it.
extern std::atomic<uint32_t> TickCount;
inline void AdvanceTickCount() {
  TickCount.fetch_add(1, std::memory_order_relaxed);
}

// Test back end: StartTickThread starts nothing; RunManualTicks calls the
// handler n times on the calling thread.
void UseManualTicks(bool on);
bool UsingManualTicks();
void RunManualTicks(int n);

// What the real thread saw (read by the benchmark and the diagnostics).
struct TickThreadReport {
  std::atomic<uint64_t> ticks;         // handler calls
  std::atomic<uint64_t> lateTicks;     // ticks run after their deadline had passed by > 1 tick
  std::atomic<uint64_t> droppedTicks;  // ticks given up after a long stall (see tick.cpp)
  std::atomic<uint64_t> guardRetries;  // times the guard was busy at a deadline
  std::atomic<int64_t> maxLatenessNs;  // worst wake-up lateness
  std::atomic<int64_t> sumLatenessNs;  // for the mean
  std::atomic<bool> realtime;          // SCHED_FIFO was granted
};
extern TickThreadReport TickReport;
void ResetTickReport();

// The guard. Recursive: an operation holding it may call another that takes it.
void InterruptsOff();
void InterruptsOn();
// True when the guard was free and is now held (the tick thread's way).
bool TryInterruptsOff();
struct InterruptGuard {
  InterruptGuard() { InterruptsOff(); }
  ~InterruptGuard() { InterruptsOn(); }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};
