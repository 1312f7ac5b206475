// Conversion time of a large log (100,000 contacts, 10,000 memos) and the
// peak memory it takes. The converter streams, so the peak must not grow with
// the number of records: the smaller run is there to compare against.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench_log.h"
#include "convert/convert.h"
#include "record/record.h"

namespace {

QsoRecord ConvertContact(long i) {
  QsoRecord r = BlankRecord();
  r.month = 8;
  r.day = static_cast<uint8_t>(20 + i / 50000);
  r.time = static_cast<int16_t>((i / 60 % 24) * 100 + i % 60);
  SetCall(r, "JA" + std::to_string(i % 10) + "A" + std::to_string(i % 1000));
  r.rst = 59;
  SetRcvd(r, MultiplierCode(int(i % kMultiplierCount)));
  r.band = static_cast<uint8_t>(i % kBandCount);
  r.mode = static_cast<uint8_t>(i % kModeCount);
  r.power = 7;
  r.newMulti = i % 7 == 0;
  r.points = i % kMultiplierCount >= kDomesticCount ? 5 : 1;
  r.cq = i % 3 == 0;
  return r;
}

void BM_ConvertLog(benchmark::State& state) {
  const long records = state.range(0), memos = state.range(1);
  char tmpl[] = "/tmp/convertbenchXXXXXX";
  const char* d = ::mkdtemp(tmpl);
  if (!d || !WriteBenchLog(d, records, memos, ConvertContact)) {
    state.SkipWithError("cannot make the log");
    return;
  }
  const std::string dir = d;
  const long rssBefore = MaxRssKb();
  for (auto _ : state) {
    int bin = ::open((dir + "/BENCH.BIN").c_str(), O_RDONLY);
    int mem = ::open((dir + "/BENCH.MEM").c_str(), O_RDONLY);
    int txt = ::open((dir + "/BENCH.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ConvertFailure fail;
    int rc = ConvertLog(bin, mem, MemoCountOf(mem), txt, "KN", nullptr, nullptr, fail);
    ::close(bin);
    ::close(mem);
    ::close(txt);
    if (rc != 0) {
      state.SkipWithError("conversion failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["max_rss_kb"] = double(MaxRssKb());
  state.counters["rss_growth_kb"] = double(MaxRssKb() - rssBefore);
  for (const char* f : {"/BENCH.BIN", "/BENCH.MEM", "/BENCH.TXT"}) ::unlink((dir + f).c_str());
  ::rmdir(dir.c_str());
}

// The small log first: the peak memory of the large one must be no higher.
BENCHMARK(BM_ConvertLog)->Args({10000, 1000})->Args({100000, 10000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
