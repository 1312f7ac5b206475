// The memory-left pop-up, the reading of the memory figures, and the sub
// screen.
#include "tools/infoscreens.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "log/entry.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/notices.h"
#include "platform/video.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "tools/textfile.h"

namespace {

constexpr uint32_t kShownMax = INT32_MAX;
constexpr std::size_t kLineMax = 255;

std::string ReadSmallFile(const std::string& path) {
  std::ifstream f(path);
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A number of bytes from a file holding one ("max" is no limit).
uint64_t NumberFile(const std::string& path, uint64_t otherwise) {
  std::string s = ReadSmallFile(path);
  if (s.empty() || s.compare(0, 3, "max") == 0) return otherwise;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  if (end == s.c_str() || errno != 0) return otherwise;
  return v;
}

// "Key:   123 kB" of a /proc file, in bytes.
uint64_t KbField(const std::string& text, const char* key, uint64_t otherwise) {
  std::size_t at = 0;
  const std::size_t n = std::strlen(key);
  while (at < text.size()) {
    if (text.compare(at, n, key) == 0 && at + n < text.size() && text[at + n] == ':') {
      char* end = nullptr;
      unsigned long long kb = std::strtoull(text.c_str() + at + n + 1, &end, 10);
      if (end == text.c_str() + at + n + 1) return otherwise;
      return kb * 1024;
    }
    at = text.find('\n', at);
    if (at == std::string::npos) break;
    ++at;
  }
  return otherwise;
}

// The cgroup files of this process: v2 first (the "0::" line), then v1's
// memory controller; each under the path /proc/self/cgroup names, or at the
// root of the mount when that path is not there (a cgroup namespace).
void ReadCgroup(const std::string& root, MemoryFigures& m) {
  std::istringstream lines(ReadSmallFile(root + "/proc/self/cgroup"));
  std::string line, v2, v1;
  bool haveV2 = false, haveV1 = false;
  while (std::getline(lines, line)) {
    if (line.compare(0, 3, "0::") == 0) {
      v2 = line.substr(3);
      haveV2 = true;
    }
    std::size_t a = line.find(':');
    std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b != std::string::npos) {
      std::string ctl = line.substr(a + 1, b - a - 1);
      if (("," + ctl + ",").find(",memory,") != std::string::npos) {
        v1 = line.substr(b + 1);
        haveV1 = true;
      }
    }
  }
  const std::string base2 = root + "/sys/fs/cgroup";
  for (const std::string& dir : {base2 + v2, base2}) {
    if (!haveV2) break;
    uint64_t limit = NumberFile(dir + "/memory.max", kNoLimit);
    if (limit == kNoLimit && ReadSmallFile(dir + "/memory.max").empty()) continue;
    m.cgroupLimit = limit;
    m.cgroupUsage = NumberFile(dir + "/memory.current", 0);
    return;
  }
  const std::string base1 = root + "/sys/fs/cgroup/memory";
  for (const std::string& dir : {base1 + v1, base1}) {
    if (!haveV1) break;
    std::string limitText = ReadSmallFile(dir + "/memory.limit_in_bytes");
    if (limitText.empty()) continue;
    m.cgroupLimit = NumberFile(dir + "/memory.limit_in_bytes", kNoLimit);
    m.cgroupUsage = NumberFile(dir + "/memory.usage_in_bytes", 0);
    return;
  }
}

uint64_t Limit(int resource) {
  struct rlimit r;
  if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return kNoLimit;
  return r.rlim_cur;
}

uint64_t Left(uint64_t limit, uint64_t used) {
  if (limit == kNoLimit) return kNoLimit;
  return limit > used ? limit - used : 0;
}

}  // namespace

MemoryFigures ReadMemoryFigures(const std::string& root) {
  MemoryFigures m;
  m.available = KbField(ReadSmallFile(root + "/proc/meminfo"), "MemAvailable", kNoLimit);
  ReadCgroup(root, m);
  const std::string status = ReadSmallFile(root + "/proc/self/status");
  m.addressLimit = Limit(RLIMIT_AS);
  m.addressSpace = KbField(status, "VmSize", 0);
  m.dataLimit = Limit(RLIMIT_DATA);
  m.dataSegment = KbField(status, "VmData", 0);
  return m;
}

uint32_t FreeMemoryOf(const MemoryFigures& m) {
  uint64_t free =
      std::min({m.available, Left(m.cgroupLimit, m.cgroupUsage),
                Left(m.addressLimit, m.addressSpace), Left(m.dataLimit, m.dataSegment)});
  return free > kShownMax ? kShownMax : static_cast<uint32_t>(free);
}

uint32_t FreeMemory() {
  return FreeMemoryOf(ReadMemoryFigures());
}

void ShowMemoryLeft() {
  ShowMemoryLeftFor(FreeMemory());
}

void ShowMemoryLeftFor(uint32_t bytes) {
  HideCursor();
  SetReverse(false);
  OpenPopup(20, 5, 66, 9, "Memory Left", 10, 10);
  ConsoleClrScr();
  const std::string head = std::to_string(bytes) + " bytes available for ";
  const std::string qsos = std::to_string(bytes / kBytesPerQso);
  const std::string tail = " more QSOs";
  ConsoleGotoXY(2, 2);
  ConsoleWrite(head);
  // Large figures do not fit one row of the box: the contacts go on the row
  // below, from the same column, instead of wrapping at its edge. No line
  // end either way: on the last inside row it would scroll the text away.
  const int inside = Console.right - Console.left + 1;
  if (1 + static_cast<int>(head.size() + qsos.size() + tail.size()) >= inside) ConsoleGotoXY(2, 3);
  const uint8_t attr = Console.attr;
  ConsoleSetAttr(14);
  ConsoleWrite(qsos);
  ConsoleSetAttr(7);
  ConsoleWrite(tail);
  ConsoleSetAttr(attr);
  bool escaped = false;
  WaitKeyEsc(escaped);
  ClosePopup();
  if (Entry.EditMode) SetReverse(true);
  ShowCursor();
}

void ShowSubScreen() {
  ShowSubScreenFrom(Settings.SubFileName.View());
}

void ShowSubScreenFrom(std::string_view name) {
  HideCursor();
  SaveScreen();
  static TextFile f;
  if (OpenTextFile(f, name)) {
    ClearScreen();
    std::string line;
    for (int y = 1; y <= kScreenRows; ++y) {
      ReadTextLine(f, line, kLineMax);  // an empty line after the end
      // Cut at the right edge: a longer line would run into the next row.
      PokeString(1, y, 0x0F, std::string_view(line).substr(0, kScreenCols));
    }
    CloseTextFile(f);
    RefreshScreen();
  } else if (f.notRegular) {
    // Told over the bottom row until the key that ends the sub screen.
    const std::string told = "Sub screen " + EscapeControls(name) + ": not a regular file";
    const std::string line = told.substr(0, kScreenCols - 2);
    SaveRow(kScreenRows);
    PutString(2, kScreenRows, 14, line);
    PassOverScreen(2, kScreenRows, 1 + static_cast<int>(line.size()), kScreenRows, 60000);
    RestoreRow(kScreenRows);
  }
  bool escaped = false;
  WaitKeyEsc(escaped);
  RestoreScreen();
  ShowCursor();
}
