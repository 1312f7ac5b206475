// The duplicate check and the score rebuild over logs of up to 1,000,000
// contacts. The check looks at the contacts of one call only, so its time
// must not grow with the log (beyond what the caches hold); the plain walk
// of the list is measured beside it for comparison. The rebuild is one pass
// over the list (it also rebuilds the check's index).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "log/rules.h"
#include "record/record.h"

namespace {

// n contacts of about n/3 distinct stations, each on up to three bands.
void MakeList(LogList& list, long n) {
  ResetLogList(list);
  ResetScore();
  for (long i = 0; i < n; ++i) {
    QsoRecord r = BlankRecord();
    char call[16];
    std::snprintf(call, sizeof call, "J%c%ld%s", 'A' + int(i % 26), (i / 3) % 100000,
                  i % 5 == 0 ? "/1" : "");
    SetCall(r, call);
    SetRcvd(r, MultiplierCode(int(i % kMultiplierCount)));
    r.band = static_cast<uint8_t>(i % 3 * 4);
    r.mode = 1;
    AppendNode(list, r);
  }
  RecomputeScore(list);
}

QsoRecord Probe(long i, int band) {
  QsoRecord r = BlankRecord();
  char call[16];
  std::snprintf(call, sizeof call, "J%c%ld", 'A' + int(i % 26), (i / 3) % 100000);
  SetCall(r, call);
  r.band = static_cast<uint8_t>(band);
  return r;
}

void BM_CheckDuplicate(benchmark::State& state) {
  static LogList list;
  const long n = state.range(0);
  MakeList(list, n);
  long i = 0;
  for (auto _ : state) {
    // Alternately a station in the log (a duplicate or worked elsewhere)
    // and one that is not.
    QsoRecord r = Probe(i % 2 ? i % n : n + i, int(i % 12));
    benchmark::DoNotOptimize(CheckDuplicate(list, r));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckDuplicate)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

void BM_CheckDuplicateInEdit(benchmark::State& state) {
  static LogList list;
  const long n = state.range(0);
  MakeList(list, n);
  long i = 0;
  for (auto _ : state) {
    QsoRecord r = Probe(i % n, int(i % 12));
    benchmark::DoNotOptimize(CheckDuplicateInEdit(list, r, i % n));
    ++i;
  }
}
BENCHMARK(BM_CheckDuplicateInEdit)->Arg(100000);

// The check as a walk of the whole list, for comparison.
void BM_DuplicateByWalk(benchmark::State& state) {
  static LogList list;
  const long n = state.range(0);
  MakeList(list, n);
  long i = 0;
  for (auto _ : state) {
    QsoRecord r = Probe(n + i, int(i % 12));  // absent: the walk goes to the end
    ShortStr<10> key = DupeKeyOf(CallTextOf(r).View());
    bool dupe = false;
    for (QsoNode* q = list.head.next; q && !dupe; q = q->next)
      dupe = q->dupeKey == key.View() && q->record.band == r.band;
    benchmark::DoNotOptimize(dupe);
    ++i;
  }
}
BENCHMARK(BM_DuplicateByWalk)->Arg(1000)->Arg(100000);

void BM_RecomputeScore(benchmark::State& state) {
  static LogList list;
  MakeList(list, state.range(0));
  for (auto _ : state) {
    RecomputeScore(list);
    benchmark::DoNotOptimize(CurrentScore());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RecomputeScore)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
