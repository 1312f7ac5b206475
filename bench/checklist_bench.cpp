// The check-partial list with 50,000 calls: the start-up cost of loading it
// and the memory it takes, the time from a key in the call field to the
// SuperCheck2 box redrawn and rendered (median and worst over typed calls
// and over the slowest patterns: no match, a leading '?'), and Super Check
// Partial's first page. The renderer writes to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "log/entry.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "record/record.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "tools/checklist.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * (v.size() - 1) + 0.5))];
}

// Calls shaped like a contest list: a prefix of one or two letters (or a
// digit and a letter), the area digit, a suffix of one to three letters.
std::vector<std::string> MakeCalls(std::size_t n) {
  std::mt19937 rng(20);
  const char* prefixes[] = {"JA", "JH", "JR", "JE", "JF", "JG", "JI", "JJ", "JK", "JL",
                            "7K", "7L", "7M", "8J", "W",  "K",  "N",  "AA", "DL", "G",
                            "F",  "I",  "EA", "OH", "SM", "UA", "VE", "VK", "ZL", "PY"};
  std::vector<std::string> calls;
  while (calls.size() < n) {
    std::string c = prefixes[rng() % 30];
    c += static_cast<char>('0' + rng() % 10);
    int suffix = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < suffix; ++i) c += static_cast<char>('A' + rng() % 26);
    calls.push_back(c);
  }
  return calls;
}

std::string MakeListFile(std::size_t n) {
  std::string path = "/tmp/tavo_checklist_bench_" + std::to_string(::getpid()) + ".spc";
  std::ofstream f(path, std::ios::binary);
  f << "; made-up call list\r\n";
  for (const std::string& c : MakeCalls(n)) f << c << "\r\n";
  return path;
}

void Setup() {
  static int devnull = ::open("/dev/null", O_WRONLY);
  VideoInit();
  InitFrameChars();
  InitPopups();
  ConsoleReset();
  ResetEntry();
  UseKeyboard(&ScriptedKeyboard);
  ScriptClear();
  TerminalUseOutputFd(devnull, 80, 25);
}

QsoRecord WithCall(std::string_view call) {
  QsoRecord r = BlankRecord();
  SetCall(r, std::string(call.substr(0, kCallSize)));
  return r;
}

void BM_LoadCheckList(benchmark::State& state) {
  Setup();
  const std::string path = MakeListFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) LoadCheckListFrom(path);
  state.counters["entries"] = static_cast<double>(CheckEntryCount());
  state.counters["held_kb"] =
      static_cast<double>(CheckList.text.capacity() + CheckList.start.capacity() * 4) / 1024;
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadCheckList)->Arg(50000)->Unit(benchmark::kMillisecond);

// Each call of a sample typed key by key, then the patterns that scan the
// whole list; every key is one update of the box and one rendered frame.
void BM_KeyToSuperCheck2(benchmark::State& state) {
  Setup();
  const std::string path = MakeListFile(static_cast<std::size_t>(state.range(0)));
  LoadCheckListFrom(path);
  ClearScreen();
  ToggleSuperCheck2();
  TerminalFlush();
  std::vector<std::string> typed;
  const std::vector<std::string> sample = MakeCalls(400);
  for (const std::string& c : sample)
    for (std::size_t n = 1; n <= c.size(); ++n) typed.push_back(c.substr(0, n));
  const std::vector<std::string> slow = {"QQQQQQ",    "ZZ9", "?Q",        "??Z9",
                                         "????????Q", "/",   "A?????????"};
  std::vector<double> typing, worstCase;
  auto keyed = [](const std::string& call, std::vector<double>& into) {
    QsoRecord r = WithCall(call);
    auto a = Clock::now();
    UpdateSuperCheck2(r);
    TerminalFlush();
    into.push_back(Micros(a, Clock::now()));
  };
  for (auto _ : state) {
    for (const std::string& t : typed) keyed(t, typing);
    for (const std::string& t : slow) keyed(t, worstCase);
  }
  state.counters["typing_median_us"] = Percentile(typing, 0.5);
  state.counters["typing_p99_us"] = Percentile(typing, 0.99);
  state.counters["typing_worst_us"] = Percentile(typing, 1.0);
  state.counters["full_scan_median_us"] = Percentile(worstCase, 0.5);
  state.counters["full_scan_worst_us"] = Percentile(worstCase, 1.0);
  ToggleSuperCheck2();
  std::remove(path.c_str());
}
BENCHMARK(BM_KeyToSuperCheck2)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);

Clock::time_point pageSince;
std::vector<double> pageMicros;
void FirstPageShown() {
  TerminalFlush();
  pageMicros.push_back(Micros(pageSince, Clock::now()));
  ScriptKey(0x011B);  // Esc: the listing ends
}

// From the key to the first page on the terminal: "JA" fills a page from
// the start of the list, "Q" has to look further for its 36 entries.
void BM_SuperCheckPartialFirstPage(benchmark::State& state) {
  Setup();
  const std::string path = MakeListFile(static_cast<std::size_t>(state.range(0)));
  LoadCheckListFrom(path);
  ClearScreen();
  TerminalFlush();
  ScriptOnEmpty(FirstPageShown);
  pageMicros.clear();
  for (auto _ : state) {
    for (const char* call : {"JA", "Q", "ZZ9"}) {
      QsoRecord r = WithCall(call);
      pageSince = Clock::now();
      SuperCheckPartial(r);
    }
  }
  state.counters["first_page_median_us"] = Percentile(pageMicros, 0.5);
  state.counters["first_page_worst_us"] = Percentile(pageMicros, 1.0);
  ScriptOnEmpty(nullptr);
  std::remove(path.c_str());
}
BENCHMARK(BM_SuperCheckPartialFirstPage)->Arg(50000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
