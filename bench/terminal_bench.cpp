// The packet terminal under a cluster flood: received throughput from a
// TCP node on 127.0.0.1 into TermRing through the line thread and the idle
// hook; throughput from TermRing onto the screen (console layer and
// renderer); and the entry line's key-to-screen time with the flood running
// compared with none (one idle call per key, as a key wait makes it). The
// renderer writes to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "serial/driver.h"
#include "serial/terminal.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Spot lines as a node sends them.
std::string Spots(std::size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i)
    s += "DX de JA1AAA:     7012.0  JA2BBB       cq test " + std::to_string(i % 10000) +
         "       1234Z\r\n";
  s.resize(bytes);
  return s;
}

// A node on 127.0.0.1 that sends `total` bytes of spots as fast as the
// client takes them, then hangs up (bounded in bytes and in time).
struct FloodNode {
  int listener = -1;
  int port = 0;
  std::thread th;
  std::atomic<bool> stop{false};
  explicit FloodNode(std::size_t total) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    th = std::thread([this, total] {
      struct pollfd p = {listener, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      int c = ::accept(listener, nullptr, nullptr);
      std::string block = Spots(64 * 1024);
      auto end = Clock::now() + std::chrono::seconds(30);
      for (std::size_t sent = 0; sent < total && !stop && Clock::now() < end;) {
        ssize_t n = ::send(c, block.data(), std::min(block.size(), total - sent), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(c);
    });
  }
  ~FloodNode() {
    stop = true;
    th.join();
    ::close(listener);
  }
};

void Setup() {
  static int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  TerminalUseOutputFd(devnull, 80, 25);
  VideoInit();
  InitFrameChars();
  InitPopups();
  ResetSettings();
  ResetTerminal();
  UseKeyboard(&ScriptedKeyboard);
}

void ConnectTo(int port) {
  Settings.Cluster.Assign("127.0.0.1:" + std::to_string(port));
  StartSerialLink();
  HookIdle();
}

// The idle hook as the key waits run it: at once when the line thread has
// woken the wait, else after a millisecond.
void IdleAsKeyWaits() {
  IdleHook();
  struct pollfd p = {IdleWakeFd(), POLLIN, 0};
  if (::poll(&p, 1, 1) > 0) IdleWakeClear();
}

void BM_ClusterFloodIntoTermRing(benchmark::State& state) {
  std::size_t total = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    Setup();
    FloodNode node(total);
    ConnectTo(node.port);
    auto t0 = Clock::now();
    auto end = t0 + std::chrono::seconds(30);
    while (Terminal.putCount < total && Clock::now() < end) IdleAsKeyWaits();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    state.counters["MB/s"] = static_cast<double>(Terminal.putCount) / s / 1e6;
    state.counters["received"] = static_cast<double>(Terminal.putCount);
    UnhookIdle();
    ResetSerial();
  }
}
BENCHMARK(BM_ClusterFloodIntoTermRing)
    ->Arg(20 << 20)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_TermRingOntoTheScreen(benchmark::State& state) {
  Setup();
  UseSerialLine(1, &TestLine);
  SetupCOMPort(1, 4, 8, 0, 1);
  InstallInt(1);
  HookIdle();
  OpenPopup(1, 3, 80, 23, "Terminal", 4, 4);
  std::string spots = Spots(10240);
  std::size_t shown = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < spots.size();) {
      i += static_cast<std::size_t>(
          TestLineReceive(1, reinterpret_cast<const uint8_t*>(spots.data() + i),
                          static_cast<int>(spots.size() - i)));
      IdleHook();
    }
    ShowReceived();
    TerminalFlush();
    shown += spots.size();
  }
  ClosePopup();
  state.SetBytesProcessed(static_cast<int64_t>(shown));
  UnhookIdle();
  ResetSerial();
}
BENCHMARK(BM_TermRingOntoTheScreen)->Unit(benchmark::kMicrosecond);

// A key on the entry line: the wait's idle call (during a flood it moves up
// to a ring of received bytes), the key read, the character drawn and the
// screen brought up to date.
void BM_KeyToScreen(benchmark::State& state) {
  bool flood = state.range(0) != 0;
  Setup();
  FloodNode node(flood ? (std::size_t{1} << 40) : 0);
  if (flood) {
    ConnectTo(node.port);
    while (Terminal.putCount < 100000) IdleAsKeyWaits();
  }
  std::vector<double> us;
  int col = 0;
  for (auto _ : state) {
    ScriptPause(1);
    ScriptKey(static_cast<uint16_t>(0x1E00 | ('A' + col % 26)));
    auto t0 = Clock::now();
    uint16_t k = WaitKey();
    PutCell(2 + col % 30, 21, 0x0F, static_cast<uint8_t>(k));
    TerminalFlush();
    double d = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    us.push_back(d);
    state.SetIterationTime(d / 1e6);
    ++col;
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.counters["worst_us"] = us.back();
  }
  state.counters["received"] = static_cast<double>(Terminal.putCount);
  node.stop = true;
  UnhookIdle();
  ResetSerial();
}
BENCHMARK(BM_KeyToScreen)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5000);

}  // namespace

BENCHMARK_MAIN();
