// Hand sending against the clock: how long a lever touch takes to reach the
// key line (median, 99th percentile, worst) at 20, 30 and 40 WPM, idle and
// with every other core busy, the paddle polled as a key wait polls it (and
// a serial paddle at rest waited for as the program waits for its lines) and
// the tick thread asleep between characters as in the program; how far the
// marks and gaps of paddle and keyboard sending stray from their tick-exact
// lengths; and the CPU the idle logger uses at the entry line without a
// paddle, with the mouse paddle and with a port paddle (the real binary on a
// pseudo-terminal, measured from /proc). --touches=N (TAVO_BENCH_TOUCHES,
// default 200) lever touches per run, --idle_seconds=N
// (TAVO_BENCH_IDLE_SECONDS, default 10) per CPU figure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_realtime.h"
#include "keyer/codetable.h"
#include "keyer/engine.h"
#include "keyer/kbmode.h"
#include "keyer/keytrace.h"
#include "keyer/output.h"
#include "keyer/paddle.h"
#include "platform/idle.h"
#include "platform/ports.h"
#include "platform/tick.h"
#include "screen/screen.h"
#include "settings/settings.h"

namespace {

constexpr double kTickNs = 1e9 * kTickDivisor / kTickClockHz;

int touches = 200;
int idleSeconds = 10;
std::string selfDir;

int64_t Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUs(int us) {
  struct timespec ts = {us / 1000000, (us % 1000000) * 1000L};
  nanosleep(&ts, nullptr);
}

// The levers of a paddle on COM2 of the test ports: CTS dit, DSR dah.
constexpr uint16_t kPaddlePort = 0x2F8;
void SetLevers(Levers l) {
  const uint8_t bits = static_cast<uint8_t>(l);
  SetTestPortInput(kPaddlePort + 6,
                   static_cast<uint8_t>(((bits & 1) ? 0x10 : 0) | ((bits & 2) ? 0x20 : 0)));
}

void Prepare(int wpm) {
  UseKeyerTestBackends();
  UseTicks(nullptr);
  ResetPorts();
  ResetKeyerEngine();
  BuildCodeTable();
  ResetSettings();
  ResetPaddle();
  SetLeverSource(LeverSource::Com, kPaddlePort);
  SetLevers(Levers::None);
  SetCwPort(PortKind::Com, 0x3F8);
  SetSpeed(static_cast<uint8_t>(wpm));
  TickCount.store(0);
  Keyer.Countdown.store(0);
  StartTickThread(TickHandler, TickMayKey, TickIdle);
}

// The key wait's loop for us microseconds: the poll, then the wait.
void PollFor(int64_t us) {
  int64_t end = Now() + us * 1000;
  while (Now() < end) {
    PollPaddle();
    SleepUs(kPaddlePollMicros);
  }
}

// Key-down edges after the write log's entry `from`.
int64_t FirstKeyDownAfter(int from) {
  int n = std::min(PortWriteCount.load(), kPortLogSize);
  for (int i = from; i < n; ++i)
    if (PortWriteLog[i].address == 0x3FC && (PortWriteLog[i].value & 1))
      return PortWriteLog[i].nanos;
  return -1;
}

// Touches of the dit lever, each one poll long, with the character left to
// end between them; the time from the touch to the key line's rise. Args:
// wpm, busy.
void BM_LeverToKeyEdge(benchmark::State& state) {
  const int wpm = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Prepare(wpm);
    Spinners load(state.range(1) != 0);
    std::vector<double> us;
    for (int k = 0; k < touches; ++k) {
      PortWriteCount.store(0);
      SleepUs(2000);
      int64_t touched = Now();
      SetLevers(Levers::Dit);
      int64_t edge = -1;
      for (bool first = true; (edge = FirstKeyDownAfter(0)) < 0 && Now() - touched < 200000000;
           first = false) {
        // The levers at rest are polled at their slower period: the poll
        // that sees the touch comes at a random moment of it.
        if (first) SleepUs(static_cast<int>(Now() / 1000 % kPaddleRestPollMicros));
        PollPaddle();
        SleepUs(kPaddlePollMicros);
      }
      SetLevers(Levers::None);
      if (edge >= 0) us.push_back(static_cast<double>(edge - touched) / 1000.0);
      while (Keyer.Sending.load()) PollFor(1000);
    }
    StopTickThread();
    state.counters["touches"] = static_cast<double>(us.size());
    state.counters["median_us"] = Percentile(us, 0.5);
    state.counters["p99_us"] = Percentile(us, 0.99);
    state.counters["max_us"] = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
    state.counters["tick_plus_poll_us"] = kTickNs / 1000 + kPaddleRestPollMicros;
    state.counters["sleeps"] = static_cast<double>(TickReport.sleeps.load());
  }
}
BENCHMARK(BM_LeverToKeyEdge)
    ->ArgNames({"wpm", "busy"})
    ->ArgsProduct({{20, 30, 40}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// When the key line last closed, taken on the tick thread as the port is
// written; 0 until then.
std::atomic<int64_t> keyClosed{0};
void NoteKeyClosed(uint16_t address, uint8_t value) {
  if (address == 0x3FC && (value & 1) && keyClosed.load() == 0) keyClosed.store(Now());
}

// A serial paddle at rest, its lines waited for as the program waits for
// them (the port layer's watch thread ending the key wait): the main thread
// runs the idle chain and blocks as a key wait does, another thread touches
// the dit lever at random moments; the time from the touch to the key
// line's rise. Args: wpm, busy.
void BM_WatchedLeverToKeyEdge(benchmark::State& state) {
  for (auto _ : state) {
    Prepare(static_cast<int>(state.range(0)));
    PortsBackend ports = TestPorts;
    ports.wrote = NoteKeyClosed;
    UsePorts(&ports);
    Spinners load(state.range(1) != 0);
    ResetIdle();
    StartPaddlePoll();
    std::atomic<bool> done{false};
    std::vector<double> us;
    std::thread toucher([&] {
      unsigned seed = 12345;
      for (int k = 0; k < touches; ++k) {
        seed = seed * 1103515245u + 12345u;
        SleepUs(3000 + static_cast<int>(seed >> 16) % 7000);
        keyClosed.store(0);
        const int64_t touched = Now();
        SetLevers(Levers::Dit);
        while (keyClosed.load() == 0 && Now() - touched < 200000000) SleepUs(100);
        SetLevers(Levers::None);
        if (keyClosed.load() != 0)
          us.push_back(static_cast<double>(keyClosed.load() - touched) / 1e3);
        while (Keyer.Sending.load()) SleepUs(1000);
      }
      done.store(true);
      IdleWake();
    });
    while (!done.load()) {
      RunIdle();
      const int wait = IdlePollMicros();
      struct pollfd p = {IdleWakeFd(), POLLIN, 0};
      struct timespec ts = {0, (wait > 0 ? wait : 20000) * 1000L};
      if (ppoll(&p, 1, &ts, nullptr) == 1) IdleWakeClear();
    }
    toucher.join();
    StopPaddle();
    StopTickThread();
    UsePorts(&TestPorts);
    state.counters["touches"] = static_cast<double>(us.size());
    state.counters["median_us"] = Percentile(us, 0.5);
    state.counters["p99_us"] = Percentile(us, 0.99);
    state.counters["max_us"] = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
  }
}
BENCHMARK(BM_WatchedLeverToKeyEdge)
    ->ArgNames({"wpm", "busy"})
    ->ArgsProduct({{20, 40}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Each mark and gap of the key line against its length in ticks.
void ElementErrors(benchmark::State& state) {
  std::vector<LineEdge> e = KeyEdges();
  std::vector<double> err;
  for (std::size_t i = 1; i < e.size(); ++i) {
    double ticks = e[i].tick - e[i - 1].tick;
    double ns = static_cast<double>(e[i].nanos - e[i - 1].nanos);
    err.push_back(std::fabs(ns - ticks * kTickNs) / 1000.0);
  }
  state.counters["elements"] = static_cast<double>(err.size());
  state.counters["err_median_us"] = Percentile(err, 0.5);
  state.counters["err_p99_us"] = Percentile(err, 0.99);
  state.counters["err_max_us"] = err.empty() ? 0 : *std::max_element(err.begin(), err.end());
}

// The dit lever held, then a squeeze, for a few seconds. Args: wpm, busy.
void BM_PaddleElementErrors(benchmark::State& state) {
  for (auto _ : state) {
    Prepare(static_cast<int>(state.range(0)));
    Spinners load(state.range(1) != 0);
    SetLevers(Levers::Dit);
    PollFor(2000000);
    SetLevers(Levers::Both);
    PollFor(2000000);
    SetLevers(Levers::None);
    while (Keyer.Sending.load()) PollFor(1000);
    StopTickThread();
    ElementErrors(state);
  }
}
BENCHMARK(BM_PaddleElementErrors)
    ->ArgNames({"wpm", "busy"})
    ->ArgsProduct({{20, 30, 40}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 150 characters typed ahead into the keyboard ring. Args: wpm, busy.
void BM_KeyboardElementErrors(benchmark::State& state) {
  for (auto _ : state) {
    Prepare(static_cast<int>(state.range(0)));
    VideoInit();
    Spinners load(state.range(1) != 0);
    ClearKeyboardRing();
    {
      InterruptGuard g;
      SetBankCode(0, 1, HoldCode);
      Keyer.Sending.store(true);
    }
    WakeTickThread();
    const std::string text = "CQ TEST DE JA1ZZZ JH1XYZ 5NN TK TU QRZ? ";
    for (int i = 0; i < 150; ++i) {
      while (!KbRingHasRoom()) SleepUs(1000);
      QueueKbChar(static_cast<uint8_t>(text[i % text.size()]));
    }
    // Sent when the handler waits at the hold after the last character.
    while (BankCode(0, Keyer.ReadPos.load()) != HoldCode) SleepUs(2000);
    StopTickThread();
    ElementErrors(state);
  }
}
BENCHMARK(BM_KeyboardElementErrors)
    ->ArgNames({"wpm", "busy"})
    ->ArgsProduct({{20, 30, 40}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- the idle logger --------------------------------------------------------

// utime + stime of a process, in clock ticks.
long ProcessCpuTicks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::size_t close = s.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

// Reads what the pty gives until it holds needle or the time is up.
bool ReadUntil(int fd, std::string& out, const char* needle, int ms) {
  int64_t end = Now() + static_cast<int64_t>(ms) * 1000000;
  char buf[4096];
  while (Now() < end) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    if (out.find(needle) != std::string::npos) return true;
    if (n <= 0) SleepUs(5000);
  }
  return false;
}

// tavo at its entry line on a pseudo-terminal with the settings line given;
// the share of a core it uses over idleSeconds. Arg: 0 PADDLE OFF, 1 the
// mouse paddle, 2 a parallel-port paddle.
void BM_IdleLoggerCpu(benchmark::State& state) {
  static const char* kPaddle[] = {"PADDLE OFF\n", "", "PADDLE LPT2\n"};
  for (auto _ : state) {
    char dir[] = "/tmp/tavo-bench-XXXXXX";
    if (!mkdtemp(dir)) {
      state.SkipWithError("no temporary directory");
      return;
    }
    std::string cfg = std::string(dir) + "/tavo.cfg";
    std::ofstream(cfg) << "MYCALL JA1ZZZ\nPROV TK\nPOWER --\n" << kPaddle[state.range(0)];
    std::string binary = selfDir + "/tavo", trace = std::string(dir) + "/ports.trace";
    int fd = -1;
    struct winsize ws = {25, 80, 0, 0};
    pid_t pid = forkpty(&fd, nullptr, nullptr, &ws);
    if (pid == 0) {
      if (chdir(dir) != 0) _exit(127);
      setenv("TAVO_PORT_TRACE", trace.c_str(), 1);
      setenv("TERM", "xterm-256color", 1);
      execl(binary.c_str(), "tavo", "contest", static_cast<char*>(nullptr));
      _exit(127);
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string out;
    bool up = ReadUntil(fd, out, "August 20, 1999", 10000);
    if (up && ::write(fd, "x", 1) == 1) up = ReadUntil(fd, out, "Multipliers", 10000);
    if (!up) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      state.SkipWithError(("tavo did not reach its entry line: " + binary).c_str());
      return;
    }
    SleepUs(500000);
    long hz = sysconf(_SC_CLK_TCK);
    long c0 = ProcessCpuTicks(pid);
    int64_t t0 = Now();
    // The screen's output is read away, as a terminal does.
    for (int64_t end = t0 + static_cast<int64_t>(idleSeconds) * 1000000000; Now() < end;)
      ReadUntil(fd, out, "\x01\x02never", 200), out.clear();
    long c1 = ProcessCpuTicks(pid);
    double wall = static_cast<double>(Now() - t0) / 1e9;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(fd);
    std::remove(trace.c_str());
    std::remove(cfg.c_str());
    rmdir(dir);
    state.counters["cpu_pct"] = 100.0 * static_cast<double>(c1 - c0) / hz / wall;
    state.counters["seconds"] = wall;
  }
}
BENCHMARK(BM_IdleLoggerCpu)
    ->ArgName("paddle")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  touches = TakeIntFlag(argc, argv, "touches", "TAVO_BENCH_TOUCHES", 200);
  idleSeconds = TakeIntFlag(argc, argv, "idle_seconds", "TAVO_BENCH_IDLE_SECONDS", 10);
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  selfDir = self;
  selfDir = selfDir.substr(0, selfDir.rfind('/'));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
