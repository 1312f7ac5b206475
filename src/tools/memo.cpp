// The memo file and the memo dialog. The file is opened and closed inside
// each operation. A new memo record goes to the place of the next whole
// record (a torn tail left by a crash is overwritten, never numbered) and is
// synced before the contact points at it, so no memo number ever names a
// record the file lacks. File operations go through log/persist.h's
// LogFileOps, so tests fail them the way they fail the log's.
#include "tools/memo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "log/entry.h"
#include "log/persist.h"
#include "log/windows.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/sjis.h"
#include "screen/editors.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"

namespace {

constexpr long kMaxMemoNumber = UINT16_MAX;  // memoNo is 16 bits
constexpr int kCreateMode = 0666;

// Makes a new directory entry durable.
bool SyncDirOf(const std::string& path, int& err) {
  std::size_t slash = path.rfind('/');
  return SyncDirectory(
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash)), err);
}

// Opens the memo file with flags; a missing one is created (created set)
// and its directory entry synced. -1 with err set on failure.
int OpenMemo(int flags, bool& created, int& err) {
  created = false;
  const std::string& path = LogFile.memPath;
  int fd = LogFileOps().open(path.c_str(), flags | O_CLOEXEC, 0);
  if (fd < 0 && errno == ENOENT && !path.empty()) {
    // O_EXCL: a file that appeared meanwhile is opened, never emptied.
    fd = LogFileOps().open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode);
    if (fd < 0 && errno == EEXIST)
      fd = LogFileOps().open(path.c_str(), flags | O_CLOEXEC, 0);
    else if (fd >= 0)
      created = true;
  }
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (created && !SyncDirOf(path, err)) {
    LogFileOps().close(fd);
    return -1;
  }
  return fd;
}

// Whole records of the open memo file.
bool WholeRecords(int fd, long& n, int& err) {
  struct stat st;
  if (LogFileOps().fstat(fd, &st) != 0) {
    err = errno;
    return false;
  }
  n = static_cast<long>(st.st_size / static_cast<off_t>(kMemoRecordSize));
  return true;
}

bool ReadRecord(int fd, long number, MemoRecord& memo, int& err) {
  uint8_t bytes[kMemoRecordSize];
  off_t at = static_cast<off_t>(number - 1) * static_cast<off_t>(kMemoRecordSize);
  ssize_t got;
  do got = LogFileOps().pread(fd, bytes, sizeof bytes, at);
  while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof bytes)) {
    err = got < 0 ? errno : EIO;
    return false;
  }
  memo = DecodeMemo(bytes);
  return true;
}

// Record number `number` written at its place and synced.
bool WriteRecord(int fd, long number, std::string_view text, int& err) {
  uint8_t bytes[kMemoRecordSize];
  EncodeMemo(MemoRecord(text), bytes);
  off_t at = static_cast<off_t>(number - 1) * static_cast<off_t>(kMemoRecordSize);
  if (!WriteAllAt(fd, bytes, sizeof bytes, at, err)) return false;
  if (LogFileOps().fdatasync(fd) != 0) {
    err = errno;
    return false;
  }
  return true;
}

void CloseMemoPopup() {
  ClosePopup();
  if (Entry.EditMode) SetReverse(true);
}

}  // namespace

void OpenMemoFile() {
  int err = 0;
  bool created = false;
  long n = 0;
  NoteMemoRecords(0);
  int fd = OpenMemo(O_RDONLY, created, err);
  bool ok = fd >= 0 && WholeRecords(fd, n, err);
  if (fd >= 0) LogFileOps().close(fd);
  if (ok)
    NoteMemoRecords(n);
  else
    ReportFileError(err);
}

void EditMemo(QsoRecord& qso) {
  SetReverse(false);
  OpenPopup(3, 8, 78, 10, "Memo", 4, 4);
  ConsoleSetAttr(kDefaultAttr);
  ConsoleClrScr();

  int err = 0;
  bool created = false;
  long n = 0;
  int fd = OpenMemo(O_RDWR, created, err);
  // A write-protected memo file is still shown; a change to it is refused.
  int writeErr = 0;
  if (fd < 0 && (err == EROFS || err == EACCES || err == EPERM)) {
    writeErr = err;
    fd = OpenMemo(O_RDONLY, created, err);
  }
  if (fd < 0 || !WholeRecords(fd, n, err)) {
    if (fd >= 0) LogFileOps().close(fd);
    CloseMemoPopup();
    ReportFileError(err);
    return;
  }
  NoteMemoRecords(n);

  const long number = qso.memoNo;
  if (number > n) {
    HideCursor();
    ConsoleWrite(Utf8ToSjis("メモデータがおかしいです。メモを初期化してください。"));
    bool escaped = false;
    WaitKeyEsc(escaped);
    LogFileOps().close(fd);
    CloseMemoPopup();
    ShowCursor();
    return;
  }

  MemoRecord old;
  if (number >= 1 && !ReadRecord(fd, number, old, err)) {
    LogFileOps().close(fd);
    CloseMemoPopup();
    ReportFileError(err);
    return;
  }
  // What the field shows is what Enter without a change gives back: a longer
  // memo written by other means is not cut by merely looking at it.
  const ShortString shown(old.View().substr(0, kMemoTextMax));
  ShortString typed;
  bool escaped = false;
  EditField(1, 1, kMemoTextMax, true, true, true, shown.View(), typed, escaped);

  bool ok = true;
  if (!escaped && typed.View() != shown.View()) {
    if (writeErr != 0) {
      err = writeErr;
      ok = false;
    } else if (n >= kMaxMemoNumber) {
      err = EFBIG;  // no memo number is left for another record
      ok = false;
    } else {
      ok = WriteRecord(fd, n + 1, typed.View(), err);
      // What a failed write left is nobody's record: the file goes back to
      // its whole records (a crash here leaves a tail the next memo covers).
      if (!ok)
        LogFileOps().ftruncate(fd, static_cast<off_t>(n) * static_cast<off_t>(kMemoRecordSize));
    }
    if (ok) {
      qso.memoNo = static_cast<uint16_t>(n + 1);
      NoteMemoRecords(n + 1);
    }
  }
  LogFileOps().close(fd);
  CloseMemoPopup();
  if (!ok) ReportFileError(err);
}
