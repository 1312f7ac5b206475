// What the logger costs while the keyer works: the share of a core and the
// wake-ups a second of the real binary on a pseudo-terminal, in the states
// an operator leaves it in for hours: a CQ loop running (28 WPM, LOOP 2;
// also with the voice memory set up), a
// CQ loop in its pause (LOOP 60, after the text), a message sent at 40 WPM,
// a serial-port paddle at rest and a parallel-port paddle at rest. Read
// from /proc/<pid>/task/*/stat and status (utime + stime, voluntary and
// involuntary context switches), per thread and in all. --cost_seconds=N
// (TAVO_BENCH_COST_SECONDS, default 10) per figure; TAVO_BENCH_TAVO names
// another binary to measure (an older build, say), else the tavo beside
// this program.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench_realtime.h"

namespace {

int costSeconds = 10;
std::string binary;

int64_t Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// One thread's CPU (clock ticks) and context switches so far.
struct ThreadCost {
  std::string name;
  long cpu = 0;
  long switches = 0;
};

std::map<int, ThreadCost> Threads(pid_t pid) {
  std::map<int, ThreadCost> out;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int tid = std::atoi(e->d_name);
    std::string base = dir + "/" + e->d_name;
    std::string stat = ReadFile(base + "/stat");
    std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ThreadCost c;
    c.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i == 14 || i == 15) c.cpu += std::atol(field.c_str());
    std::istringstream status(ReadFile(base + "/status"));
    std::string line;
    while (std::getline(status, line))
      if (line.find("ctxt_switches:") != std::string::npos)
        c.switches += std::atol(line.substr(line.find(':') + 1).c_str());
    out[tid] = c;
  }
  closedir(d);
  return out;
}

// Reads what the pty gives until it holds needle or the time is up.
bool ReadUntil(int fd, std::string& out, const char* needle, int ms) {
  int64_t end = Now() + static_cast<int64_t>(ms) * 1000000;
  char buf[4096];
  while (Now() < end) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    if (out.find(needle) != std::string::npos) return true;
    if (n <= 0) SleepMs(5);
  }
  return false;
}

// Reads the screen's output away for ms, as a terminal does.
void Drain(int fd, int ms) {
  std::string out;
  for (int64_t end = Now() + static_cast<int64_t>(ms) * 1000000; Now() < end; out.clear())
    ReadUntil(fd, out, "\x01\x02never", 100);
}

struct State {
  const char* name;
  const char* settings;  // lines of tavo.cfg beside the station's
  const char* keys;      // typed at the entry line before the figure is taken
  int settleMs;          // then waited for
  bool trace;            // ports emulated (TAVO_PORT_TRACE), else the devices named
};

const State kStates[] = {
    {"cq_loop_28wpm_loop2", "WPM 28\nLOOP 2\nPADDLE OFF\nF1_A CQ TEST JA1ZZZ JA1ZZZ TEST\n", "z",
     1000, true},
    {"cq_pause_loop60", "WPM 28\nLOOP 60\nPADDLE OFF\nF1_A CQ TEST JA1ZZZ\n", "z", 6000, true},
    {"sending_40wpm",
     "WPM 40\nPADDLE OFF\nF1_A " /* 100 characters */
     "CQ CQ TEST DE JA1ZZZ JA1ZZZ TEST CQ CQ TEST DE JA1ZZZ JA1ZZZ TEST "
     "CQ CQ TEST DE JA1ZZZ JA1ZZZ TEST QRZ?\n",
     "\x1bOP", 1000, true},
    // The same loop with the voice memory set up (ALSA's null device).
    {"cq_loop_sound_on",
     "WPM 28\nLOOP 2\nPADDLE OFF\nSOUND ON\nVOICEDEV null\n"
     "F1_A CQ TEST JA1ZZZ JA1ZZZ TEST\n",
     "z", 1000, true},
    // The paddle's port emulated; at rest its levers read open.
    {"paddle_com_rest", "PADDLECOM COM2\n", "", 1000, true},
    {"paddle_lpt_rest", "PADDLE LPT2\n", "", 1000, true},
    // A serial paddle on a line without modem-line reads (a pseudo-terminal):
    // the port gives no wait for its lines.
    {"paddle_com_no_lines", "PADDLECOM COM2\nCOM2DEV @PTY@\n", "", 1000, false},
};

void BM_KeyerCost(benchmark::State& state) {
  const State& s = kStates[state.range(0)];
  state.SetLabel(s.name);
  for (auto _ : state) {
    char dir[] = "/tmp/tavo-cost-XXXXXX";
    if (!mkdtemp(dir)) {
      state.SkipWithError("no temporary directory");
      return;
    }
    // A pseudo-terminal of our own stands for a serial line without modem lines.
    int lineMaster = -1, lineSlave = -1;
    char lineName[128] = "";
    openpty(&lineMaster, &lineSlave, lineName, nullptr, nullptr);
    std::string settings = s.settings;
    if (std::size_t at = settings.find("@PTY@"); at != std::string::npos)
      settings.replace(at, 5, lineName);
    std::string cfg = std::string(dir) + "/tavo.cfg";
    std::ofstream(cfg) << "MYCALL JA1ZZZ\nPROV TK\nPOWER --\n" << settings;
    std::string trace = std::string(dir) + "/ports.trace";
    int fd = -1;
    struct winsize ws = {25, 80, 0, 0};
    pid_t pid = forkpty(&fd, nullptr, nullptr, &ws);
    if (pid == 0) {
      if (chdir(dir) != 0) _exit(127);
      if (s.trace) setenv("TAVO_PORT_TRACE", "/dev/null", 1);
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
    Drain(fd, 500);
    if (*s.keys && ::write(fd, s.keys, std::strlen(s.keys)) < 0) state.SkipWithError("no keys");
    Drain(fd, s.settleMs);
    long hz = sysconf(_SC_CLK_TCK);
    auto before = Threads(pid);
    int64_t t0 = Now();
    Drain(fd, costSeconds * 1000);
    auto after = Threads(pid);
    double wall = static_cast<double>(Now() - t0) / 1e9;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(fd);
    close(lineMaster);
    close(lineSlave);
    std::remove(trace.c_str());
    std::remove(cfg.c_str());
    std::remove((std::string(dir) + "/contest.bin").c_str());
    std::remove((std::string(dir) + "/contest.mem").c_str());
    rmdir(dir);
    double cpu = 0, wakeups = 0;
    int k = 0;
    for (const auto& [tid, a] : after) {
      auto b = before.find(tid);
      long c0 = b == before.end() ? 0 : b->second.cpu;
      long w0 = b == before.end() ? 0 : b->second.switches;
      double tc = 100.0 * static_cast<double>(a.cpu - c0) / hz / wall;
      double tw = static_cast<double>(a.switches - w0) / wall;
      cpu += tc;
      wakeups += tw;
      // The main thread first, then the others in the order they were made.
      std::string key = "t" + std::to_string(k++) + "_" + a.name;
      state.counters[key + "_wakeups_s"] = tw;
      state.counters[key + "_cpu_pct"] = tc;
    }
    state.counters["cpu_pct"] = cpu;
    state.counters["wakeups_s"] = wakeups;
    state.counters["seconds"] = wall;
  }
}
BENCHMARK(BM_KeyerCost)
    ->ArgName("state")
    ->DenseRange(0, static_cast<int>(std::size(kStates)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  costSeconds = TakeIntFlag(argc, argv, "cost_seconds", "TAVO_BENCH_COST_SECONDS", 10);
  if (const char* b = std::getenv("TAVO_BENCH_TAVO"); b && *b) {
    binary = b;
  } else {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    binary = self;
    binary = binary.substr(0, binary.rfind('/')) + "/tavo";
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
