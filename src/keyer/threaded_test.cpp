// The keyer with the real tick thread while the main program does what the
// operator's keys make it do, all at once: load messages over the one being
// sent, start CQ loops and load their banks, correct the call, abort. Run
// under ThreadSanitizer (`make test-tsan` runs the "Threaded" tests); timing
// is still checked in ticks and line edges, never in wall-clock time.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "keyer/keyer_fixture.h"
#include "keyer/messages.h"
#include "keyer/paddle.h"
#include "settings/settings.h"
#include "support/contact.h"
#include "voice/playback.h"

namespace {

QsoRecord CwEntry(std::string_view call) {
  return Qso().Call(call).Mode(1).Power(7);
}

class SendingThreaded : public KeyerTest {
 protected:
  void SetUp() override {
    KeyerTest::SetUp();
    ResetSettings();
    ResetMessages();
    Settings.MyCall.Assign("JH1XYZ");
    Settings.Messages[1][1].Assign("CQ TEST $M $M TEST");
    Settings.Messages[1][2].Assign("$C 5NN TK");
    Settings.Messages[1][3].Assign("$C TU");
    Settings.Messages[1][4].Assign("TEST TEST $C TU");
    SetSpeed(60);
    SetPttEnabled(true);
    SetPttDelay(5);
    SetCqMax(15);
    SetLoopSeconds(0.01);
    UseTicks(nullptr);
  }
  void TearDown() override {
    StopTickThread();
    UseTicks(&ManualTicks);
    KeyerTest::TearDown();
  }
  static bool KeyLineOn() { return PortRead(KeyRegisterAddress()) & 0x01; }
  static bool PttLineOn() { return PortRead(PttRegisterAddress()) & 0x08; }
  // Corrects the call back and forth for ms milliseconds while it is sent.
  static void Correct(QsoRecord& r, int ms) {
    for (int i = 0; i < ms * 1000 / 250; ++i) {
      SetCall(r, i % 2 ? "JA1ABC" : "JR2QQQ");
      RefreshCallField(r);
      usleep(250);
    }
  }
};

TEST_F(SendingThreaded, LoadsAbortsAndCorrectsWhileTheThreadKeys) {
  QsoRecord r = CwEntry("JA1ABC");
  ASSERT_TRUE(StartTickThread(TickHandler));
  int aborts = 0;
  for (int round = 0; round < 40; ++round) {
    switch (round % 4) {
      case 0:
        SendMessage(1, 1, r);
        break;
      case 1:
        SendMessage(1, 2, r);
        break;
      case 2:
        LoadBank(1, LoopBankText("CQ CQ TEST").View());
        StartCqLoop(r);
        LoadBank(2, LoopBankText("TEST $M").View());
        break;
      default:
        SendMessage(1, 3, r);
        break;
    }
    // Past the second tick, where the first code is read.
    Correct(r, 3 + round % 7);
    if (round % 3 == 2) {
      AbortSending();
      ++aborts;
      EXPECT_FALSE(KeyLineOn()) << "round " << round;
      EXPECT_FALSE(PttLineOn()) << "round " << round;
      int writes = PortWriteCount.load();
      ASSERT_TRUE(WaitTicks(4));
      EXPECT_EQ(PortWriteCount.load(), writes) << "a line written after the abort, round " << round;
    }
  }
  // The last message is left to end; its call is corrected while the text
  // before it is sent.
  AbortSending();
  ++aborts;
  SetCall(r, "JR2QQQ");
  SendMessage(1, 4, r);
  ASSERT_TRUE(WaitFor(KeyLineOn)) << "the first mark of the last message";
  ASSERT_TRUE(Keyer.Sending.load());
  SetCall(r, "JA1ABC");
  RefreshCallField(r);
  ASSERT_TRUE(WaitWhileSending());
  StopTickThread();  // before the write log is read

  ASSERT_LT(PortWriteCount.load(), kPortLogSize) << "the log holds every write";
  EXPECT_FALSE(KeyLineOn());
  EXPECT_FALSE(PttLineOn());
  std::vector<LineEdge> ptt = PttEdges();
  ASSERT_FALSE(ptt.empty());
  EXPECT_FALSE(ptt.back().on);
  // PTT drops at an abort and at the end of the last text, never when a
  // text is loaded over another.
  int drops = 0;
  for (const LineEdge& e : ptt) drops += !e.on;
  EXPECT_LE(drops, aborts + 1);
  // What the last transmission keyed, from its PTT on.
  std::vector<LineEdge> key = KeyEdges(), last;
  for (const LineEdge& e : key)
    if (e.tick >= ptt[ptt.size() - 2].tick) last.push_back(e);
  EXPECT_EQ(DecodeKeying(last, DitHeld(), CharGapHeld()),
            "- . ... - - . ... - .--- .- .---- .- -... -.-. - ..-");
  for (uint32_t m : MarkTicks(last)) EXPECT_TRUE(m == DitHeld() || m == 3 * DitHeld() - 2) << m;
}

// On a COM port key and PTT share the modem-control register: a PTT toggle
// from the main thread while the tick thread keys must never write back a
// key bit the thread has since cleared.
TEST_F(SendingThreaded, PttTogglesNeverLeaveTheKeyDownOnASharedRegister) {
  SetCwPort(PortKind::Com, 0x3F8);
  SetPttEnabled(false);
  ASSERT_TRUE(StartTickThread(TickHandler));
  int downs = 0;
  for (int text = 0; text < 40; ++text) {
    SendText("EE", 0);
    long toggles = 0;
    const auto end = std::chrono::steady_clock::now() + kWaitDeadline;
    while (Keyer.Sending.load() && std::chrono::steady_clock::now() < end) {
      TogglePtt();
      ++toggles;
    }
    ASSERT_FALSE(Keyer.Sending.load()) << "text " << text;
    if (toggles % 2) TogglePtt();
    // The text has ended: its last mark is over, whatever PTT did meanwhile.
    ASSERT_TRUE(WaitTicks(3));
    downs += KeyLineOn();
    WriteKeyRegister(0);
  }
  EXPECT_EQ(downs, 0) << "texts that ended with the key down";
}

// The tick thread on a scripted clock: time moves 20 ns a reading and jumps
// to each deadline the thread sleeps to. Texts are sent at machine speed,
// and a thread that went on ticking while idle would run thousands of
// ticks where a sleeping one runs none.
std::atomic<int64_t> scriptedNs{1000000000};
int64_t ScriptedNow() {
  return scriptedNs.fetch_add(20) + 20;
}
void ScriptedSleepUntil(int64_t t) {
  int64_t now = scriptedNs.load();
  while (now < t && !scriptedNs.compare_exchange_weak(now, t)) {
  }
}

// With nothing to send the thread sleeps; every start wakes it, and the
// text is keyed as if it had run all along.
TEST_F(SendingThreaded, TickThreadSleepsWhileIdleAndWakesForEachText) {
  SetPttEnabled(false);
  ResetTickReport();
  static TickBackend scripted;
  scripted = ThreadTicks;
  scripted.now = ScriptedNow;
  scripted.sleepUntil = ScriptedSleepUntil;
  UseTicks(&scripted);
  ASSERT_TRUE(StartTickThread(TickHandler, nullptr, TickIdle));
  for (int text = 0; text < 5; ++text) {
    ASSERT_TRUE(WaitFor([&] { return TickReport.sleeps.load() > uint64_t(text); }))
        << "asleep before text " << text;
    uint64_t before = TickReport.ticks.load();
    EXPECT_LE(TickReport.ticks.load() - before, 2u) << "ticks while idle, text " << text;
    SendText("EE", 0);
    EXPECT_TRUE(WaitWhileSending()) << "text " << text;
  }
  StopTickThread();
  EXPECT_GE(TickReport.sleeps.load(), 5u);
  EXPECT_EQ(DecodeKeying(KeyEdges(), DitHeld(), CharGapHeld()), ". . . . . . . . . .");
  for (uint32_t m : MarkTicks(KeyEdges())) EXPECT_EQ(m, DitHeld());
}

// The paddle polled from this thread as a key wait does while the tick
// thread plays its queue: even dits, and the key up when it is over.
TEST_F(SendingThreaded, PaddlePolledWhileTheThreadKeys) {
  SetPttEnabled(false);
  ResetPaddle();
  UseTestLevers();
  ASSERT_TRUE(StartTickThread(TickHandler, nullptr, TickIdle));
  // Polled as a key wait polls, until the thread has keyed five dits.
  auto poll = [](bool (*until)()) {
    const auto end = std::chrono::steady_clock::now() + kWaitDeadline;
    while (!until() && std::chrono::steady_clock::now() < end) {
      PollPaddle();
      std::this_thread::sleep_for(std::chrono::microseconds(kPaddlePollMicros));
    }
    return until();
  };
  SetTestLevers(Levers::Dit);
  EXPECT_TRUE(poll([] { return PortWriteCount.load() >= 10; })) << "dits keyed";
  SetTestLevers(Levers::None);
  EXPECT_TRUE(poll([] { return !Keyer.Sending.load(); }));
  StopTickThread();
  EXPECT_FALSE(Keyer.Sending.load());
  EXPECT_FALSE(KeyLineOn());
  std::vector<uint32_t> marks = MarkTicks(KeyEdges());
  ASSERT_GT(marks.size(), 3u);
  for (uint32_t m : marks) EXPECT_EQ(m, DitHeld());
  ResetPaddle();
}

struct Played {
  std::vector<LineEdge> key, ptt;
  uint64_t sleeps = 0;
};

// The key and PTT lines' changes as the port is written, stamped with the
// tick and the scripted clock (the port log stamps the real one).
std::vector<LineEdge> scriptedKey, scriptedPtt;
std::atomic<int> scriptedPttEdges{0};  // scriptedPtt's size, for the main thread
void NoteScriptedEdge(uint16_t address, uint8_t value) {
  auto note = [&](std::vector<LineEdge>& edges, uint8_t mask) {
    bool on = value & mask;
    if (edges.empty() ? on : edges.back().on != on)
      edges.push_back({TickCount.load(), scriptedNs.load(), on});
  };
  if (address == KeyRegisterAddress()) note(scriptedKey, 0x01);
  if (address == PttRegisterAddress()) note(scriptedPtt, 0x08);
  scriptedPttEdges.store(static_cast<int>(scriptedPtt.size()));
}

// A voice message that plays for 400 ticks from each replay, counted in
// ticks, so that both ways of running the ticks hear the same message.
std::atomic<uint32_t> voiceUntil{0};
const VoicePlaybackBackend kTickVoice = {[](std::string_view) {
                                           voiceUntil.store(TickCount.load() + 400);
                                           return true;
                                         },
                                         [] { return false; },
                                         [] { return TickCount.load() < voiceUntil.load(); },
                                         [] { voiceUntil.store(TickCount.load() + 400); }, nullptr};

// A CQ loop with PTT (its texts, PTT delays and intervals; the voice CQ
// loop on a phone contact), or one voice message played from the entry
// line with nothing sent, played to its end: by the real thread on the
// scripted clock, sleeping through the counts, or tick by tick.
Played PlayCqLoop(bool threaded, bool voice = false, bool loop = true) {
  ResetPorts();
  TickCount.store(0);
  Keyer.Countdown.store(0);
  SetSpeed(40);
  SetPttDelay(50);
  SetCqMax(3);
  SetLoopSeconds(0.3);
  ResetTickReport();
  voiceUntil.store(0);
  UseVoicePlayback(voice ? &kTickVoice : nullptr);
  SetVoiceEnabled(voice);
  static TickBackend scripted;
  scripted = ThreadTicks;
  scripted.now = ScriptedNow;
  scripted.sleepUntil = ScriptedSleepUntil;
  scriptedNs.store(1000000000);
  UseTicks(threaded ? &scripted : &ManualTicks);
  static PortsBackend ports;
  ports = TestPorts;
  ports.wrote = NoteScriptedEdge;
  scriptedKey.clear();
  scriptedPtt.clear();
  scriptedPttEdges.store(0);
  if (threaded) UsePorts(&ports);
  QsoRecord entry = CwEntry("JA1ABC");
  if (voice) entry.mode = 0;  // SSB
  Settings.VoiceFiles[1][1].Assign("CQ.RAW");
  if (loop)
    StartCqLoop(entry);
  else
    EXPECT_TRUE(PlayVoiceFile("CQ.RAW"));
  EXPECT_TRUE(StartTickThread(TickHandler, TickMayKey, threaded ? TickIdle : nullptr));
  // The loop ends; the message is over when PTT has dropped after it.
  auto busy = [&] {
    if (loop) return Keyer.Sending.load();
    return (threaded ? scriptedPttEdges.load() : PortWriteCount.load()) < 2;
  };
  const auto end = std::chrono::steady_clock::now() + kWaitDeadline;
  while (busy() && std::chrono::steady_clock::now() < end) {
    if (threaded)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    else
      RunManualTicks(1);
  }
  EXPECT_FALSE(busy()) << "the loop or the message did not end";
  StopTickThread();
  UseTicks(nullptr);
  UsePorts(&TestPorts);
  SetVoiceEnabled(false);
  UseVoicePlayback(nullptr);
  if (threaded) return {scriptedKey, scriptedPtt, TickReport.sleeps.load()};
  return {KeyEdges(), PttEdges(), TickReport.sleeps.load()};
}

std::vector<uint32_t> EdgeTicks(const std::vector<LineEdge>& edges) {
  std::vector<uint32_t> t;
  for (const LineEdge& e : edges) t.push_back(e.tick);
  return t;
}

// On the scripted clock every edge comes at its tick's time: no count slept
// through was lost or lengthened.
void ExpectEdgesOnTheirTicksTime(const std::vector<LineEdge>& edges) {
  const double tickNs = 1e9 * kTickDivisor / kTickClockHz;
  for (std::size_t i = 1; i < edges.size(); ++i) {
    const double ns = static_cast<double>(edges[i].nanos - edges[i - 1].nanos);
    const double ticks = edges[i].tick - edges[i - 1].tick;
    EXPECT_NEAR(ns, ticks * tickNs, tickNs / 2) << "edge " << i;
  }
}

// Sleeping through marks, gaps, PTT delays and loop intervals keys every
// edge on the same tick as a thread that woke on every tick, and wakes
// about once an edge, not once a tick.
TEST_F(SendingThreaded, SleepingThroughCountsKeysTheSameTicks) {
  const Played byTick = PlayCqLoop(false);
  const Played slept = PlayCqLoop(true);
  ASSERT_GT(byTick.key.size(), 100u);
  EXPECT_EQ(EdgeTicks(slept.key), EdgeTicks(byTick.key));
  EXPECT_EQ(EdgeTicks(slept.ptt), EdgeTicks(byTick.ptt));
  ASSERT_EQ(byTick.ptt.size(), 6u) << "three transmissions inside PTT";
  ExpectEdgesOnTheirTicksTime(slept.key);
  ExpectEdgesOnTheirTicksTime(slept.ptt);
  const std::size_t edges = slept.key.size() + slept.ptt.size();
  EXPECT_LE(slept.sleeps, edges * 11 / 10 + 10) << "about one wake-up an edge";
  EXPECT_GT(TickCount.load(), 20 * slept.sleeps) << "most ticks slept through";
}

// The voice CQ loop the same way: PTT follows each message tick by tick,
// and the intervals between them are slept through.
TEST_F(SendingThreaded, SleepingThroughTheVoiceLoopSwitchesPttOnTheSameTicks) {
  const Played byTick = PlayCqLoop(false, true);
  const Played slept = PlayCqLoop(true, true);
  ASSERT_EQ(byTick.ptt.size(), 6u) << "three messages, PTT on for each";
  EXPECT_EQ(EdgeTicks(slept.ptt), EdgeTicks(byTick.ptt));
  ExpectEdgesOnTheirTicksTime(slept.ptt);
  EXPECT_GT(slept.sleeps, 0u) << "the intervals slept through";
  EXPECT_LT(slept.sleeps, 20u) << "asleep in the intervals only";
  // A message played with nothing sent: PTT on as it starts, off after its
  // hold, on the same ticks, the thread awake while it plays.
  const Played oneByTick = PlayCqLoop(false, true, false);
  const Played one = PlayCqLoop(true, true, false);
  ASSERT_EQ(oneByTick.ptt.size(), 2u);
  EXPECT_EQ(EdgeTicks(one.ptt), EdgeTicks(oneByTick.ptt));
  ExpectEdgesOnTheirTicksTime(one.ptt);
}

// Ends the test program when the test has not finished in time: a thread
// starved on its processor cannot fail the test itself.
class Watchdog {
 public:
  explicit Watchdog(int seconds) {
    thread_ = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(m_);
      if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
        std::fprintf(stderr, "the test thread made no progress for %d s: starved\n", seconds);
        std::_Exit(1);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// This thread on the one processor it runs on now; the old mask back at
// the end. Threads made meanwhile inherit it.
class PinnedToOneCpu {
 public:
  PinnedToOneCpu() {
    pthread_getaffinity_np(pthread_self(), sizeof old_, &old_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  }
  ~PinnedToOneCpu() { pthread_setaffinity_np(pthread_self(), sizeof old_, &old_); }

 private:
  cpu_set_t old_;
};

// Holds the guard for us microseconds, as a long update of the main
// program would.
void HoldGuard(int64_t us) {
  InterruptGuard g;
  const int64_t until = MonotonicNs() + us * 1000;
  while (MonotonicNs() < until) {
  }
}

// When the key line last closed (CLOCK_MONOTONIC), taken as the port is
// written, on the tick thread; 0 until then.
std::atomic<int64_t> keyClosedNs{0};
void NoteKeyWrite(uint16_t address, uint8_t value) {
  if (address == KeyRegisterAddress() && (value & 0x01) && keyClosedNs.load() == 0)
    keyClosedNs.store(MonotonicNs());
}

// The real-time tick thread and this thread on one processor, this thread
// holding the guard most of the time while it polls the paddle: every lever
// touch starts its first element. A real-time thread that spun for the guard
// would keep its holder from running there until the kernel's real-time
// throttling let it (most of a second); a touch kept 100 ms is that fault,
// never scheduling on a loaded machine. How soon a touch keys is measured by
// bench/paddle_bench.cpp.
TEST_F(SendingThreaded, TouchesStartAtOnceWithTheTickThreadOnTheSameCpu) {
  SetPttEnabled(false);
  ResetPaddle();
  UseTestLevers();
  Keyer.Countdown.store(0);  // the load countdown is long over
  PortsBackend ports = TestPorts;
  ports.wrote = NoteKeyWrite;
  UsePorts(&ports);
  Watchdog watchdog(60);
  std::vector<int64_t> late;
  {
    PinnedToOneCpu pinned;
    ASSERT_TRUE(StartTickThread(TickHandler, TickMayKey, TickIdle));
    if (!TickReport.realtime.load()) {
      StopTickThread();
      GTEST_SKIP() << "skipped: no real-time priority for the tick thread (needs CAP_SYS_NICE "
                      "or an rtprio limit), so no inversion to test";
    }
    constexpr int kTouches = 150;
    constexpr int64_t kDeadlineNs = 2000000000;
    for (int k = 0; k < kTouches; ++k) {
      SetTestLevers(Levers::Dit);
      keyClosedNs.store(0);
      // The poll that sees the touch (the first) queues the element.
      const int64_t touched = MonotonicNs();
      while (MonotonicNs() - touched < kDeadlineNs) {
        PollPaddle();
        if (KeyLineOn()) break;
        HoldGuard(30);
      }
      SetTestLevers(Levers::None);
      const int64_t keyed = keyClosedNs.load();
      late.push_back(keyed == 0 ? kDeadlineNs : keyed - touched);
      // The character ends by itself; the queue is empty for the next touch.
      for (const int64_t until = MonotonicNs() + kDeadlineNs;
           Keyer.Sending.load() && MonotonicNs() < until;) {
        PollPaddle();
        HoldGuard(30);
      }
      ASSERT_FALSE(Keyer.Sending.load()) << "touch " << k << ": the character never ended";
    }
    StopTickThread();
  }
  UsePorts(&TestPorts);
  ResetPaddle();
  std::sort(late.begin(), late.end());
  EXPECT_LE(late.back(), 100000000) << "worst touch to first element: " << late.back() / 1000
                                    << " us, median " << late[late.size() / 2] / 1000 << " us";
}

}  // namespace
