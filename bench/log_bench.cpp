// The log on disk: start-up's load and score rebuild of a 100,000- and a
// 1,000,000-contact log (time, peak memory, and the heap bytes one contact
// costs: its node and its share of the duplicate index); the whole start-up
// from the log's name to the start banner drawn, and the exit's crash-safe
// rewrite, at both sizes; and logging one contact, which must cost one
// write and one data sync: median and worst over 1,000 appends, with the
// writes and syncs counted through the persistence seam.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_log.h"
#include "log/change.h"
#include "log/loop.h"
#include "log/persist.h"
#include "log/rules.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/pages.h"
#include "record/record.h"
#include "screen/keys.h"

namespace {

// Bytes the program holds from malloc, small blocks and mapped ones, and
// the blocks of the page allocator.
double HeapBytes() {
  struct mallinfo2 m = ::mallinfo2();
  return double(m.uordblks) + double(m.hblkhd) + double(PagesInUse());
}

std::string TempDir() {
  std::string d = BenchDir("tavo_log_bench");
  return d.empty() ? "/tmp" : d;
}

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Quiet() {
  static bool once = [] {
    UseClock(&FakeClock);
    FakeClockSet({2026, 8, 20, 12, 0, 0, 0});  // OpenLog's 800 ms pass at once
    return true;
  }();
  (void)once;
  ConsoleReset();
}

void BM_LoadAndScore(benchmark::State& state) {
  Quiet();
  const long n = state.range(0);
  std::string dir = TempDir();
  if (!WriteContacts(dir + "/bench.bin", n)) {
    state.SkipWithError("cannot write the log");
    return;
  }
  long before = MaxRssKb();
  ResetPersistence();
  ResetScore();
  ResetLogList(Log);
  double heapBefore = HeapBytes();
  for (auto _ : state) {
    state.PauseTiming();  // the last run's list and index given back
    ResetPersistence();
    ResetScore();
    state.ResumeTiming();
    OpenLog(dir + "/bench");
    LoadLog();
    RecomputeScore(Log);
    benchmark::DoNotOptimize(CurrentScore());
  }
  state.counters["contacts"] = double(Log.count);
  state.counters["bytes_per_contact"] = (HeapBytes() - heapBefore) / double(Log.count);
  state.counters["node_chunks"] = double(Nodes.chunkCount);
  state.counters["peak_rss_MB"] = MaxRssKb() / 1024.0;
  state.counters["rss_growth_MB"] = (MaxRssKb() - before) / 1024.0;
  ResetPersistence();
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_LoadAndScore)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The in-process logger and a directory with a log of range(0) contacts;
// "" (the benchmark skipped) when it cannot be written.
std::string LoggerWithLog(benchmark::State& state) {
  static bool once = (SetUpInProcessLogger(), true);
  (void)once;
  std::string dir = TempDir();
  if (WriteContacts(dir + "/bench.bin", state.range(0))) return dir;
  state.SkipWithError("cannot write the log");
  return "";
}

// Start-up from the log's name to the start banner on the screen: the log
// opened (its 800 ms wait passes at once on the fake clock) and loaded, the
// score rebuilt, the contest screen drawn with the last contacts; the key
// the banner waits for is scripted.
void BM_StartUp(benchmark::State& state) {
  std::string dir = LoggerWithLog(state);
  if (dir.empty()) return;
  for (auto _ : state) {
    ResetLogger();
    ScriptClear();
    ScriptKey(Key::Enter);
    auto t0 = std::chrono::steady_clock::now();
    OpenLog(dir + "/bench");
    StartLogging();
    TerminalFlush();
    state.SetIterationTime(Since(t0));
  }
  state.counters["contacts"] = double(Log.count);
  state.counters["peak_rss_MB"] = MaxRssKb() / 1024.0;
  ResetPersistence();
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_StartUp)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The program itself, as an operator starts it: tavo (beside this
// benchmark) run on a log of range(0) contacts in a terminal of its own (a
// pty of 80 x 25), from the fork to the start banner in what it writes.
double ProgramStartUpSeconds(const std::string& tavo, const std::string& dir) {
  struct winsize ws = {25, 80, 0, 0};
  int term = -1;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::forkpty(&term, nullptr, nullptr, &ws);
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::chdir(dir.c_str()) == 0) {
      ::setenv("TERM", "xterm-256color", 1);
      ::execl(tavo.c_str(), "tavo", "bench", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  const std::string banner = "August 20, 1999";
  std::string seen;
  double s = -1;
  for (;;) {
    struct pollfd p = {term, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(term, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.find(banner) != std::string::npos) {
      s = Since(t0);
      break;
    }
    if (seen.size() > banner.size()) seen.erase(0, seen.size() - banner.size());
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(term);
  return s;
}

void BM_ProgramStartUp(benchmark::State& state) {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string tavo = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : "";
  tavo = tavo.substr(0, tavo.rfind('/') + 1) + "tavo";
  if (::access(tavo.c_str(), X_OK) != 0) {
    state.SkipWithError("no tavo beside the benchmark");
    return;
  }
  std::string dir = LoggerWithLog(state);
  if (dir.empty()) return;
  std::FILE* cfg = std::fopen((dir + "/tavo.cfg").c_str(), "w");
  if (cfg) {
    std::fputs("MYCALL JA1ZZZ\nPROV TK\n", cfg);
    std::fclose(cfg);
  }
  for (auto _ : state) {
    double s = ProgramStartUpSeconds(tavo, dir);
    if (s < 0) {
      state.SkipWithError("no start banner");
      break;
    }
    state.SetIterationTime(s);
  }
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_ProgramStartUp)
    ->Arg(0)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The exit command's file part: the .bak rotation, the score rebuilt, every
// record written and synced, the log closed (and opened again between runs).
void BM_ExitRewrite(benchmark::State& state) {
  std::string dir = LoggerWithLog(state);
  if (dir.empty()) return;
  ResetLogger();
  OpenLog(dir + "/bench");
  LoadLog();
  RecomputeScore(Log);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    bool ok = static_cast<bool>(ExitProgram().store);
    TerminalFlush();
    state.SetIterationTime(Since(t0));
    if (!ok) state.SkipWithError("the rewrite failed");
    state.PauseTiming();
    OpenLog(dir + "/bench");
    state.ResumeTiming();
  }
  ResetPersistence();
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_ExitRewrite)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Counting entries of the seam.
long Writes = 0, DataSyncs = 0, Syncs = 0;
ssize_t CountWrite(int fd, const void* b, size_t n, off_t at) {
  ++Writes;
  return ::pwrite(fd, b, n, at);
}
int CountDataSync(int fd) {
  ++DataSyncs;
  return ::fdatasync(fd);
}
int CountSync(int fd) {
  ++Syncs;
  return ::fsync(fd);
}

void BM_AppendContact(benchmark::State& state) {
  Quiet();
  std::string dir = TempDir();
  const long count = 1000;
  std::vector<double> us;
  for (auto _ : state) {
    ResetPersistence();
    ResetScore();
    ::unlink((dir + "/append.bin").c_str());
    OpenLog(dir + "/append");
    LoadLog();
    LogFile.SyncOn = state.range(0) != 0;  // the close-and-reopen rule, SyncEvery 1
    static LogFileBackend counting;
    counting = PosixLogFiles;
    counting.pwrite = CountWrite;
    counting.fdatasync = CountDataSync;
    counting.fsync = CountSync;
    UseLogFiles(&counting);
    Writes = DataSyncs = Syncs = 0;
    us.clear();
    for (long i = 0; i < count; ++i) {
      QsoRecord r = Contact(i);
      auto t0 = std::chrono::steady_clock::now();
      bool ok = static_cast<bool>(LogContact(r));
      auto t1 = std::chrono::steady_clock::now();
      if (!ok) state.SkipWithError("append failed");
      us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
  }
  UseLogFiles(nullptr);
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["worst_us"] = us.back();
  state.counters["writes_per_contact"] = double(Writes) / count;
  state.counters["datasyncs_per_contact"] = double(DataSyncs) / count;
  state.counters["fsyncs_per_contact"] = double(Syncs) / count;
  ResetPersistence();
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_AppendContact)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
