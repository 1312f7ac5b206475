// The keyer's real-time behaviour: what one tick of the handler costs, how
// late the real tick thread wakes (median, 99th percentile, worst) on an
// idle machine and with every other core busy, how long the keyed elements
// really last against the tick-exact schedule, and the CPU the tick thread
// uses idle and while sending. Run by `make bench`; the tests check timing in
// ticks only. Every run ends by itself: the lateness runs last
// --tick_seconds (or TAVO_BENCH_TICK_SECONDS, default 60), the keying runs
// send --keying_chars characters (TAVO_BENCH_KEYING_CHARS, default 200) at
// 20, 30 and 40 WPM. The busy load is spin threads started here, one per
// other core or --busy_cores=N of them (TAVO_BENCH_BUSY_CORES), stopped at
// the end of each run. --spin_margin_us=N (TAVO_BENCH_SPIN_MARGIN_US) fixes
// how early the thread wakes before an edge tick (0: not at all); without
// it the thread's adaptive margin is measured.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_realtime.h"
#include "keyer/codetable.h"
#include "keyer/engine.h"
#include "keyer/keytrace.h"
#include "keyer/output.h"
#include "platform/ports.h"
#include "platform/tick.h"

namespace {

// The tick period exactly as the thread schedules it (tick.cpp).
constexpr double kTickNs = 1e9 * kTickDivisor / kTickClockHz;

int tickSeconds = 60;
int keyingChars = 200;
int busyCores = 0;      // 0: every other core
int spinMarginUs = -1;  // the adaptive margin

int64_t Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

void Prepare() {
  UseKeyerTestBackends();
  UseTicks(nullptr);
  ResetPorts();
  ResetKeyerEngine();
  BuildCodeTable();
  TickCount.store(0);
}

// ---- the probe around the handler -----------------------------------------

// Lateness of every tick against its deadline, as the tick thread saw it
// just before calling the keyer's handler; read only after the thread is
// joined.
std::vector<int64_t> probeLate;
std::vector<uint8_t> probeEdge;  // the tick was one that may key
std::atomic<uint32_t> probeCount{0};
clockid_t probeClock;  // CPU clock of the tick thread, set at its first tick
std::atomic<bool> probeClockSet{false};

void ProbeHandler() {
  uint32_t n = probeCount.load(std::memory_order_relaxed);
  if (n < probeLate.size()) {
    probeLate[n] = TickReport.lastLatenessNs.load(std::memory_order_relaxed);
    probeEdge[n] = TickMayKey() ? 1 : 0;
  }
  if (n == 0 && pthread_getcpuclockid(pthread_self(), &probeClock) == 0)
    probeClockSet.store(true, std::memory_order_release);
  probeCount.store(n + 1, std::memory_order_relaxed);
  TickHandler();
}

void StartProbe(std::size_t ticks) {
  probeLate.assign(ticks, 0);
  probeEdge.assign(ticks, 0);
  probeCount.store(0);
  probeClockSet.store(false);
  ResetTickReport();
  SetTickSpinMargin(spinMarginUs < 0 ? kAdaptiveSpinMargin : spinMarginUs * 1000);
  StartTickThread(ProbeHandler, TickMayKey);
  while (!probeClockSet.load(std::memory_order_acquire)) SleepMs(1);
}

// CPU time of the tick thread so far (ns); only while it runs.
int64_t ThreadCpuNs() {
  struct timespec ts;
  if (clock_gettime(probeClock, &ts) != 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A CPU window of the running tick thread: CPU ns per wall-clock second.
struct CpuWindow {
  int64_t cpu0 = ThreadCpuNs(), wall0 = Now();
  double PerSecondUs() const {
    double wall = static_cast<double>(Now() - wall0);
    return wall > 0 ? (ThreadCpuNs() - cpu0) / 1000.0 / (wall / 1e9) : 0;
  }
  double Seconds() const { return static_cast<double>(Now() - wall0) / 1e9; }
};

// Lateness of every probed tick (or only of the edge ticks), in us.
std::vector<double> LatenessUs(bool edgesOnly = false) {
  std::size_t n = std::min<std::size_t>(probeCount.load(), probeLate.size());
  std::vector<double> us;
  for (std::size_t k = 0; k < n; ++k)
    if (!edgesOnly || probeEdge[k]) us.push_back(static_cast<double>(probeLate[k]) / 1000.0);
  return us;
}

// ---- the busy machine: bench_realtime.h -----------------------------------

// The thread's own figures beside the per-tick ones.
void ReportThread(benchmark::State& state, double seconds) {
  uint64_t ticks = TickReport.ticks.load();
  state.counters["thread_late_mean_us"] =
      ticks ? static_cast<double>(TickReport.sumLatenessNs.load()) / 1000.0 / ticks : 0;
  state.counters["thread_late_max_us"] = TickReport.maxLatenessNs.load() / 1000.0;
  state.counters["realtime"] = TickReport.realtime.load() ? 1 : 0;
  state.counters["dropped_ticks"] = static_cast<double>(TickReport.droppedTicks.load());
  state.counters["guard_retries"] = static_cast<double>(TickReport.guardRetries.load());
  state.counters["mem_locked"] = TickReport.memoryLocked.load() ? 1 : 0;
  state.counters["spin_margin_us"] = TickSpinMargin() / 1000.0;
  state.counters["edge_ticks"] = static_cast<double>(TickReport.edgeTicks.load());
  state.counters["slips"] = static_cast<double>(TickReport.slips.load());
  state.counters["slip_total_us"] = TickReport.slipNs.load() / 1000.0;
  state.counters["wake_late_edges"] = static_cast<double>(TickReport.wakeLateEdges.load());
  state.counters["spin_us_per_s"] = seconds > 0 ? TickReport.spinNs.load() / 1000.0 / seconds : 0;
}

// ---- benchmarks -----------------------------------------------------------

// One handler call while a long text is being sent (the usual case: a
// countdown), and the calls that act on a code.
void BM_TickHandlerSending(benchmark::State& state) {
  Prepare();
  UseTicks(&ManualTicks);
  SetSpeed(35);
  std::string text(150, 'E');
  SendText(text, 0);
  for (auto _ : state) {
    TickHandler();
    if (!Keyer.Sending.load()) SendText(text, 0);
    if (PortWriteCount.load() > kPortLogSize / 2) PortWriteCount.store(0);
  }
}
BENCHMARK(BM_TickHandlerSending);

void BM_LoadBank(benchmark::State& state) {
  Prepare();
  std::string text = "CQ TEST JA1ZZZ JA1ZZZ TEST";
  for (auto _ : state) benchmark::DoNotOptimize(LoadBank(1, text));
}
BENCHMARK(BM_LoadBank);

// The real thread with nothing to send for tickSeconds: how late each tick
// is, and the CPU the idle thread uses. Arg: 1 = every other core busy.
void BM_TickLateness(benchmark::State& state) {
  const bool busy = state.range(0) != 0;
  for (auto _ : state) {
    Prepare();
    Spinners load(busy, busyCores);
    StartProbe(static_cast<std::size_t>(tickSeconds + 2) * 1200);
    CpuWindow cpu;
    SleepMs(tickSeconds * 1000);
    double cpuUs = cpu.PerSecondUs(), seconds = cpu.Seconds();
    StopTickThread();
    std::vector<double> late = LatenessUs();
    state.counters["ticks"] = static_cast<double>(late.size());
    state.counters["late_median_us"] = Percentile(late, 0.5);
    state.counters["late_p99_us"] = Percentile(late, 0.99);
    state.counters["late_max_us"] = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
    state.counters["late_over_1tick"] = static_cast<double>(TickReport.lateTicks.load());
    // The share of wake-ups later than a spin margin of that many us: what
    // an edge tick would still be late by with that margin.
    for (int margin : {100, 200, 300, 500, 800}) {
      double over = static_cast<double>(
          std::count_if(late.begin(), late.end(), [&](double us) { return us > margin; }));
      state.counters["pct_over_" + std::to_string(margin) + "us"] =
          late.empty() ? 0 : 100.0 * over / static_cast<double>(late.size());
    }
    state.counters["cpu_idle_us_per_s"] = cpuUs;
    state.counters["spinners"] = load.Count();
    ReportThread(state, seconds);
  }
}
BENCHMARK(BM_TickLateness)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A contest text of n characters: calls, reports, numbers, pro signs.
std::string KeyingText(int n) {
  static const char* kWords[] = {"CQ",  "TEST", "DE",     "JA1ZZZ", "JH1XYZ", "5NN", "TU",
                                 "NR?", "QRZ?", "7N4AGB", "599",    "13M",    "AGN", "K"};
  std::string s;
  for (int i = 0; static_cast<int>(s.size()) < n; ++i) {
    if (!s.empty()) s += ' ';
    s += kWords[i % (sizeof kWords / sizeof kWords[0])];
  }
  s.resize(static_cast<std::size_t>(n));
  if (s.back() == ' ') s.back() = 'E';
  return s;
}

// The text cut into pieces a bank holds, whole words each.
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t n = std::min<std::size_t>(kMaxTextSlots - 9, text.size() - at);
    if (at + n < text.size()) {
      std::size_t space = text.rfind(' ', at + n);
      if (space != std::string::npos && space > at) n = space - at + 1;
    }
    out.push_back(text.substr(at, n));
    at += n;
  }
  return out;
}

// Key-line edges of one piece: manual ticks (the tick-exact schedule) or the
// real thread (waits until the piece is sent).
std::vector<LineEdge> SendPiece(const std::string& piece, bool realThread) {
  ResetPorts();
  UsePorts(&TestPorts);
  SetCwPort(PortKind::Com, 0x3F8);
  TickCount.store(0);
  SendText(piece, 0);
  if (realThread) {
    while (Keyer.Sending.load()) SleepMs(2);
  } else {
    UseTicks(&ManualTicks);
    for (int i = 0; i < 2000000 && Keyer.Sending.load(); ++i) TickHandler();
  }
  return KeyEdges();
}

// Sends keyingChars characters at wpm through the COM back end of the test
// ports, which stamps every line change with CLOCK_MONOTONIC, and compares
// each mark and gap with its tick-exact length. Args: wpm, busy.
void BM_KeyedElements(benchmark::State& state) {
  const int wpm = static_cast<int>(state.range(0));
  const bool busy = state.range(1) != 0;
  const std::vector<std::string> pieces = Pieces(KeyingText(keyingChars));
  for (auto _ : state) {
    // The schedule: the same pieces on manual ticks.
    Prepare();
    SetSpeed(static_cast<uint8_t>(wpm));
    std::vector<std::vector<LineEdge>> ideal;
    for (const std::string& p : pieces) ideal.push_back(SendPiece(p, false));

    Prepare();
    SetSpeed(static_cast<uint8_t>(wpm));
    Spinners load(busy, busyCores);
    StartProbe(static_cast<std::size_t>(2000000));
    CpuWindow cpu;
    std::vector<double> errors, textErrors;
    double shortest = 0;  // most any mark or gap fell short of its ticks (us)
    int tickOff = 0, elements = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      std::vector<LineEdge> real = SendPiece(pieces[k], true);
      const std::vector<LineEdge>& want = ideal[k];
      if (real.size() != want.size()) {
        tickOff += static_cast<int>(std::max(real.size(), want.size()));
        continue;
      }
      for (std::size_t i = 1; i < real.size(); ++i) {
        uint32_t ticks = real[i].tick - real[i - 1].tick;
        if (ticks != want[i].tick - want[i - 1].tick || real[i].on != want[i].on) ++tickOff;
        double ns = static_cast<double>(real[i].nanos - real[i - 1].nanos);
        errors.push_back(std::fabs(ns - ticks * kTickNs) / 1000.0);
        shortest = std::max(shortest, (ticks * kTickNs - ns) / 1000.0);
        ++elements;
      }
      if (real.size() > 1) {
        double ns = static_cast<double>(real.back().nanos - real.front().nanos);
        double ticks = real.back().tick - real.front().tick;
        textErrors.push_back(std::fabs(ns - ticks * kTickNs) / 1000.0);
      }
    }
    double cpuUs = cpu.PerSecondUs(), seconds = cpu.Seconds();
    StopTickThread();
    std::vector<double> late = LatenessUs();
    state.counters["elements"] = elements;
    state.counters["short_max_us"] = shortest;
    state.counters["err_median_us"] = Percentile(errors, 0.5);
    state.counters["err_p99_us"] = Percentile(errors, 0.99);
    state.counters["err_max_us"] =
        errors.empty() ? 0 : *std::max_element(errors.begin(), errors.end());
    state.counters["ticks_off"] = tickOff;
    state.counters["text_err_max_us"] =
        textErrors.empty() ? 0 : *std::max_element(textErrors.begin(), textErrors.end());
    state.counters["late_p99_us"] = Percentile(late, 0.99);
    state.counters["late_max_us"] = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
    std::vector<double> edgeLate = LatenessUs(true);
    state.counters["edge_late_median_us"] = Percentile(edgeLate, 0.5);
    state.counters["edge_late_p90_us"] = Percentile(edgeLate, 0.9);
    state.counters["edge_late_p99_us"] = Percentile(edgeLate, 0.99);
    double lateEdges = static_cast<double>(
        std::count_if(edgeLate.begin(), edgeLate.end(), [](double us) { return us > 10; }));
    state.counters["edge_pct_late_over_10us"] =
        edgeLate.empty() ? 0 : 100.0 * lateEdges / static_cast<double>(edgeLate.size());
    state.counters["edge_late_max_us"] =
        edgeLate.empty() ? 0 : *std::max_element(edgeLate.begin(), edgeLate.end());
    state.counters["cpu_sending_us_per_s"] = cpuUs;
    state.counters["spinners"] = load.Count();
    ReportThread(state, seconds);
  }
}
BENCHMARK(BM_KeyedElements)
    ->ArgNames({"wpm", "busy"})
    ->ArgsProduct({{20, 30, 40}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  tickSeconds = TakeIntFlag(argc, argv, "tick_seconds", "TAVO_BENCH_TICK_SECONDS", 60);
  keyingChars = TakeIntFlag(argc, argv, "keying_chars", "TAVO_BENCH_KEYING_CHARS", 200);
  busyCores = TakeIntFlag(argc, argv, "busy_cores", "TAVO_BENCH_BUSY_CORES", 0, 0);
  spinMarginUs =
      TakeIntFlag(argc, argv, "spin_margin_us", "TAVO_BENCH_SPIN_MARGIN_US", spinMarginUs, 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
