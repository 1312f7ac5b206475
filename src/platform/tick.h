// The keyer's timer interrupt: a thread that calls one handler at
// 1193180/1024 Hz (the PC timer with divisor 1024, 858.2 us a tick), to
// absolute deadlines on CLOCK_MONOTONIC so that nothing drifts, at real-time
// priority when the kernel grants it. A tick that may change an output line
// is arrived at early and waited out without sleeping, so its edge does not
// pay the wake-up time of an idle core; a late wake-up lengthens what is
// sounding and moves the rest later, it never shortens a mark or a gap.
// Also the one InterruptGuard: an update a handler thread must never see
// half done is made holding the guard; a handler thread runs each step
// holding it. The guard inherits priority: when the real-time tick thread
// waits for it, the holder runs at the tick thread's priority until it lets
// go, so a holder of lower priority on the same processor is never starved
// (holds are a few microseconds). The handler's own work is the keyer's.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

inline constexpr int64_t kTickClockHz = 1193180;
inline constexpr int64_t kTickDivisor = 1024;

using TickFunction = void (*)();
// True when the coming tick may change an output line (key, PTT, aux): that
// tick is waited for precisely and its lateness moves the later deadlines.
// Asked before every tick; it must never say false for a tick that keys.
using TickEdgeFunction = bool (*)();

// CLOCK_MONOTONIC in nanoseconds, and a sleep to such a time (the threads'
// absolute deadlines).
int64_t MonotonicNs();
void SleepUntilNs(int64_t t);

// The handler's owner says how many of the coming ticks only count down
// (change no line and nothing anyone waits for): the thread sleeps through
// them, using no processor, to the spin margin before the tick after them,
// and then runs them back to back, so that every count keeps the rate and
// the next edge comes on its tick. kTickQuietForever: nothing is to be done
// until WakeTickThread; the thread then starts its ticks afresh with one at
// the wake-up. Asked holding the guard after the due ticks have run.
// *epoch is a number the owner changes whenever it starts counting afresh
// (a new text): woken early to another epoch, the thread drops the ticks it
// slept through, which belonged to the count that was replaced, and starts
// afresh at the wake-up.
using TickIdleFunction = int32_t (*)(uint32_t* epoch);
inline constexpr int32_t kTickQuietForever = INT32_MAX;

// Starts the thread that calls handler every tick, with the owner's edge
// and idle questions. False when a tick thread already runs or the thread
// cannot be made. With ManualTicks in place no thread starts: the handler
// is kept for RunManualTicks. Without edgeAhead every tick sleeps to its
// deadline and is caught up when late; without idle the thread never
// sleeps through ticks.
bool StartTickThread(TickFunction handler, TickEdgeFunction edgeAhead = nullptr,
                     TickIdleFunction idle = nullptr);
// Ends the thread's sleep (every path that starts work for the handler
// calls it after making the work visible). Any thread; async-signal-safe.
void WakeTickThread();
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

// What calls the handler, and the clock the thread keeps time with.
// sleepUntil may return late but never before its time. A thread keeps the
// back end that was in place when it started.
struct TickBackend {
  bool (*start)();                 // StartTickThread's start: false when it cannot
  int64_t (*now)();                // nanoseconds
  void (*sleepUntil)(int64_t ns);  // to a time of now's
};
// The real back end: the thread, on CLOCK_MONOTONIC. A test copies it to
// run the thread on a scripted clock.
extern const TickBackend ThreadTicks;
// Test back end: StartTickThread starts nothing; RunManualTicks calls the
// handler n times on the calling thread.
extern const TickBackend ManualTicks;
// Puts b in place for the next StartTickThread; nullptr: ThreadTicks.
void UseTicks(const TickBackend* b);
void RunManualTicks(int n);

// How long before an edge tick the thread stops sleeping and starts
// watching the clock. By default (kAdaptiveSpinMargin) it follows how late
// the thread's timed sleeps really wake (SpinMarginRule); a fixed margin in
// ns instead (0: an edge tick sleeps to its deadline like any tick), for
// the benchmark and the tests. TickSpinMargin: the margin now.
inline constexpr int64_t kAdaptiveSpinMargin = -1;
inline constexpr int64_t kDefaultSpinMarginNs = kAdaptiveSpinMargin;
void SetTickSpinMargin(int64_t ns);
int64_t TickSpinMargin();

// The adaptive margin's rule. Told the lateness of each timed sleep that
// ended (how long after its time the thread ran again), it keeps a running
// high quantile of it: a wake-up later than the margin allows raises the
// margin to that lateness plus the slack at once, so the next edge is
// covered; otherwise the margin comes down by 1/64 of its distance to that
// sleep's need, so that it settles just above the lateness of nearly all
// wake-ups and forgets a rare late one over a few hundred of them. Kept
// between the bounds; it starts at the upper one, the margin the thread
// used before it had measured anything.
inline constexpr int64_t kMinSpinMarginNs = 30000;
inline constexpr int64_t kMaxSpinMarginNs = 300000;
inline constexpr int64_t kSpinMarginSlackNs = 20000;
struct SpinMarginRule {
  int64_t margin = kMaxSpinMarginNs;
  void Observe(int64_t lateNs);
};

// What the real thread saw (read by the benchmark and the diagnostics).
struct TickThreadReport {
  std::atomic<uint64_t> ticks;          // handler calls
  std::atomic<uint64_t> lateTicks;      // ticks run after their deadline had passed by > 1 tick
  std::atomic<uint64_t> droppedTicks;   // ticks given up after a long stall (see tick.cpp)
  std::atomic<uint64_t> guardRetries;   // times the guard was held by another thread at a tick
  std::atomic<int64_t> maxLatenessNs;   // worst lateness of a tick against its deadline
  std::atomic<int64_t> sumLatenessNs;   // for the mean
  std::atomic<int64_t> lastLatenessNs;  // of the tick being handled (set before the handler)
  std::atomic<uint64_t> edgeTicks;      // ticks waited for precisely
  std::atomic<uint64_t> slips;          // edge ticks that ran late and moved the schedule
  std::atomic<int64_t> slipNs;          // by how much in all
  std::atomic<int64_t> spinNs;          // time spent watching the clock before edges
  std::atomic<uint64_t> wakeLateEdges;  // edges whose sleep woke later than the margin
  std::atomic<bool> realtime;           // SCHED_FIFO was granted
  std::atomic<bool> memoryLocked;       // the process's pages are locked in memory
  std::atomic<uint64_t> sleeps;         // times the thread slept with nothing to do
};
extern TickThreadReport TickReport;
void ResetTickReport();

// The one line for the operator when the running thread has no real-time
// priority (with the command that grants it); nullptr when it has, or when
// no thread runs.
const char* TickRealtimeNotice();
// True while the thread runs without real-time priority (the CW window says so).
bool TickRealtimeRefused();

// The guard. Recursive (an operation holding it may call another that takes
// it), with priority inheritance.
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
