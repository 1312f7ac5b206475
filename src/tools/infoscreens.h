// Two read-only displays of the entry line: the memory left (Alt+L, Alt+M)
// with the number of contacts that still fit into memory, and the sub screen
// ('_'), a full page of the operator's own text file. Owns the memory
// reading and both displays.
//
// Free memory is what this process can still obtain: the least of the
// memory available on the machine (MemAvailable), what its cgroup's limit
// leaves (limit less usage, cgroup v2 or v1), and what RLIMIT_AS and
// RLIMIT_DATA leave (limit less the address space or the data segment the
// process holds). It is shown as a signed 32-bit number: a larger figure is
// shown as 2147483647, never wrapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One contact takes this many bytes of memory.
inline constexpr uint32_t kBytesPerQso = 56;
inline constexpr uint64_t kNoLimit = UINT64_MAX;

struct MemoryFigures {
  uint64_t available = kNoLimit;                       // the machine's MemAvailable
  uint64_t cgroupLimit = kNoLimit, cgroupUsage = 0;    // the process's memory cgroup
  uint64_t addressLimit = kNoLimit, addressSpace = 0;  // RLIMIT_AS, VmSize
  uint64_t dataLimit = kNoLimit, dataSegment = 0;      // RLIMIT_DATA, VmData
};

// The figures read from root + "/proc/..." and root + "/sys/fs/cgroup/..."
// (root empty: this machine), with this process's resource limits. A figure
// that cannot be read counts as no limit.
MemoryFigures ReadMemoryFigures(const std::string& root = "");
// The least of what the figures leave, as a 32-bit number (capped).
uint32_t FreeMemoryOf(const MemoryFigures& m);
uint32_t FreeMemory();

// The "Memory Left" pop-up for FreeMemory(), or for `bytes`.
void ShowMemoryLeft();
void ShowMemoryLeftFor(uint32_t bytes);

// The sub screen from the file named by the settings, or from `name`: its
// first 25 lines, one a row, each cut at the right edge of the screen; a
// file that cannot be opened leaves the screen as it is. Any key puts the
// screen back as it was.
void ShowSubScreen();
void ShowSubScreenFrom(std::string_view name);
