// The edit mode on logs of 100,000 and 1,000,000 contacts, each from the key
// to the screen drawn (the renderer writing to /dev/null) and the file done:
// entering and leaving, one step up at the window top, PgUp, an in-place
// edit of a call (the key to the record synced), an insert and a delete in
// the middle and a band change of the last half. Beside them the crash-safe
// whole-file rewrite against one plain write of the same bytes in one piece
// plus one sync, with what the sync alone takes: what the disk gives.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_log.h"
#include "log/editmode.h"
#include "log/entry.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/console.h"
#include "screen/keys.h"
#include "screen/keytable.h"

namespace {

std::string Dir;
QsoRecord Current = BlankRecord();

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The logger's screen and key table with a log of n contacts loaded.
bool SetUpLogger(long n) {
  static long loaded = 0;
  if (loaded == n && Log.count == n) return true;
  if (Dir.empty()) {
    Dir = BenchDir("tavo_edit_bench");
    if (Dir.empty()) return false;
    SetUpInProcessLogger();
  }
  ResetPersistence();
  ResetScore();
  if (!WriteContacts(Dir + "/bench.bin", n)) return false;
  OpenLog(Dir + "/bench");
  LoadLog();
  RecomputeScore(Log);
  DrawLogWindow();
  ConsoleWindow(2, 3, 31, 22);
  Current = Contact(n);
  Entry.EditMode = true;
  loaded = Log.count == n ? n : 0;
  return loaded == n;
}

// One key of the edit loop with the cursor at (row, pos), the screen
// brought up to date after it; the keys it reads (a question, a pick list,
// the entry line's editors) come from the script.
double KeySeconds(uint16_t key, int row, long pos) {
  EditLoop = {row, pos, false};
  Windows.LogRow = row;
  const KeyRow* r = FindKey(key, kInEditLoop, false);
  int cursor = 1;
  bool tab = false;
  KeyContext ev{Current, false, true, nullptr, 0, cursor, 0, tab, KeyAfter::Stay};
  auto t0 = std::chrono::steady_clock::now();
  r->action(ev);
  TerminalFlush();
  return Since(t0);
}

#define SET_UP_OR_SKIP(state)                     \
  const long n = state.range(0);                  \
  if (!SetUpLogger(n)) {                          \
    state.SkipWithError("cannot set up the log"); \
    return;                                       \
  }

void BM_EnterAndLeave(benchmark::State& state) {
  SET_UP_OR_SKIP(state);
  Entry.EditMode = false;
  for (auto _ : state) {
    ScriptKey(Key::Esc);
    auto t0 = std::chrono::steady_clock::now();
    EnterEditMode(Current);
    TerminalFlush();
    state.SetIterationTime(Since(t0));
  }
  Entry.EditMode = true;
}

void BM_UpAtTheWindowTop(benchmark::State& state) {
  SET_UP_OR_SKIP(state);
  for (auto _ : state) state.SetIterationTime(KeySeconds(Key::Up, 1, n - 20));
}

void BM_PageUp(benchmark::State& state) {
  SET_UP_OR_SKIP(state);
  for (auto _ : state) state.SetIterationTime(KeySeconds(Key::PgUp, 10, n - 11));
}

void BM_EditInPlace(benchmark::State& state) {
  SET_UP_OR_SKIP(state);
  int k = 0;
  for (auto _ : state) {
    // Enter (the key measured), the call typed anew, Enter: written and
    // synced at the middle of the log.
    ScriptKey(Key::CtrlW);
    ScriptText((k++ & 1) ? "JA1FIX" : "JA1FIY");
    ScriptKey(Key::Enter);
    state.SetIterationTime(KeySeconds(Key::Enter, 10, n / 2));
  }
}

// A new contact typed on a line inserted in the middle and accepted: its
// duplicate check, the list and the rotated rewrite.
void BM_InsertInTheMiddle(benchmark::State& state) {
  SET_UP_OR_SKIP(state);
  long k = 0;
  for (auto _ : state) {
    ScriptText("JA9INS" + std::to_string(k++));
    ScriptKey(Key::Space);
    ScriptText("TK");
    ScriptKey(Key::Enter);
    state.SetIterationTime(KeySeconds(Key::Ins, 10, n / 2));
    state.PauseTiming();
    DeleteNodeAfter(Log, NodeK(Log, n / 2));  // the size kept
    RecomputeScore(Log);
    state.ResumeTiming();
  }
}

void BM_DeleteInTheMiddle(benchmark::State& state) {
  SET_UP_OR_SKIP(state);
  for (auto _ : state) {
    ScriptKey('y');
    state.SetIterationTime(KeySeconds(Key::Del, 10, n / 2));
    state.PauseTiming();
    InsertNodeAfter(Log, NodeK(Log, n / 2), Contact(n / 2));  // the size kept
    RecomputeScore(Log);
    state.ResumeTiming();
  }
}

void BM_BandOfTheLastHalf(benchmark::State& state) {
  SET_UP_OR_SKIP(state);
  for (auto _ : state) {
    ScriptKeys({Key::Down, Key::Enter});  // the next band each time
    state.SetIterationTime(KeySeconds(Key::b, 10, n / 2));
  }
}

void BM_CrashSafeRewrite(benchmark::State& state) {
  SET_UP_OR_SKIP(state);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    WriteLogList(false);
    state.SetIterationTime(Since(t0));
  }
}

// The disk: the same bytes written once in one piece and synced; sync_ms is
// the sync alone.
void BM_PlainWriteAndSync(benchmark::State& state) {
  SET_UP_OR_SKIP(state);
  std::vector<uint8_t> bytes(n * kQsoRecordSize);
  long i = 0;
  for (QsoNode* q = Log.head.next; q; q = q->next)
    EncodeRecord(q->record, &bytes[kQsoRecordSize * i++]);
  std::string path = Dir + "/plain.bin";
  double syncSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    auto t1 = std::chrono::steady_clock::now();
    ok = ok && ::fsync(fd) == 0;
    syncSeconds += Since(t1);
    if (fd >= 0) ::close(fd);
    state.SetIterationTime(Since(t0));
    if (!ok) state.SkipWithError("cannot write");
  }
  state.counters["sync_ms"] = syncSeconds * 1e3 / double(state.iterations());
  state.counters["MB"] = double(bytes.size()) / 1e6;
  ::unlink(path.c_str());
}

#define ROW(name, it) \
  BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(it)

// By size, so that each log is written and loaded once.
ROW(BM_EnterAndLeave, 50)->Arg(100000);
BENCHMARK(BM_UpAtTheWindowTop)->UseManualTime()->Unit(benchmark::kMicrosecond)->Arg(100000);
BENCHMARK(BM_PageUp)->UseManualTime()->Unit(benchmark::kMicrosecond)->Arg(100000);
ROW(BM_EditInPlace, 50)->Arg(100000);
ROW(BM_InsertInTheMiddle, 20)->Arg(100000);
ROW(BM_DeleteInTheMiddle, 20)->Arg(100000);
ROW(BM_BandOfTheLastHalf, 20)->Arg(100000);
ROW(BM_CrashSafeRewrite, 20)->Arg(100000);
ROW(BM_PlainWriteAndSync, 20)->Arg(100000);
ROW(BM_InsertInTheMiddle, 10)->Arg(1000000);
ROW(BM_DeleteInTheMiddle, 10)->Arg(1000000);
ROW(BM_BandOfTheLastHalf, 10)->Arg(1000000);
ROW(BM_CrashSafeRewrite, 10)->Arg(1000000);
ROW(BM_PlainWriteAndSync, 10)->Arg(1000000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ResetPersistence();
  if (!Dir.empty()) std::system(("rm -rf '" + Dir + "'").c_str());
  return 0;
}
