// The tick thread and the guard: the manual back end, the real thread
// calling its handler until stopped, and the guard holding it off (the
// thread waits for it, lending its priority, and catches up); then the schedule on
// a scripted clock that wakes late and stalls: marks and gaps never shorter
// than their ticks, edges on time when the wake-up is within the margin,
// quiet ticks keeping the rate. Tests whose name holds "Threaded" start
// real threads and run under ThreadSanitizer.
#include "platform/tick.h"

#include <gtest/gtest.h>
#include <time.h>

#include <vector>

namespace {

std::atomic<int> calls{0};
void CountCall() {
  calls.fetch_add(1);
}

void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Waits (up to 10 s, generous for sanitizers) until at least n calls.
bool WaitForCalls(int n) {
  for (int i = 0; i < 10000 && calls.load() < n; ++i) SleepMs(1);
  return calls.load() >= n;
}

TEST(TickManual, RunsTheHandlerOnlyWhenTold) {
  calls.store(0);
  UseTicks(&ManualTicks);
  EXPECT_TRUE(StartTickThread(CountCall));
  EXPECT_FALSE(TickThreadRunning());
  SleepMs(5);
  EXPECT_EQ(calls.load(), 0);
  RunManualTicks(5);
  EXPECT_EQ(calls.load(), 5);
  StopTickThread();
  RunManualTicks(5);
  EXPECT_EQ(calls.load(), 5) << "no handler after the stop";
  UseTicks(nullptr);
}

TEST(TickThreaded, CallsTheHandlerUntilStopped) {
  calls.store(0);
  ResetTickReport();
  UseTicks(nullptr);
  ASSERT_TRUE(StartTickThread(CountCall));
  EXPECT_TRUE(TickThreadRunning());
  EXPECT_FALSE(StartTickThread(CountCall)) << "one tick thread at a time";
  EXPECT_TRUE(WaitForCalls(200));
  StopTickThread();
  EXPECT_FALSE(TickThreadRunning());
  int after = calls.load();
  SleepMs(10);
  EXPECT_EQ(calls.load(), after);
  EXPECT_EQ(TickReport.ticks.load(), static_cast<uint64_t>(after));
}

TEST(TickThreaded, GuardHoldsTheHandlerOffAndTheThreadCatchesUp) {
  calls.store(0);
  ResetTickReport();
  ASSERT_TRUE(StartTickThread(CountCall));
  ASSERT_TRUE(WaitForCalls(10));
  InterruptsOff();
  int held = calls.load();
  // Held until the thread has found the guard busy at least once (on a
  // loaded machine it may not run at all for a while), 20 ms at least.
  SleepMs(20);
  for (int i = 0; i < 2000 && TickReport.guardRetries.load() == 0; ++i) SleepMs(1);
  EXPECT_EQ(calls.load(), held) << "no tick runs while the guard is held";
  InterruptsOn();
  EXPECT_TRUE(WaitForCalls(held + 20)) << "the ticks missed are run";
  StopTickThread();
  EXPECT_GT(TickReport.guardRetries.load(), 0u);
}

TEST(TickThreaded, StopRequestEndsTheThread) {
  calls.store(0);
  ASSERT_TRUE(StartTickThread(CountCall));
  ASSERT_TRUE(WaitForCalls(5));
  RequestTickThreadStop();  // what the exit chain does
  SleepMs(5);
  int n = calls.load();
  SleepMs(10);
  EXPECT_EQ(calls.load(), n);
  StopTickThread();
}

TEST(TickGuard, IsRecursiveOnOneThread) {
  InterruptGuard outer;
  {
    InterruptGuard inner;
    EXPECT_TRUE(TryInterruptsOff());
    InterruptsOn();
  }
}

// ---- the schedule on a scripted clock ----------------------------------

constexpr double kTickNs = 1e9 * kTickDivisor / kTickClockHz;

// Time moves 20 ns with every reading and jumps where the script says: a
// sleep wakes late by up to maxWakeNs, and any reading may find the process
// was stopped (every stallEvery-th reading, for stallNs).
struct Script {
  int64_t maxWakeNs = 0;
  int64_t stallNs = 0;
  uint64_t stallEvery = 0;
};
Script script;
int64_t fakeNow = 0;
uint64_t readings = 0;
uint32_t rng = 1;

uint32_t Random() {
  rng = rng * 1103515245u + 12345u;
  return rng >> 8;
}
int64_t FakeNow() {
  fakeNow += 20;
  if (script.stallEvery && ++readings % script.stallEvery == 0) fakeNow += script.stallNs;
  return fakeNow;
}
void FakeSleepUntil(int64_t t) {
  if (t > fakeNow) fakeNow = t;
  if (script.maxWakeNs > 0) fakeNow += Random() % script.maxWakeNs;
}

// An engine that keys a fixed pattern: each entry is a mark or gap of that
// many ticks (the handler at its last tick changes the line, the rest only
// count down, as the keyer's countdown does). Edge times are read with the
// clock, as the port back end stamps its writes.
const std::vector<int> kPattern = {1, 1, 1, 3, 3, 1, 7, 3, 1, 1, 3, 200, 1, 3, 1, 1};
std::vector<int64_t> edgeTimes;
std::vector<int> edgeTicks;  // ticks since the previous edge
int countdown = 0, sinceEdge = 0;
std::atomic<bool> patternDone{false};
std::size_t edgesWanted = 0;
uint64_t handled = 0;

void PatternTick() {
  ++handled;
  ++sinceEdge;
  if (countdown > 0) {
    --countdown;
    return;
  }
  if (edgeTimes.size() >= edgesWanted) {
    patternDone.store(true);
    return;
  }
  edgeTimes.push_back(FakeNow());
  edgeTicks.push_back(sinceEdge);
  sinceEdge = 0;
  countdown = kPattern[edgeTimes.size() % kPattern.size()] - 1;
}
bool PatternEdgeAhead() {
  return countdown == 0;
}
void CountTick() {
  ++handled;
}

// Runs handler on the scripted clock until the pattern is sent (or, for a
// quiet handler, for the given scripted time); the thread is joined on return.
void RunScripted(Script s, TickFunction handler, TickEdgeFunction ahead, std::size_t edges,
                 int64_t quietNs = 0) {
  script = s;
  fakeNow = 1000000000;
  readings = 0;
  rng = 1;
  edgeTimes.clear();
  edgeTimes.reserve(edges + 1);
  edgeTicks.clear();
  edgeTicks.reserve(edges + 1);
  countdown = sinceEdge = 0;
  handled = 0;
  edgesWanted = edges;
  patternDone.store(false);
  ResetTickReport();
  UseTicks(nullptr);
  static TickBackend fake;
  fake = ThreadTicks;
  fake.now = FakeNow;
  fake.sleepUntil = FakeSleepUntil;
  UseTicks(&fake);
  ASSERT_TRUE(StartTickThread(handler, ahead));
  if (quietNs == 0) {
    for (int i = 0; i < 20000 && !patternDone.load(); ++i) SleepMs(1);
  } else {
    SleepMs(static_cast<int>(quietNs / 1000000 / 50));  // scripted time runs far faster
  }
  StopTickThread();
  UseTicks(nullptr);
  EXPECT_TRUE(quietNs != 0 || patternDone.load()) << "the pattern was not sent";
}

// Every mark and gap against its ticks: shortest and longest excess (ns).
struct Excess {
  double least = 1e18, most = -1e18, sum = 0;
};
Excess Measure() {
  Excess e;
  for (std::size_t i = 1; i < edgeTimes.size(); ++i) {
    double excess = static_cast<double>(edgeTimes[i] - edgeTimes[i - 1]) - edgeTicks[i] * kTickNs;
    e.least = std::min(e.least, excess);
    e.most = std::max(e.most, excess);
    e.sum += excess;
  }
  return e;
}

TEST(TickScheduleThreaded, MarksAndGapsNeverShortenWhateverTheStall) {
  // Stalls of 20 to 200 ms at every moment of the tick: in a sleep, in the
  // spin, between the wake-up and the handler, inside the handler.
  struct Case {
    const char* what;
    Script s;
  } cases[] = {
      {"late wake-ups past the margin", {900000, 0, 0}},
      {"20 ms stalls", {100000, 20000000, 997}},
      {"50 ms stalls", {100000, 50000000, 1499}},
      {"200 ms stalls", {100000, 200000000, 2003}},
      {"stalls without wake-up lateness", {0, 80000000, 401}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunScripted(c.s, PatternTick, PatternEdgeAhead, 400);
    ASSERT_GT(edgeTimes.size(), 300u);
    Excess e = Measure();
    EXPECT_GE(e.least, -1.0) << "a mark or gap shorter than its ticks";
    if (c.s.stallNs > 0) {
      EXPECT_GT(e.most, static_cast<double>(c.s.stallNs) - kTickNs)
          << "a stall lengthens what was sounding";
      // and moves the rest later by no more than itself: the text is as
      // long as its ticks plus the stalls (and a wake-up's lateness each).
      double stalls = static_cast<double>(readings / c.s.stallEvery);
      EXPECT_LT(e.sum, stalls * static_cast<double>(c.s.stallNs + c.s.maxWakeNs) +
                           static_cast<double>(edgeTimes.size()) * 1000);
    }
    EXPECT_GT(TickReport.slips.load(), 0u);
  }
}

TEST(TickScheduleThreaded, EdgesOnTimeWhenTheWakeUpIsWithinTheMargin) {
  SetTickSpinMargin(300000);
  RunScripted({250000, 0, 0}, PatternTick, PatternEdgeAhead, 400);
  Excess e = Measure();
  EXPECT_GE(e.least, -1.0);
  EXPECT_LT(e.most, 500.0) << "each edge waited for precisely, not slept to";
  uint64_t edges = TickReport.edgeTicks.load();
  ASSERT_GT(edges, 0u);
  // The spin lasts at most the margin, on edge ticks only.
  EXPECT_GT(TickReport.spinNs.load(), 0);
  EXPECT_LE(TickReport.spinNs.load(), static_cast<int64_t>(edges) * (300000 + 1000));

  // Without the margin the same wake-ups make the edges late.
  SetTickSpinMargin(0);
  RunScripted({250000, 0, 0}, PatternTick, PatternEdgeAhead, 400);
  EXPECT_GT(Measure().most, 50000.0);
  EXPECT_GE(Measure().least, -1.0);
  EXPECT_EQ(TickReport.spinNs.load(), 0);
  SetTickSpinMargin(kDefaultSpinMarginNs);
}

TEST(TickSpinMargin, FollowsTheWakeUpsGrowingAtOnceAndShrinkingSlowly) {
  SpinMarginRule r;
  EXPECT_EQ(r.margin, kMaxSpinMarginNs) << "nothing measured yet: the old margin";
  // Wake-ups 30..50 us late: the margin settles just above the latest of
  // them, the slack beyond it.
  for (int i = 0; i < 2000; ++i) r.Observe(30000 + (i * 7919) % 20001);
  EXPECT_GE(r.margin, 50000 + kSpinMarginSlackNs - 5000);
  EXPECT_LE(r.margin, 50000 + kSpinMarginSlackNs);
  // One wake-up 200 us late: the next edge is covered at once.
  r.Observe(200000);
  EXPECT_EQ(r.margin, 200000 + kSpinMarginSlackNs);
  // Back to the usual wake-ups it comes down slowly, not at the next one.
  r.Observe(40000);
  EXPECT_GT(r.margin, 200000);
  for (int i = 0; i < 60; ++i) r.Observe(40000);
  EXPECT_GT(r.margin, 100000);
  for (int i = 0; i < 1000; ++i) r.Observe(30000 + (i * 7919) % 20001);
  EXPECT_LE(r.margin, 50000 + kSpinMarginSlackNs);

  struct Bound {
    int64_t late, margin;
  } bounds[] = {{0, kMinSpinMarginNs}, {-5000, kMinSpinMarginNs}, {5000000, kMaxSpinMarginNs}};
  for (const Bound& b : bounds) {
    SpinMarginRule k;
    for (int i = 0; i < 2000; ++i) k.Observe(b.late);
    EXPECT_EQ(k.margin, b.margin) << "lateness " << b.late;
  }
}

TEST(TickScheduleThreaded, TheAdaptiveMarginKeepsEdgesOnTimeForLessSpin) {
  // Sleeps wake up to 50 us late: a fixed 300 us margin and the adaptive
  // one both key every edge on its tick; the adaptive one spins far less.
  SetTickSpinMargin(300000);
  RunScripted({50000, 0, 0}, PatternTick, PatternEdgeAhead, 400);
  // Per edge: the thread runs on for a moment after the pattern.
  auto spinPerEdge = [] {
    return static_cast<double>(TickReport.spinNs.load()) /
           static_cast<double>(std::max<uint64_t>(TickReport.edgeTicks.load(), 1));
  };
  const double fixedSpin = spinPerEdge();
  EXPECT_LT(Measure().most, 500.0);

  SetTickSpinMargin(kAdaptiveSpinMargin);
  RunScripted({50000, 0, 0}, PatternTick, PatternEdgeAhead, 400);
  Excess e = Measure();
  EXPECT_GE(e.least, -1.0);
  EXPECT_LT(e.most, 500.0) << "an edge slept past instead of waited for";
  EXPECT_EQ(TickReport.wakeLateEdges.load(), 0u);
  EXPECT_LT(spinPerEdge(), fixedSpin / 3);
  EXPECT_GE(TickSpinMargin(), 50000);
  EXPECT_LE(TickSpinMargin(), 50000 + kSpinMarginSlackNs);
}

TEST(TickScheduleThreaded, QuietTicksKeepTheRateAndNeverSpin) {
  // Wake-ups late by up to half a tick: the ticks are caught up, so that
  // their count follows the clock; nothing is ever waited for by spinning.
  RunScripted({430000, 0, 0}, CountTick, nullptr, 0, 2000000000);
  double expected = static_cast<double>(fakeNow - 1000000000) / kTickNs;
  EXPECT_GT(expected, 1000.0);
  EXPECT_NEAR(static_cast<double>(handled), expected, 2.0);
  EXPECT_EQ(TickReport.spinNs.load(), 0);
  EXPECT_EQ(TickReport.edgeTicks.load(), 0u);
  EXPECT_EQ(TickReport.droppedTicks.load(), 0u);
}

TEST(TickScheduleThreaded, ALongStallDropsTheMissedTicks) {
  // A suspend of 5 s: 5826 missed ticks are not played at machine speed.
  RunScripted({0, 5000000000, 30011}, CountTick, nullptr, 0, 20000000000);
  EXPECT_GT(TickReport.droppedTicks.load(), 5000u);
  double expected = static_cast<double>(fakeNow - 1000000000) / kTickNs;
  EXPECT_LT(static_cast<double>(handled), expected - 5000);
}

}  // namespace
