// What the real-time benchmarks share: percentiles of a sample, the busy
// machine (one spinning thread per other core), and integer flags given as
// --name=N or through the environment.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::size_t i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  i = std::min(i, v.size() - 1);
  std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
  return v[i];
}

// busy: how many cores spin (0: every core but one).
struct Spinners {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  explicit Spinners(bool on, long busy = 0) {
    if (!on) return;
    long cores = busy > 0 ? busy + 1 : sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 1; i < cores; ++i)
      threads.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~Spinners() {
    stop.store(true);
    for (auto& t : threads) t.join();
  }
  double Count() const { return static_cast<double>(threads.size()); }
};

// --name=N from the command line (removed from argv), else the environment
// variable; fallback when neither gives a value of at least least.
inline int TakeIntFlag(int& argc, char** argv, const char* name, const char* env, int fallback,
                       int least = 1) {
  int value = fallback;
  if (const char* e = std::getenv(env); e && *e) value = std::atoi(e);
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) != 0) continue;
    value = std::atoi(argv[i] + prefix.size());
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    --i;
  }
  return value >= least ? value : fallback;
}
