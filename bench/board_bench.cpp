// The board's model over large logs: loading a log whole (a start or a
// rewrite) or as one batch of appends (a first read, a catch-up), one
// contact appended (what each logged contact costs), and the
// document the page gets, which is a summary of the log and stays small.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "bench_log.h"
#include "board/model.h"

namespace {

std::vector<QsoRecord> MakeLog(long n) {
  std::vector<QsoRecord> log;
  log.reserve(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) log.push_back(Contact(i));
  return log;
}

void BM_LoadWhole(benchmark::State& state) {
  const std::vector<QsoRecord> log = MakeLog(state.range(0));
  BoardModel m;
  for (auto _ : state) {
    m.ReplaceContacts("RUN1", log);
    benchmark::DoNotOptimize(m.CurrentScore());
  }
}
BENCHMARK(BM_LoadWhole)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A log read for the first time, or a catch-up: one batch appended.
void BM_AppendBatch(benchmark::State& state) {
  const std::vector<QsoRecord> log = MakeLog(state.range(0));
  for (auto _ : state) {
    BoardModel m;
    m.AppendContacts("RUN1", log);
    benchmark::DoNotOptimize(m.CurrentScore());
  }
}
BENCHMARK(BM_AppendBatch)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AppendAndSnapshot(benchmark::State& state) {
  BoardModel m;
  m.ReplaceContacts("RUN1", MakeLog(state.range(0)));
  const int64_t now = std::time(nullptr);
  long i = state.range(0);
  for (auto _ : state) {
    m.AppendContacts("RUN1", {Contact(i++)});
    benchmark::DoNotOptimize(m.Snapshot(now));
  }
}
BENCHMARK(BM_AppendAndSnapshot)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_Snapshot(benchmark::State& state) {
  BoardModel m;
  m.ReplaceContacts("RUN1", MakeLog(state.range(0)));
  const int64_t now = std::time(nullptr);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = m.Snapshot(now).size();
  state.counters["doc_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Snapshot)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
