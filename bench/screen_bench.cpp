// The contest screen: start-up to the first full screen with a 100,000-
// contact log (time and peak memory), a typed key and a logged contact from
// the key to the rendered screen (median and worst, bytes the renderer
// writes), and ShowLast20 and PartialCheck over the whole log. The logger
// runs in-process with scripted keys and the fake clock; the renderer writes
// to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench_log.h"
#include "keyer/engine.h"
#include "log/loop.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "record/record.h"
#include "screen/popup.h"
#include "screen/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// A directory with tavo.cfg and a log of n contacts; the current directory.
std::string MakeRun(long n) {
  char tmpl[] = "/tmp/tavo_screen_bench_XXXXXX";
  std::string dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
  std::ofstream(dir + "/tavo.cfg") << "MYCALL JA1ZZZ\n";
  std::ofstream log(dir + "/bench.bin", std::ios::binary);
  uint8_t b[kQsoRecordSize];
  for (long i = 0; i < n; ++i) {
    EncodeRecord(Contact(i), b);
    log.write(reinterpret_cast<char*>(b), sizeof b);
  }
  log.close();
  if (::chdir(dir.c_str()) != 0) return "";
  return dir;
}

void Setup() {
  UseInProcessBackends();
}

int StartTavo() {
  char name[] = "tavo", log[] = "bench";
  char* argv[] = {name, log};
  return TavoMain(2, argv, false);
}

// ---- start-up -------------------------------------------------------------

Clock::time_point firstScreen;
bool firstSeen;
void AtFirstScreen() {
  if (firstSeen) return;
  TerminalFlush();
  firstScreen = Clock::now();
  firstSeen = true;
  ScriptKeys({'x', 0x2D00, 'y'});  // past the banner, then the exit command
}

void BM_StartupToFirstScreen(benchmark::State& state) {
  std::string cwd = ::getcwd(nullptr, 0);
  std::string dir = MakeRun(state.range(0));
  Setup();
  ScriptOnEmpty(AtFirstScreen);
  long before = MaxRssKb();
  for (auto _ : state) {
    firstSeen = false;
    TerminalInvalidate();
    auto t0 = Clock::now();
    StartTavo();
    state.SetIterationTime(std::chrono::duration<double>(firstScreen - t0).count());
  }
  state.counters["contacts"] = double(Log.count);
  state.counters["peak_rss_MB"] = MaxRssKb() / 1024.0;
  state.counters["rss_growth_MB"] = (MaxRssKb() - before) / 1024.0;
  ScriptOnEmpty(nullptr);
  ResetPersistence();
  if (::chdir(cwd.c_str()) == 0) std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_StartupToFirstScreen)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ---- keys to the screen -----------------------------------------------------

// Each time the entry line waits, the previous key (or contact) has been
// handled: the screen is rendered and the time and bytes noted, then the
// next key given.
struct Session {
  std::vector<double> keyMicros, contactMicros;
  std::vector<double> keyBytes, contactBytes;
  Clock::time_point since;
  uint64_t bytesBefore;
  int step;  // 0 banner, then keys, then contacts, then the exit
  int keys, contacts;
} S;

void NextStep() {
  TerminalFlush();
  auto now = Clock::now();
  double us = std::chrono::duration<double, std::micro>(now - S.since).count();
  double bytes = double(TerminalBytesWritten - S.bytesBefore);
  // Step 1 is the banner's key, then the keys, then the contacts.
  const int firstKey = 2, firstContact = 2 + S.keys, exitStep = 2 + S.keys + S.contacts;
  if (S.step >= firstKey && S.step < firstContact) {
    S.keyMicros.push_back(us);
    S.keyBytes.push_back(bytes);
  } else if (S.step >= firstContact && S.step < exitStep) {
    S.contactMicros.push_back(us);
    S.contactBytes.push_back(bytes);
  }
  ++S.step;
  if (S.step == 1) {
    ScriptKey('x');
  } else if (S.step < firstContact) {
    // A call typed and wiped again, character by character.
    static const char call[] = "JH1XYZ";
    int k = (S.step - firstKey) % 7;
    if (k < 6)
      ScriptText(std::string(1, call[k]));
    else
      ScriptKey(0x1117);  // Ctrl+W
  } else if (S.step < exitStep) {
    ScriptText("W" + std::to_string(S.step) + "X");
    ScriptKey(0x3920);
    ScriptText(MultiplierCode(S.step % kMultiplierCount));
    ScriptKey(0x1C0D);
  } else {
    ScriptKeys({0x2D00, 'y'});
  }
  S.bytesBefore = TerminalBytesWritten;
  S.since = Clock::now();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * (v.size() - 1) + 0.5))];
}

void BM_KeysToScreen(benchmark::State& state) {
  std::string cwd = ::getcwd(nullptr, 0);
  std::string dir = MakeRun(state.range(0));
  Setup();
  ScriptOnEmpty(NextStep);
  for (auto _ : state) {
    S = Session{};
    S.keys = 1000;
    S.contacts = 200;
    S.since = Clock::now();
    S.bytesBefore = TerminalBytesWritten;
    StartTavo();
  }
  state.counters["key_median_us"] = Percentile(S.keyMicros, 0.5);
  state.counters["key_worst_us"] = Percentile(S.keyMicros, 1.0);
  state.counters["key_bytes_median"] = Percentile(S.keyBytes, 0.5);
  state.counters["contact_median_us"] = Percentile(S.contactMicros, 0.5);
  state.counters["contact_worst_us"] = Percentile(S.contactMicros, 1.0);
  state.counters["contact_bytes_median"] = Percentile(S.contactBytes, 0.5);
  ScriptOnEmpty(nullptr);
  ResetPersistence();
  if (::chdir(cwd.c_str()) == 0) std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_KeysToScreen)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the log window and the partial check over the whole log ---------------

void FillList(long n) {
  static long filled = -1;
  if (filled == n) return;
  ResetLogList(Log);
  ResetScore();
  for (long i = 0; i < n; ++i) AppendNode(Log, Contact(i));
  RecomputeScore(Log);
  filled = n;
}

void BM_ShowLast20(benchmark::State& state) {
  FillList(state.range(0));
  ResetWindows();
  for (auto _ : state) ShowLast20(Log);
}
BENCHMARK(BM_ShowLast20)->Arg(1000)->Arg(100000);

void AnswerEnter() {
  ScriptKey(0x1C0D);
}

void BM_PartialCheck(benchmark::State& state) {
  FillList(state.range(0));
  ResetWindows();
  InitPopups();
  UseKeyboard(&ScriptedKeyboard);
  ScriptClear();
  ScriptOnEmpty(AnswerEnter);
  QsoRecord r = BlankRecord();
  SetCall(r, "QQQ");  // matches nothing: the whole list is walked
  for (auto _ : state) PartialCheck(Log, r, PartialKind::Call, true);
  ScriptOnEmpty(nullptr);
}
BENCHMARK(BM_PartialCheck)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
