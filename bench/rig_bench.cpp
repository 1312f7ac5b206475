// Rig control against a real rigctld (hamlib's dummy rig on 127.0.0.1):
// - a frequency change of the radio to the new band on the screen, in
//   process: the logger runs with scripted keys and spins in its key wait
//   while rigctld is told another band (median and worst);
// - a typed key to the first byte tavo writes for it, with the real tavo in
//   a pseudo terminal: without a rig, with the rig polled, and with rigctld
//   stopped by SIGSTOP (median, 99th percentile and worst).
// Needs rigctld (libhamlib-utils); without it the benchmarks say so and
// skip.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench_log.h"
#include "keyer/engine.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "rig/rig.h"
#include "support/loopback.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// n characters of the video buffer from (x, y) on.
std::string CellText(int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += static_cast<char>(VideoRam[((y - 1) * kScreenCols + x - 1 + i) * 2]);
  return s;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * (v.size() - 1) + 0.5))];
}

// ---- rigctld ------------------------------------------------------------------

struct Rigctld {
  pid_t pid = 0;
  int port = 0;
  int fd = -1;  // a control connection of our own, for F commands
};

int Connect(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 200; ++i) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    ::close(s);
    ::usleep(20000);
  }
  return -1;
}

bool StartRigctld(Rigctld& r) {
  r.port = FreePort();
  std::string port = std::to_string(r.port);
  const char* argv[] = {"rigctld", "-m", "1", "-T", "127.0.0.1", "-t", port.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawnp(&r.pid, "rigctld", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  r.fd = Connect(r.port);
  return r.fd >= 0;
}

// "F hz": rigctld answers "RPRT 0" once the dummy rig has the frequency.
void SetFrequency(Rigctld& r, uint64_t hz) {
  std::string cmd = "F " + std::to_string(hz) + "\n";
  if (::write(r.fd, cmd.data(), cmd.size()) < 0) return;
  char buf[64];
  std::string got;
  while (got.find('\n') == std::string::npos) {
    ssize_t n = ::read(r.fd, buf, sizeof buf);
    if (n <= 0) return;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

void StopRigctld(Rigctld& r) {
  if (r.fd >= 0) ::close(r.fd);
  if (r.pid > 0) {
    ::kill(r.pid, SIGCONT);
    ::kill(r.pid, SIGTERM);
    ::waitpid(r.pid, nullptr, 0);
  }
  r = Rigctld{};
}

// A directory with tavo.cfg (the rig line appended).
std::string MakeRun(const std::string& rigLine) {
  char tmpl[] = "/tmp/tavo_rig_bench_XXXXXX";
  std::string dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
  std::ofstream(dir + "/tavo.cfg") << "MYCALL JA1ZZZ\nPOWER --\n" << rigLine;
  return dir;
}

// ---- a frequency change to the band on the screen --------------------------------

struct BandRun {
  Rigctld* rig;
  std::vector<double> ms;
  int changes;       // still to make
  int step;          // 0: the banner
  bool waiting;      // a change has been made and is awaited on the screen
  const char* want;  // the band field it is to show
  Clock::time_point since;
} B;

void NextBandStep() {
  static const struct {
    uint64_t hz;
    const char* band;
  } kBands[] = {{7'025'000, "7 "}, {14'250'000, "14"}, {21'300'000, "21"}, {28'025'000, "28"}};
  if (B.step++ == 0) {
    ScriptKey('x');
    return;
  }
  if (B.waiting) {
    TerminalFlush();
    if (CellText(24, 23, 2) != B.want) {
      // Spin in the key wait, as the entry line does between keys.
      ScriptPause(1);
      return;
    }
    B.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - B.since).count());
    B.waiting = false;
  }
  if (B.changes-- <= 0) {
    ScriptKeys({0x2D00, 'y'});
    return;
  }
  // The operator turns the dial at any moment, not in step with the polls.
  static std::mt19937 random(20261220);
  ::usleep(std::uniform_int_distribution<unsigned>(0, kRigPollMs * 1000)(random));
  const auto& next = kBands[B.ms.size() % 4];
  SetFrequency(*B.rig, next.hz);
  B.since = Clock::now();
  B.want = next.band;
  B.waiting = true;
  ScriptPause(1);
}

void BM_RigChangeToBandOnScreen(benchmark::State& state) {
  Rigctld rig;
  if (!StartRigctld(rig)) {
    state.SkipWithError("rigctld cannot be started (libhamlib-utils)");
    return;
  }
  SetFrequency(rig, 3'510'000);  // a band POWER -- leaves out: no band yet
  std::string cwd = ::getcwd(nullptr, 0);
  std::string dir = MakeRun("RIGCTLD 127.0.0.1:" + std::to_string(rig.port) + "\n");
  if (::chdir(dir.c_str()) != 0) {
    state.SkipWithError("no run directory");
    StopRigctld(rig);
    return;
  }
  UseInProcessBackends();
  ScriptOnEmpty(NextBandStep);
  for (auto _ : state) {
    B = BandRun{};
    B.rig = &rig;
    B.changes = static_cast<int>(state.range(0));
    char name[] = "tavo", log[] = "bench";
    char* argv[] = {name, log};
    TavoMain(2, argv, false);
  }
  state.counters["changes"] = double(B.ms.size());
  state.counters["band_median_ms"] = Percentile(B.ms, 0.5);
  state.counters["band_worst_ms"] = Percentile(B.ms, 1.0);
  ScriptOnEmpty(nullptr);
  StopRigctld(rig);
  if (::chdir(cwd.c_str()) == 0) std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_RigChangeToBandOnScreen)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- a key to the screen, the real tavo in a pseudo terminal ----------------------

std::string TavoPath() {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "tavo";
  std::string p(self, static_cast<std::size_t>(n));
  return p.substr(0, p.rfind('/') + 1) + "tavo";
}

// Reads what is there within ms; the bytes read.
std::size_t Drain(int fd, int ms) {
  std::size_t total = 0;
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, ms) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

// What the pseudo terminal shows so far, until `text` came or ms passed.
bool WaitFor(int fd, const char* text, int ms) {
  std::string seen;
  char buf[65536];
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  pollfd p{fd, POLLIN, 0};
  while (Clock::now() < until) {
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.find(text) != std::string::npos) return true;
  }
  return false;
}

// Arg 0: no rig; 1: the rig polled; 2: rigctld stopped (SIGSTOP).
void BM_KeyToScreenWithRig(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(0));
  Rigctld rig;
  if (variant > 0 && !StartRigctld(rig)) {
    state.SkipWithError("rigctld cannot be started (libhamlib-utils)");
    return;
  }
  std::string dir =
      MakeRun(variant > 0 ? "RIGCTLD 127.0.0.1:" + std::to_string(rig.port) + "\n" : "");
  std::string tavo = TavoPath();
  std::vector<double> us;
  for (auto _ : state) {
    int master = -1;
    winsize ws{25, 80, 0, 0};
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::execl(tavo.c_str(), "tavo", "bench", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (!WaitFor(master, "August", 10000)) {
      state.SkipWithError("tavo did not start (is it built next to the benchmark?)");
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    if (::write(master, "x", 1) != 1) break;
    // The rig field shows a reading (or, stopped, "no rig") before keys go.
    if (variant > 0) WaitFor(master, "kHz", 5000);
    if (variant == 2) {
      ::kill(rig.pid, SIGSTOP);
      WaitFor(master, "no rig", 5000);
    }
    Drain(master, 200);
    static const char call[] = "JH1XYZ";
    for (int i = 0; i < static_cast<int>(state.range(1)); ++i) {
      char k = i % 7 < 6 ? call[i % 7] : 0x17;  // a call, then Ctrl+W
      auto t0 = Clock::now();
      if (::write(master, &k, 1) != 1) break;
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) {
        us.push_back(5e6);
        continue;
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      // The rest of the key's output, and an operator's pause.
      Drain(master, 15);
    }
    if (::write(master, "\x1bx", 2) != 2) break;
    WaitFor(master, "ESC", 5000);
    if (::write(master, "y", 1) != 1) break;
    Drain(master, 500);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(master);
  }
  state.counters["keys"] = double(us.size());
  state.counters["key_median_us"] = Percentile(us, 0.5);
  state.counters["key_p99_us"] = Percentile(us, 0.99);
  state.counters["key_worst_us"] = Percentile(us, 1.0);
  StopRigctld(rig);
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_KeyToScreenWithRig)
    ->ArgNames({"rig", "keys"})
    ->Args({0, 300})
    ->Args({1, 300})
    ->Args({2, 300})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
