// What the log benchmarks share: a made-up contest contact by number (calls
// repeat over bands as in a real log), the process's peak memory, the back
// ends and screen of a logger run in-process, and a log and memo file
// written for the programs that read them.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "keyer/engine.h"
#include "log/entrykeys.h"
#include "log/loop.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "record/record.h"
#include "screen/help.h"
#include "screen/keytable.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"

// The logger in-process: the keyer's test back ends, the fake clock,
// scripted keys and the renderer writing to /dev/null.
inline void UseInProcessBackends() {
  static int devnull = ::open("/dev/null", O_WRONLY);
  UseKeyerTestBackends();
  UseClock(&FakeClock);
  FakeClockSet({2026, 8, 20, 12, 0, 0, 0});
  UseKeyboard(&ScriptedKeyboard);
  ScriptClear();
  TerminalUseOutputFd(devnull, 80, 25);
}

// The logger's screen, settings, run state and entry-line keys on the
// in-process back ends, as start-up leaves them before the log is opened.
inline void SetUpInProcessLogger() {
  UseInProcessBackends();
  VideoInit();
  InitFrameChars();
  InitPopups();
  InitHelp();
  ResetSettings();
  ResetLogger();
  ResetKeyTable();
  RegisterEntryKeys();
  ConsoleReset();
}

// A new directory under /tmp for a benchmark's files; "" when none can be
// made.
inline std::string BenchDir(const char* name) {
  std::string tmpl = std::string("/tmp/") + name + "_XXXXXX";
  const char* d = ::mkdtemp(tmpl.data());
  return d ? d : "";
}

inline long MaxRssKb() {
  struct rusage ru;
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

inline QsoRecord Contact(long i) {
  QsoRecord r = BlankRecord();
  r.month = 8;
  r.day = 20;
  r.time = static_cast<int16_t>((i / 60 % 24) * 100 + i % 60);
  SetCall(r, "J" + std::string(1, char('A' + i % 26)) + std::to_string(i / 7 % 30000));
  r.rst = 59;
  SetRcvd(r, MultiplierCode(int(i % kMultiplierCount)));
  r.band = static_cast<uint8_t>(i % kBandCount);
  r.mode = 1;
  r.power = 7;
  return r;
}

// Writes dir/BENCH.BIN with `records` contacts made by contact(i) and
// dir/BENCH.MEM with `memos` memo records, every (records / memos)-th contact
// pointing at the next memo. In small pieces, so that making them does not
// raise the peak that a run is measured against.
inline bool WriteBenchLog(const std::string& dir, long records, long memos,
                          QsoRecord (*contact)(long)) {
  int bin = ::open((dir + "/BENCH.BIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int mem = ::open((dir + "/BENCH.MEM").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (bin < 0 || mem < 0) return false;
  bool ok = true;
  uint8_t buf[kMemoRecordSize];
  for (long m = 0; m < memos && ok; ++m) {
    std::string text = "memo " + std::to_string(m + 1) + " QSB, \x93\x8c\x8b\x9e portable";
    EncodeMemo(MemoRecord(text), buf);
    ok = ::write(mem, buf, sizeof buf) == ssize_t(sizeof buf);
  }
  const long every = memos > 0 ? records / memos : 0;
  for (long i = 0; i < records && ok; ++i) {
    QsoRecord r = contact(i);
    r.memoNo = every > 0 && i % every == 0 ? static_cast<uint16_t>(i / every + 1) : 0;
    EncodeRecord(r, buf);
    ok = ::write(bin, buf, kQsoRecordSize) == ssize_t(kQsoRecordSize);
  }
  ok = ::close(bin) == 0 && ok;
  ok = ::close(mem) == 0 && ok;
  return ok;
}

// A log file of n contacts Contact(0) .. Contact(n - 1).
inline bool WriteContacts(const std::string& path, long n) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<uint8_t> buf(kQsoRecordSize * 1024);
  bool ok = true;
  for (long i = 0; i < n && ok; i += 1024) {
    long m = std::min(1024L, n - i);
    for (long j = 0; j < m; ++j) EncodeRecord(Contact(i + j), buf.data() + j * kQsoRecordSize);
    ok = ::write(fd, buf.data(), m * kQsoRecordSize) == ssize_t(m * kQsoRecordSize);
  }
  return ::close(fd) == 0 && ok;
}
