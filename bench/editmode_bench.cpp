// The edit mode on a log of 100,000 contacts, each from the key to the
// screen drawn (the renderer writing to /dev/null) and the file done:
// entering and leaving, one step up at the window top, PgUp, an in-place
// edit of a call (the key to the record synced), a delete in the middle and
// a band change of the last half. Beside them the crash-safe whole-file
// rewrite against one plain sequential write of the same bytes plus one
// sync, its floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/keytable.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"

namespace {

constexpr long kContacts = 100000;
std::string Dir;
QsoRecord Current = BlankRecord();

// The logger's screen and key table with the log of kContacts loaded.
bool SetUpLogger() {
  static bool done = false;
  if (done) return true;
  char tmpl[] = "/tmp/tavo_edit_bench_XXXXXX";
  const char* d = ::mkdtemp(tmpl);
  if (!d) return false;
  Dir = d;
  UseInProcessBackends();
  VideoInit();
  InitFrameChars();
  InitPopups();
  InitHelp();
  ResetSettings();
  ResetEntry();
  ResetWindows();
  ResetKeyTable();
  RegisterEntryKeys();
  ConsoleReset();
  if (!WriteContacts(Dir + "/bench.bin", kContacts)) return false;
  OpenLog(Dir + "/bench");
  LoadLog();
  RecomputeScore(Log);
  DrawLogWindow();
  ConsoleWindow(2, 3, 31, 22);
  Current = Contact(kContacts);
  Entry.EditMode = true;
  done = Log.count == kContacts;
  return done;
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
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_EnterAndLeave(benchmark::State& state) {
  if (!SetUpLogger()) return state.SkipWithError("cannot set up the log");
  Entry.EditMode = false;
  for (auto _ : state) {
    ScriptKey(Key::Esc);
    auto t0 = std::chrono::steady_clock::now();
    EnterEditMode(Current);
    TerminalFlush();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  Entry.EditMode = true;
}

void BM_UpAtTheWindowTop(benchmark::State& state) {
  if (!SetUpLogger()) return state.SkipWithError("cannot set up the log");
  for (auto _ : state) state.SetIterationTime(KeySeconds(Key::Up, 1, kContacts - 20));
}

void BM_PageUp(benchmark::State& state) {
  if (!SetUpLogger()) return state.SkipWithError("cannot set up the log");
  for (auto _ : state) state.SetIterationTime(KeySeconds(Key::PgUp, 10, kContacts - 11));
}

void BM_EditInPlace(benchmark::State& state) {
  if (!SetUpLogger()) return state.SkipWithError("cannot set up the log");
  int n = 0;
  for (auto _ : state) {
    // Enter (the key measured), the call typed anew, Enter: written and
    // synced at the middle of the log.
    ScriptKey(Key::CtrlW);
    ScriptText((n++ & 1) ? "JA1FIX" : "JA1FIY");
    ScriptKey(Key::Enter);
    state.SetIterationTime(KeySeconds(Key::Enter, 10, kContacts / 2));
  }
}

void BM_DeleteInTheMiddle(benchmark::State& state) {
  if (!SetUpLogger()) return state.SkipWithError("cannot set up the log");
  for (auto _ : state) {
    ScriptKey('y');
    state.SetIterationTime(KeySeconds(Key::Del, 10, kContacts / 2));
    state.PauseTiming();
    InsertNodeAfter(Log, NodeK(Log, kContacts / 2), Contact(kContacts / 2));  // the size kept
    RecomputeScore(Log);
    state.ResumeTiming();
  }
}

void BM_BandOfTheLastHalf(benchmark::State& state) {
  if (!SetUpLogger()) return state.SkipWithError("cannot set up the log");
  for (auto _ : state) {
    ScriptKeys({Key::Down, Key::Enter});  // the next band each time
    state.SetIterationTime(KeySeconds(Key::b, 10, kContacts / 2));
  }
}

void BM_CrashSafeRewrite(benchmark::State& state) {
  if (!SetUpLogger()) return state.SkipWithError("cannot set up the log");
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    WriteLogList(false);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

// The floor: the same 3.2 MB written once in one piece and synced.
void BM_PlainWriteAndSync(benchmark::State& state) {
  if (!SetUpLogger()) return state.SkipWithError("cannot set up the log");
  std::vector<uint8_t> bytes(kContacts * kQsoRecordSize);
  long i = 0;
  for (QsoNode* n = Log.head.next; n; n = n->next)
    EncodeRecord(n->record, &bytes[kQsoRecordSize * i++]);
  std::string path = Dir + "/plain.bin";
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
              ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!ok) state.SkipWithError("cannot write");
  }
}

BENCHMARK(BM_EnterAndLeave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_UpAtTheWindowTop)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageUp)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditInPlace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_DeleteInTheMiddle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BandOfTheLastHalf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CrashSafeRewrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PlainWriteAndSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!Dir.empty()) std::system(("rm -rf '" + Dir + "'").c_str());
  return 0;
}
