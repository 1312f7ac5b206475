// The tick thread and the InterruptGuard. The thread sleeps to absolute
// deadlines on CLOCK_MONOTONIC, each one tick (1024/1193180 s) after the
// last, with the fraction of a nanosecond carried so that the rate is exact
// over hours. A deadline it wakes late for is run at once, and every later
// one already due after it: a mark keeps its length in ticks even when the
// system was slow for a moment. After a stall of more than kMaxCatchUp
// ticks (a suspended laptop, a debugger) the missed ticks are dropped rather
// than played at machine speed, which would chop the keying.
#include "platform/tick.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <mutex>

std::atomic<uint32_t> TickCount{0};
TickThreadReport TickReport;

namespace {

constexpr int64_t kNsPerSec = 1000000000;
// One tick = kTickDivisor / kTickClockHz seconds = kPeriodNs + kPeriodRem / kTickClockHz ns.
constexpr int64_t kPeriodNs = kTickDivisor * kNsPerSec / kTickClockHz;
constexpr int64_t kPeriodRem = kTickDivisor * kNsPerSec % kTickClockHz;
constexpr int kMaxCatchUp = 64;           // ticks run back to back after a late wake-up
constexpr int64_t kGuardRetryNs = 20000;  // wait before trying a busy guard again

std::recursive_mutex guard;
std::atomic<TickFunction> handler{nullptr};
std::atomic<bool> running{false};
std::atomic<bool> stopRequested{false};
bool manualTicks = false;
pthread_t thread;

int64_t Now() {
  return MonotonicNs();
}

void SleepUntil(int64_t t) {
  SleepUntilNs(t);
}

struct Deadline {
  int64_t ns;    // next deadline
  int64_t frac;  // carried remainder, 0 .. kTickClockHz-1
  void Advance() {
    ns += kPeriodNs;
    frac += kPeriodRem;
    if (frac >= kTickClockHz) {
      frac -= kTickClockHz;
      ns += 1;
    }
  }
};

void RecordLateness(int64_t late) {
  if (late < 0) late = 0;
  TickReport.sumLatenessNs.fetch_add(late, std::memory_order_relaxed);
  int64_t worst = TickReport.maxLatenessNs.load(std::memory_order_relaxed);
  if (late > worst) TickReport.maxLatenessNs.store(late, std::memory_order_relaxed);
  if (late > kPeriodNs) TickReport.lateTicks.fetch_add(1, std::memory_order_relaxed);
}

void TryRealtime() {
  struct sched_param sp = {};
  sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
  bool ok = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
  TickReport.realtime.store(ok, std::memory_order_relaxed);
}

void* TickThreadMain(void*) {
  TryRealtime();
  TickFunction h = handler.load();
  Deadline next{Now(), 0};
  next.Advance();
  while (!stopRequested.load(std::memory_order_relaxed)) {
    SleepUntil(next.ns);
    int64_t now = Now();
    int64_t behind = now - next.ns;
    if (behind > kMaxCatchUp * kPeriodNs) {
      uint64_t lost = static_cast<uint64_t>(behind / kPeriodNs);
      TickReport.droppedTicks.fetch_add(lost, std::memory_order_relaxed);
      for (uint64_t i = 0; i < lost; ++i) next.Advance();
    }
    // Every deadline that has passed is run now.
    while (next.ns <= now && !stopRequested.load(std::memory_order_relaxed)) {
      if (!TryInterruptsOff()) {
        TickReport.guardRetries.fetch_add(1, std::memory_order_relaxed);
        SleepUntil(Now() + kGuardRetryNs);
        now = Now();
        continue;
      }
      RecordLateness(Now() - next.ns);
      h();
      InterruptsOn();
      TickReport.ticks.fetch_add(1, std::memory_order_relaxed);
      next.Advance();
    }
  }
  return nullptr;
}

}  // namespace

int64_t MonotonicNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

void SleepUntilNs(int64_t t) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(t / kNsPerSec);
  ts.tv_nsec = static_cast<long>(t % kNsPerSec);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

bool StartTickThread(TickFunction h) {
  if (!h || running.load()) return false;
  handler.store(h);
  if (manualTicks) return true;
  stopRequested.store(false);
  // The thread takes no asynchronous signals: they go to the main thread,
  // whose exit chain must never wait for a tick caught inside a handler.
  sigset_t all, old;
  sigfillset(&all);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, s);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  int rc = pthread_create(&thread, nullptr, TickThreadMain, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) return false;
  running.store(true);
  return true;
}

void StopTickThread() {
  if (!running.load()) {
    handler.store(nullptr);
    return;
  }
  stopRequested.store(true);
  pthread_join(thread, nullptr);
  running.store(false);
  handler.store(nullptr);
}

void RequestTickThreadStop() {
  stopRequested.store(true);
}

bool TickThreadRunning() {
  return running.load();
}

void UseManualTicks(bool on) {
  manualTicks = on;
}
bool UsingManualTicks() {
  return manualTicks;
}

void RunManualTicks(int n) {
  TickFunction h = handler.load();
  if (!h) return;
  for (int i = 0; i < n; ++i) {
    InterruptsOff();
    h();
    InterruptsOn();
  }
}

void ResetTickReport() {
  TickReport.ticks.store(0);
  TickReport.lateTicks.store(0);
  TickReport.droppedTicks.store(0);
  TickReport.guardRetries.store(0);
  TickReport.maxLatenessNs.store(0);
  TickReport.sumLatenessNs.store(0);
  TickReport.realtime.store(false);
}

void InterruptsOff() {
  guard.lock();
}
void InterruptsOn() {
  guard.unlock();
}
bool TryInterruptsOff() {
  return guard.try_lock();
}
