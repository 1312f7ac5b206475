// The tick thread and the InterruptGuard. The thread keeps absolute
// deadlines on CLOCK_MONOTONIC, each one tick (1024/1193180 s) after the
// last, with the fraction of a nanosecond carried so that the rate is exact
// over hours. Before each tick it asks the handler's owner whether that tick
// may change an output line:
// - a tick that changes nothing sleeps to its deadline; one woken late is
//   run at once, with every later quiet one already due, so that counts
//   keep the rate;
// - an edge tick sleeps to the spin margin before its deadline and watches
//   the clock for the rest (a bounded spin, never past the deadline: no
//   edge is early). The deadlines after it count from the moment its
//   handler returned, so when it ran late the mark or gap that was sounding
//   is lengthened and the next one keeps its length (on time, the handler's
//   microsecond is all that moves). No mark, gap or counted wait is ever
//   shorter than its ticks, whatever the stall.
// After a stall of more than kMaxCatchUp ticks (a suspended laptop, a
// debugger) the missed ticks are dropped and the schedule starts again from
// the wake-up, rather than playing them at machine speed.
#include "platform/tick.h"

#include <limits.h>
#include <linux/capability.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

std::atomic<uint32_t> TickCount{0};
TickThreadReport TickReport;

namespace {

constexpr int64_t kNsPerSec = 1000000000;
// One tick = kTickDivisor / kTickClockHz seconds = kPeriodNs + kPeriodRem / kTickClockHz ns.
constexpr int64_t kPeriodNs = kTickDivisor * kNsPerSec / kTickClockHz;
constexpr int64_t kPeriodRem = kTickDivisor * kNsPerSec % kTickClockHz;
constexpr int kMaxCatchUp = 64;        // ticks run back to back after a late wake-up
constexpr int kRealtimePriority = 10;  // above the minimum, below the kernel's own
constexpr size_t kStackBytes = 512 * 1024;

// The guard: recursive, with priority inheritance, so that the tick thread
// waiting for it lends its real-time priority to the thread holding it
// (which then runs, even on the same processor, and lets go). A real-time
// thread that spun or slept for it instead would starve a holder of lower
// priority on its processor.
struct Guard {
  pthread_mutex_t m;
  Guard() {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
    if (pthread_mutex_init(&m, &a) != 0) {
      // Without priority inheritance (not offered here): a plain recursive one.
      pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_NONE);
      pthread_mutex_init(&m, &a);
    }
    pthread_mutexattr_destroy(&a);
  }
};
pthread_mutex_t& TheGuard() {
  static Guard g;
  return g.m;
}
std::atomic<TickFunction> handler{nullptr};
std::atomic<TickEdgeFunction> edgeAhead{nullptr};
std::atomic<int64_t> spinMargin{kDefaultSpinMarginNs};  // fixed, or kAdaptiveSpinMargin
std::atomic<int64_t> marginNow{kMaxSpinMarginNs};       // the adaptive one, as the thread has it
std::atomic<bool> running{false};
std::atomic<bool> stopRequested{false};
std::atomic<TickIdleFunction> idleTest{nullptr};
std::atomic<uint32_t> wakeCount{0};
pthread_t thread;

const TickBackend* backend = &ThreadTicks;  // main thread only
// The running thread's back end, set before it starts.
const TickBackend* threadBackend = &ThreadTicks;

int64_t Now() {
  return threadBackend->now();
}
void SleepUntil(int64_t t) {
  threadBackend->sleepUntil(t);
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The running thread watches the clock before edges: with real-time
// priority (or on a test's clock). Without it the scheduler does not wake
// it precisely anyway when the machine is busy, and under a CPU quota the
// spin would be what exhausts the quota and delays the edges by the
// quota's period: it sleeps to every deadline instead.
bool spinBeforeEdges = true;  // the tick thread's own
SpinMarginRule marginRule;    // the tick thread's own

int64_t Margin() {
  if (!spinBeforeEdges) return 0;
  int64_t fixed = spinMargin.load(std::memory_order_relaxed);
  return fixed >= 0 ? fixed : marginRule.margin;
}

// Every timed sleep of the thread that had something to wait for tells the
// adaptive margin how late it woke: each is a sample of the same wake-up
// that ends the sleep before an edge.
void Woke(int64_t target, int64_t asleepAt, int64_t awake) {
  if (!spinBeforeEdges || target <= asleepAt) return;
  marginRule.Observe(awake - target);
  marginNow.store(marginRule.margin, std::memory_order_relaxed);
}

// Sleeps until the deadline; for an edge tick only to the margin before it,
// then watches the clock (at most the margin) until the deadline is reached.
void WaitFor(int64_t deadline, bool edge) {
  int64_t margin = edge ? Margin() : 0;
  int64_t target = deadline - (margin > 0 ? margin : 0);
  int64_t asleepAt = Now();
  SleepUntil(target);
  int64_t start = Now(), now = start;
  Woke(target, asleepAt, start);
  if (margin <= 0) return;
  if (start >= deadline && target > asleepAt)
    TickReport.wakeLateEdges.fetch_add(1, std::memory_order_relaxed);
  while (now < deadline) {
    CpuRelax();
    now = Now();
  }
  TickReport.spinNs.fetch_add(now - start, std::memory_order_relaxed);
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
  // n ticks on at once.
  Deadline After(int64_t n) const {
    int64_t f = frac + n * kPeriodRem;
    return Deadline{ns + n * kPeriodNs + f / kTickClockHz, f % kTickClockHz};
  }
};

// The wake-up word: WakeTickThread changes it and wakes a thread waiting
// on it (a futex, so that the wake works from a signal handler and the
// wait can have a deadline).
long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const struct timespec* t) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, t,
                 nullptr, FUTEX_BITSET_MATCH_ANY);
}

// Waits while wakeCount still holds seen: until woken, or until the
// CLOCK_MONOTONIC time until (-1: no deadline). True when woken.
bool WaitForWake(uint32_t seen, int64_t until) {
  // A scripted clock has no futex deadline: its sleep stands in (tests).
  if (until >= 0 && threadBackend->sleepUntil != SleepUntilNs) {
    threadBackend->sleepUntil(until);
    return wakeCount.load() != seen;
  }
  struct timespec ts = {static_cast<time_t>(until / 1000000000),
                        static_cast<long>(until % 1000000000)};
  while (wakeCount.load() == seen) {
    long rc = Futex(&wakeCount, FUTEX_WAIT_BITSET, seen, until >= 0 ? &ts : nullptr);
    if (rc != 0 && errno == ETIMEDOUT) break;
  }
  return wakeCount.load() != seen;
}

void RecordLateness(int64_t late) {
  if (late < 0) late = 0;
  TickReport.lastLatenessNs.store(late, std::memory_order_relaxed);
  TickReport.sumLatenessNs.fetch_add(late, std::memory_order_relaxed);
  int64_t worst = TickReport.maxLatenessNs.load(std::memory_order_relaxed);
  if (late > worst) TickReport.maxLatenessNs.store(late, std::memory_order_relaxed);
  if (late > kPeriodNs) TickReport.lateTicks.fetch_add(1, std::memory_order_relaxed);
}

bool EdgeAhead(TickEdgeFunction ahead) {
  return ahead && ahead();
}

// Takes the guard for one tick: at once when it is free, else by waiting
// for its holder, who inherits the thread's priority until it lets go.
void TakeGuard() {
  if (TryInterruptsOff()) return;
  TickReport.guardRetries.fetch_add(1, std::memory_order_relaxed);
  InterruptsOff();
}

// Sleeps through the ticks the handler's owner says only count down, to
// the spin margin before the tick after them (their deadlines are then due
// and run back to back), or until woken. Returns how many ticks it slept
// through; next starts afresh at the wake-up when the owner had nothing to
// do at all, or started counting afresh meanwhile.
int32_t SleepThroughQuiet(Deadline& next) {
  TickIdleFunction idle = idleTest.load();
  if (!idle || stopRequested.load()) return 0;
  // Read before the question: a wake-up after it changes the count, and
  // the wait below then returns at once.
  uint32_t seen = wakeCount.load();
  uint32_t epoch = 0;
  TakeGuard();
  int32_t quiet = idle(&epoch);
  InterruptsOn();
  if (quiet == kTickQuietForever) {
    TickReport.sleeps.fetch_add(1, std::memory_order_relaxed);
    WaitForWake(seen, -1);
    next = Deadline{Now(), 0};
    return 0;
  }
  // One quiet tick is the next deadline anyway.
  if (quiet < 2) return 0;
  TickReport.sleeps.fetch_add(1, std::memory_order_relaxed);
  const int64_t wake = next.After(quiet).ns - Margin();
  const int64_t asleepAt = Now();
  if (!WaitForWake(seen, wake)) {
    Woke(wake, asleepAt, Now());
  } else {
    uint32_t now = 0;
    TakeGuard();
    idle(&now);
    InterruptsOn();
    if (now != epoch) {
      next = Deadline{Now(), 0};
      return 0;
    }
  }
  return quiet;
}

void* TickThreadMain(void*) {
  // Without real-time priority the kernel may add its default 50 us of
  // slack to every sleep; the margin before an edge needs none of it.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  int policy = SCHED_OTHER;
  struct sched_param param = {};
  pthread_getschedparam(pthread_self(), &policy, &param);
  spinBeforeEdges = threadBackend != &ThreadTicks || policy == SCHED_FIFO || policy == SCHED_RR;
  marginRule = SpinMarginRule{};
  marginNow.store(marginRule.margin, std::memory_order_relaxed);
  TickFunction h = handler.load();
  TickEdgeFunction ahead = edgeAhead.load();
  Deadline next{Now(), 0};
  next.Advance();
  int32_t slept = 0;  // quiet ticks just slept through: due, not a stall
  while (!stopRequested.load(std::memory_order_relaxed)) {
    WaitFor(next.ns, EdgeAhead(ahead));
    int64_t now = Now();
    int64_t behind = now - next.ns;
    if (behind > (kMaxCatchUp + static_cast<int64_t>(slept)) * kPeriodNs) {
      TickReport.droppedTicks.fetch_add(static_cast<uint64_t>(behind / kPeriodNs),
                                        std::memory_order_relaxed);
      next.ns = now;
    }
    // Every deadline that has passed is run now; an edge tick among them
    // moves the rest of the schedule to its own time.
    while (next.ns <= now && !stopRequested.load(std::memory_order_relaxed)) {
      TakeGuard();
      // Asked again under the guard: what the handler will do now.
      bool edge = EdgeAhead(ahead);
      int64_t at = Now();
      RecordLateness(at - next.ns);
      h();
      InterruptsOn();
      if (edge) {
        // The line changed somewhere between at and done: counting the next
        // deadlines from done makes the next mark or gap at least its ticks.
        int64_t done = Now();
        TickReport.edgeTicks.fetch_add(1, std::memory_order_relaxed);
        if (done > next.ns) {
          TickReport.slips.fetch_add(1, std::memory_order_relaxed);
          TickReport.slipNs.fetch_add(done - next.ns, std::memory_order_relaxed);
          next.ns = done;
        }
        if (done > now) now = done;
      }
      TickReport.ticks.fetch_add(1, std::memory_order_relaxed);
      next.Advance();
    }
    // Woken for new work: its first tick runs at once, so that a lever
    // touch does not wait a tick more than it would with the thread awake.
    slept = SleepThroughQuiet(next);
  }
  return nullptr;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVO_SANITIZED 1
#endif
#endif

// Locks the process's pages, present and future, so that no page fault
// delays an edge. Only where the lock has no limit: under a finite
// RLIMIT_MEMLOCK, MCL_FUTURE would make later allocations fail once it is
// reached. Sanitizer builds reserve terabytes of shadow; they never lock.
#ifdef TAVO_SANITIZED
bool LockMemory() {
  return false;
}
#else
bool HasCapability(int cap) {
  struct __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &hdr, data) != 0) return false;
  return (data[cap / 32].effective >> (cap % 32)) & 1U;
}

bool LockMemory() {
  static int locked = -1;
  if (locked >= 0) return locked == 1;
  struct rlimit rl;
  bool unlimited = getrlimit(RLIMIT_MEMLOCK, &rl) == 0 && rl.rlim_cur == RLIM_INFINITY;
  locked = (unlimited || HasCapability(CAP_IPC_LOCK)) && mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
  return locked == 1;
}
#endif

// The thread is made with its priority, so that StartTickThread knows at
// once whether it was granted; refused, it is made at normal priority.
int CreateThread(bool realtime) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  if (realtime) {
    struct sched_param sp = {};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + kRealtimePriority;
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    pthread_attr_setschedparam(&attr, &sp);
  }
  int rc = pthread_create(&thread, &attr, TickThreadMain, nullptr);
  pthread_attr_destroy(&attr);
  return rc;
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

bool StartTickThread(TickFunction h, TickEdgeFunction ahead, TickIdleFunction idle) {
  if (!h || running.load()) return false;
  handler.store(h);
  edgeAhead.store(ahead);
  idleTest.store(idle);
  return backend->start();
}

namespace {

bool StartThread() {
  threadBackend = backend;
  stopRequested.store(false);
  TickReport.memoryLocked.store(LockMemory(), std::memory_order_relaxed);
  // The thread takes no asynchronous signals: they go to the main thread,
  // whose exit chain must never wait for a tick caught inside a handler.
  sigset_t all, old;
  sigfillset(&all);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, s);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  bool realtime = true;
  int rc = CreateThread(true);
  if (rc == EPERM || rc == EINVAL) {
    realtime = false;
    rc = CreateThread(false);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) return false;
  TickReport.realtime.store(realtime, std::memory_order_relaxed);
  running.store(true);
  return true;
}

bool KeepHandler() {
  return true;
}

}  // namespace

const TickBackend ThreadTicks = {StartThread, MonotonicNs, SleepUntilNs};
const TickBackend ManualTicks = {KeepHandler, MonotonicNs, SleepUntilNs};

void UseTicks(const TickBackend* b) {
  backend = b ? b : &ThreadTicks;
}

void WakeTickThread() {
  wakeCount.fetch_add(1);
  Futex(&wakeCount, FUTEX_WAKE, INT32_MAX, nullptr);
}

void StopTickThread() {
  if (!running.load()) {
    handler.store(nullptr);
    idleTest.store(nullptr);
    return;
  }
  stopRequested.store(true);
  WakeTickThread();
  pthread_join(thread, nullptr);
  running.store(false);
  handler.store(nullptr);
  idleTest.store(nullptr);
}

void RequestTickThreadStop() {
  stopRequested.store(true);
  WakeTickThread();
}

bool TickThreadRunning() {
  return running.load();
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

void SetTickSpinMargin(int64_t ns) {
  spinMargin.store(ns == kAdaptiveSpinMargin ? ns : ns < 0 ? 0 : ns > kPeriodNs ? kPeriodNs : ns);
}
int64_t TickSpinMargin() {
  int64_t fixed = spinMargin.load();
  return fixed >= 0 ? fixed : marginNow.load(std::memory_order_relaxed);
}

void SpinMarginRule::Observe(int64_t lateNs) {
  const int64_t need = (lateNs > 0 ? lateNs : 0) + kSpinMarginSlackNs;
  if (need > margin)
    margin = need;
  else
    margin -= (margin - need) / 64;
  if (margin < kMinSpinMarginNs) margin = kMinSpinMarginNs;
  if (margin > kMaxSpinMarginNs) margin = kMaxSpinMarginNs;
}

void ResetTickReport() {
  TickReport.ticks.store(0);
  TickReport.lateTicks.store(0);
  TickReport.droppedTicks.store(0);
  TickReport.guardRetries.store(0);
  TickReport.maxLatenessNs.store(0);
  TickReport.sumLatenessNs.store(0);
  TickReport.lastLatenessNs.store(0);
  TickReport.edgeTicks.store(0);
  TickReport.slips.store(0);
  TickReport.slipNs.store(0);
  TickReport.spinNs.store(0);
  TickReport.wakeLateEdges.store(0);
  TickReport.realtime.store(false);
  TickReport.memoryLocked.store(false);
  TickReport.sleeps.store(0);
}

bool TickRealtimeRefused() {
  return running.load() && !TickReport.realtime.load();
}

const char* TickRealtimeNotice() {
  if (!TickRealtimeRefused()) return nullptr;
  static char line[512];
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  std::snprintf(line, sizeof line,
                "tavo: no real-time priority for the keyer's timer: CW edges can be late by "
                "milliseconds on a busy machine; to grant it: sudo setcap "
                "cap_sys_nice,cap_ipc_lock=ep %.300s\n",
                n > 0 ? exe : "tavo");
  return line;
}

void InterruptsOff() {
  pthread_mutex_lock(&TheGuard());
}
void InterruptsOn() {
  pthread_mutex_unlock(&TheGuard());
}
bool TryInterruptsOff() {
  return pthread_mutex_trylock(&TheGuard()) == 0;
}
