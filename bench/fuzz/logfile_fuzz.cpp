// Fuzz target of the log and memo readers: any bytes as LogName.bin and as
// LogName.mem. The log is opened, loaded and scored; every loaded record
// must be found by the duplicate check; a rewrite must give back the whole
// records byte for byte (and the cut-off tail must be in the .bak); the
// backup copy of the memo file must be exact, and every memo record must
// decode within its 255 bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "log/persist.h"
#include "log/rules.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "record/record.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "logfile: %s\n", what);
  std::abort();
}

std::string Dir() {
  static std::string d = FuzzTempDir("logfile_fuzz");
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool started = [] {
    UseClock(&FakeClock);
    FakeClockSet({2026, 8, 20, 12, 0, 0, 0});
    VideoInit();
    InitFrameChars();
    InitPopups();
    UseKeyboard(&ScriptedKeyboard);
    ScriptOnEmpty([] { ScriptKey(0x1C0D); });  // an error pop-up gets its key
    UseUnsyncedFileOps();
    return true;
  }();
  (void)started;
  const std::string dir = Dir(), base = dir + "/fuzz";
  EmptyDir(dir);
  PutFile(base + ".bin", data, size);
  PutFile(base + ".mem", data, size);
  ResetPersistence();
  ResetScore();
  ResetSettings();
  ConsoleReset();
  const std::string input(reinterpret_cast<const char*>(data), size);

  OpenLog(base);
  LoadLog();
  RecomputeScore(Log);
  const std::size_t whole = size - size % kQsoRecordSize;
  Check(Log.count == long(size / kQsoRecordSize), "records lost or invented");
  Check(TotalQsos() <= uint32_t(Log.count), "more contacts scored than logged");
  for (QsoNode* n = Log.head.next; n; n = n->next) {
    Check(CheckDuplicate(Log, n->record), "a logged contact is not its own duplicate");
    Check(Dupe.LastMatch && Dupe.LastMatch->dupeKey == n->dupeKey.View(), "wrong match");
    Check(n->record.band < kBandCount || !IsScorable(n->record), "band beyond the tables scored");
  }
  if (whole != size) Check(GetFile(base + ".bak") == input, "the cut-off tail is not in the .bak");

  // The rewrite keeps what it cannot score byte for byte.
  Check(static_cast<bool>(WriteLogList(false)), "rewrite failed");
  std::string bin = GetFile(base + ".bin");
  Check(bin.size() == whole, "rewritten size");
  for (std::size_t i = 0; i < whole; i += kQsoRecordSize) {
    QsoRecord in = DecodeRecord(data + i);
    if (!IsScorable(in))
      Check(bin.compare(i, kQsoRecordSize, input, i, kQsoRecordSize) == 0,
            "a record that scores nothing was changed");
  }

  // The memo file: the backup copy is exact; every record decodes in bounds.
  Settings.BackupDir.Assign(dir + "/copy/");
  ::mkdir((dir + "/copy").c_str(), 0755);
  Check(static_cast<bool>(AutoBackup()), "backup failed");
  Check(GetFile(dir + "/copy/fuzz.mem") == input, "memo copy differs");
  for (std::size_t i = 0; i + kMemoRecordSize <= size; i += kMemoRecordSize) {
    MemoRecord m = DecodeMemo(data + i);
    Check(m.View().size() == data[i] && m.View().size() <= 255, "memo length");
  }
  ResetPersistence();
  return 0;
}
