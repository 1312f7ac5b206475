// The tick thread and the guard: the manual back end, the real thread
// calling its handler until stopped, and the guard holding it off (the
// thread never blocks, it tries again and catches up). Tests whose name
// holds "Threaded" start real threads and run under ThreadSanitizer.
#include "platform/tick.h"

#include <gtest/gtest.h>
#include <time.h>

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
  UseManualTicks(true);
  EXPECT_TRUE(StartTickThread(CountCall));
  EXPECT_FALSE(TickThreadRunning());
  SleepMs(5);
  EXPECT_EQ(calls.load(), 0);
  RunManualTicks(5);
  EXPECT_EQ(calls.load(), 5);
  StopTickThread();
  RunManualTicks(5);
  EXPECT_EQ(calls.load(), 5) << "no handler after the stop";
  UseManualTicks(false);
}

TEST(TickThreaded, CallsTheHandlerUntilStopped) {
  calls.store(0);
  ResetTickReport();
  UseManualTicks(false);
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
  SleepMs(20);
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

}  // namespace
