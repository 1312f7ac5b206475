// Export time of a large log (100,000 contacts, 10,000 memos) to each format
// and the peak memory it takes. The export streams, so the peak must not
// grow with the number of records: the smaller run is there to compare
// against.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "bench_log.h"
#include "export/export.h"
#include "record/logstream.h"

namespace {

// Every band, mode and power code.
QsoRecord ExportContact(long i) {
  QsoRecord r = Contact(i);
  r.day = static_cast<uint8_t>(20 + i / 50000);
  r.mode = static_cast<uint8_t>(i % kModeCount);
  r.power = static_cast<uint8_t>(i % kPowerCount);
  return r;
}

void BM_Export(benchmark::State& state) {
  const long records = state.range(0), memos = state.range(1);
  const ExportFormat format = state.range(2) ? ExportFormat::Adif : ExportFormat::Cabrillo;
  char tmpl[] = "/tmp/exportbenchXXXXXX";
  const char* d = ::mkdtemp(tmpl);
  if (!d || !WriteBenchLog(d, records, memos, ExportContact)) {
    state.SkipWithError("cannot make the log");
    return;
  }
  const std::string dir = d;
  ExportJob job;
  job.format = format;
  job.station = Station{"JA1ZZZ", "KN"};
  job.year = 2026;
  job.zone = Zone{ZoneRule::Machine, 0};
  const long rssBefore = MaxRssKb();
  for (auto _ : state) {
    int bin = ::open((dir + "/BENCH.BIN").c_str(), O_RDONLY);
    int mem = ::open((dir + "/BENCH.MEM").c_str(), O_RDONLY);
    int out = ::open((dir + "/BENCH.OUT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ExportCounts counts;
    ExportFailure fail;
    bool ok = ExportLog(job, bin, mem, MemoCountOf(mem), out, counts, fail);
    ::close(bin);
    ::close(mem);
    ::close(out);
    if (!ok || counts.written != records) {
      state.SkipWithError("export failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.SetLabel(format == ExportFormat::Adif ? "adif" : "cabrillo");
  state.counters["max_rss_kb"] = double(MaxRssKb());
  state.counters["rss_growth_kb"] = double(MaxRssKb() - rssBefore);
  for (const char* f : {"/BENCH.BIN", "/BENCH.MEM", "/BENCH.OUT"}) ::unlink((dir + f).c_str());
  ::rmdir(dir.c_str());
}

// The small log first: the peak memory of the large one must be no higher.
BENCHMARK(BM_Export)
    ->Args({10000, 1000, 0})
    ->Args({100000, 10000, 0})
    ->Args({10000, 1000, 1})
    ->Args({100000, 10000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
