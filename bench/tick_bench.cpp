// The keyer's real-time behaviour: what one tick of the handler costs, how
// late the tick thread wakes on this machine, and how long the keyed
// elements really last against their nominal length in ticks. Run by
// `make bench`; the tests check timing in ticks only.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "keyer/codetable.h"
#include "keyer/engine.h"
#include "keyer/keytrace.h"
#include "keyer/output.h"
#include "platform/ports.h"
#include "platform/tick.h"

namespace {

constexpr double kTickNs = 1e9 * kTickDivisor / kTickClockHz;

void Prepare() {
  UseKeyerTestBackends();
  UseManualTicks(false);
  ResetPorts();
  ResetKeyerEngine();
  BuildCodeTable();
  TickCount.store(0);
}

// One handler call while a long text is being sent (the usual case: a
// countdown), and the calls that act on a code.
void BM_TickHandlerSending(benchmark::State& state) {
  Prepare();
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

// The real thread sends a text on the test ports; the write log's clock
// stamps give the real length of every mark and space.
void BM_RealThreadKeying(benchmark::State& state) {
  const int wpm = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Prepare();
    ResetTickReport();
    SetSpeed(static_cast<uint8_t>(wpm));
    StartTickThread(TickHandler);
    SendText("PARIS PARIS PARIS PARIS", 0);
    while (Keyer.Sending.load()) {
      struct timespec ts = {0, 2000000};
      nanosleep(&ts, nullptr);
    }
    StopTickThread();
    auto edges = KeyEdges();
    double sumErr = 0, maxErr = 0;
    for (std::size_t i = 1; i < edges.size(); ++i) {
      double nominal = (edges[i].tick - edges[i - 1].tick) * kTickNs;
      double real = static_cast<double>(edges[i].nanos - edges[i - 1].nanos);
      double err = std::fabs(real - nominal) / 1000.0;
      sumErr += err;
      maxErr = std::max(maxErr, err);
    }
    uint64_t ticks = TickReport.ticks.load();
    state.counters["elements"] = static_cast<double>(edges.size() - 1);
    state.counters["elem_err_mean_us"] = edges.size() > 1 ? sumErr / (edges.size() - 1) : 0;
    state.counters["elem_err_max_us"] = maxErr;
    state.counters["late_mean_us"] =
        ticks ? TickReport.sumLatenessNs.load() / 1000.0 / static_cast<double>(ticks) : 0;
    state.counters["late_max_us"] = TickReport.maxLatenessNs.load() / 1000.0;
    state.counters["late_ticks"] = static_cast<double>(TickReport.lateTicks.load());
    state.counters["dropped_ticks"] = static_cast<double>(TickReport.droppedTicks.load());
    state.counters["realtime"] = TickReport.realtime.load() ? 1 : 0;
  }
}
BENCHMARK(BM_RealThreadKeying)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
