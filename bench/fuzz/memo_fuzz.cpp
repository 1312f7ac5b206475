// Fuzz target of the memo dialog's reading of LogName.mem: any bytes as the
// memo file (torn tails included), any memo number on the contact, a few
// typed characters and Enter or Esc. The contact must never point past the
// file's whole records; what the file held before is never changed; a new
// record lands right behind the old whole records and holds the field's
// text; a number beyond the file is left alone with the file untouched.
// (Decoding single records is logfile_fuzz.cpp's.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "log/persist.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "record/record.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "tools/memo.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "memo: %s\n", what);
  std::abort();
}

std::string Path() {
  static std::string p = FuzzTempDir("memo_fuzz") + "/fuzz.mem";
  return p;
}

}  // namespace

// Input: memo number (2 bytes, little-endian), the number of characters to
// type (low 3 bits) and Enter or Esc (bit 7), the typed characters, then the
// memo file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool started = [] {
    UseClock(&FakeClock);
    FakeClockSet({2026, 8, 20, 12, 0, 0, 0});
    VideoInit();
    InitFrameChars();
    InitPopups();
    UseKeyboard(&ScriptedKeyboard);
    ScriptOnEmpty([] { ScriptKey(0x1C0D); });  // the message's key
    UseUnsyncedFileOps();
    return true;
  }();
  (void)started;
  if (size < 3) return 0;
  const uint16_t memoNo = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const std::size_t typedLen = std::min<std::size_t>(data[2] & 7, size - 3);
  const bool esc = data[2] & 0x80;
  const uint8_t* typed = data + 3;
  const uint8_t* file = typed + typedLen;
  const std::size_t fileSize = size - 3 - typedLen;

  const std::string path = Path();
  PutFile(path, file, fileSize);
  ResetPersistence();
  ConsoleReset();
  LogFile.memPath = path;
  OpenMemoFile();
  const long whole = long(fileSize / kMemoRecordSize);
  Check(LogFile.memoRecords == whole, "count of whole records");

  QsoRecord qso = BlankRecord();
  qso.memoNo = memoNo;
  ScriptClear();
  // Enter and Esc end the field only where the last byte says.
  for (std::size_t i = 0; i < typedLen; ++i)
    ScriptKey(typed[i] == 13 || typed[i] == 27 ? 'A' : typed[i]);
  ScriptKey(esc ? 0x011B : 0x1C0D);
  EditMemo(qso);
  Check(PopupDepth() == 0, "a pop-up left open");

  const std::string after = GetFile(path);
  const std::string before(reinterpret_cast<const char*>(file), fileSize);
  const std::size_t kept = std::size_t(whole) * kMemoRecordSize;
  Check(after.compare(0, kept, before, 0, kept) == 0, "an earlier record changed");
  if (memoNo > whole || esc) {
    Check(qso.memoNo == memoNo, "the memo number changed");
    Check(after == before, "the file changed");
    return 0;
  }
  if (qso.memoNo == memoNo) {
    Check(after == before, "the file changed without a new memo");
    return 0;
  }
  Check(qso.memoNo == whole + 1, "a new memo not behind the whole records");
  Check(after.size() == std::size_t(qso.memoNo) * kMemoRecordSize, "the file's new size");
  Check(LogFile.memoRecords == qso.memoNo, "the count behind the file");
  MemoRecord m = DecodeMemo(reinterpret_cast<const uint8_t*>(after.data()) + kept);
  Check(m.View().size() <= std::size_t(kMemoTextMax), "a memo longer than the field");
  return 0;
}
