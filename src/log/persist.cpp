// The log file and the list in step: opening, loading, appending with the
// sync rule, the whole-file rewrites with their .bak, the memo reset, the
// backup copies and the exit's rewrite.
//
// A whole-file rewrite never writes into LogName.bin itself: the records go
// to LogName.bin.tmp, which is synced; then the old log gets a second name,
// LogName.bak.tmp (a hard link; a copy, synced, where there are none), which
// is renamed over LogName.bak; then the temporary log is renamed over
// LogName.bin and the directory synced. At every moment LogName.bin is a
// complete log (the old or the new one), and LogName.bak is the old .bak or
// the old log. A program killed between the two renames leaves the .bak a
// second name of the log file; the next OpenLog gives it a copy of its own.
//
// The lock (flock, log/loglock.h) belongs to the log's file, not to its
// name: the temporary file of a rewrite is locked before it is renamed into
// place, so the log is never without a lock from OpenLog to the exit. When
// LogName.bin is a symbolic link, every rewrite works beside the file it
// points to (its temporary file and the .bak there) and the link stays.
#include "log/persist.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "log/rules.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/notices.h"
#include "platform/sjis.h"
#include "platform/video.h"
#include "settings/settings.h"

LogList Log;
LogFileState LogFile = {
    "", "", "", "", -1, 0, false, 0, true, 1, 0, 0, "", -1, {-1, -1, -1, -1}, 0, false, 1, false};

// ---- file steps shared with the memo file ---------------------------------

bool WriteAllAt(int fd, const uint8_t* p, std::size_t n, off_t at, int& err) {
  while (n > 0) {
    ssize_t w = LogFileOps().pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
  return true;
}

// Makes a rename in dir durable. File systems that cannot sync a directory
// (EINVAL) keep their entries by other means.
bool SyncDirectory(const std::string& dir, int& err) {
  int d = LogFileOps().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (d < 0) {
    err = errno;
    return false;
  }
  bool ok = LogFileOps().fsync(d) == 0 || errno == EINVAL;
  if (!ok) err = errno;
  LogFileOps().close(d);
  return ok;
}

namespace {

// The log, its .bak and .mem are named by the operator: never a FIFO or a
// device, never a wait in open(2).
int RealOpen(const char* p, int flags, mode_t mode) {
  return OpenNamedFile(p, flags, mode);
}
int RealFstat(int fd, struct stat* st) {
  return ::fstat(fd, st);
}
int RealRename(const char* from, const char* to) {
  return std::rename(from, to);
}

constexpr std::size_t kWriteRecords = 32768;  // 1 MB a write
constexpr std::size_t kLoadRecords = 32768;   // 1 MB a read at start-up
constexpr int kCreateMode = 0666;

// ---- small file steps (errno is kept in err) -------------------------------

std::string DirOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastPart(std::string_view path) {
  std::string p = DosPathToLinux(path);
  std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Syncs and closes a file written through fd; fd is closed either way.
bool SyncClose(int fd, int& err) {
  bool ok = LogFileOps().fsync(fd) == 0;
  if (!ok) err = errno;
  if (LogFileOps().close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  return ok;
}

// Every record of the list into fd from offset 0, a block at a time. The
// disk starts on each block as soon as it is written (sync_file_range asks
// for that and nothing more), so that the sync that follows has the least
// left to wait for.
bool WriteRecords(int fd, bool memoZero, int& err) {
  // A block, or less for a short log.
  std::size_t records = Log.count < 1 ? 1 : static_cast<std::size_t>(Log.count);
  std::size_t size = (records < kWriteRecords ? records : kWriteRecords) * kQsoRecordSize;
  auto buf = std::make_unique_for_overwrite<uint8_t[]>(size);
  std::size_t used = 0;
  off_t at = 0;
  auto flush = [&] {
    if (!WriteAllAt(fd, buf.get(), used, at, err)) return false;
    ::sync_file_range(fd, at, static_cast<off_t>(used), SYNC_FILE_RANGE_WRITE);
    at += static_cast<off_t>(used);
    used = 0;
    return true;
  };
  for (const QsoNode* n = Log.head.next; n; n = n->next) {
    uint8_t* out = buf.get() + used;
    EncodeRecord(n->record, out);
    if (memoZero) std::memset(out + offsetof(QsoRecord, memoNo), 0, sizeof(uint16_t));
    used += kQsoRecordSize;
    if (used == size && !flush()) return false;
  }
  return used == 0 || flush();
}

// Creates `to` (through to.tmp and a rename) with exactly the bytes of
// `from`; a missing `from` gives an empty copy.
bool CopyFileAtomically(const std::string& from, const std::string& to, int& err) {
  int src = LogFileOps().open(from.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (src < 0 && errno != ENOENT) {
    err = errno;
    return false;
  }
  // A new file under the temporary name, never one that is there (it may be
  // a second name of the log itself, left by a rotation that failed).
  std::string tmp = to + ".tmp";
  LogFileOps().unlink(tmp.c_str());
  int dst = LogFileOps().open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode);
  if (dst < 0) {
    err = errno;
    if (src >= 0) LogFileOps().close(src);
    return false;
  }
  bool ok = true;
  constexpr std::size_t kCopyChunk = 64 * 1024;
  auto buf = std::make_unique_for_overwrite<uint8_t[]>(kCopyChunk);
  for (off_t at = 0; ok && src >= 0;) {
    ssize_t n = LogFileOps().pread(src, buf.get(), kCopyChunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      ok = false;
    } else if (n == 0) {
      break;
    } else {
      ok = WriteAllAt(dst, buf.get(), static_cast<std::size_t>(n), at, err);
      at += n;
    }
  }
  if (src >= 0) LogFileOps().close(src);
  ok = SyncClose(dst, err) && ok;
  if (ok && LogFileOps().rename(tmp.c_str(), to.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) LogFileOps().unlink(tmp.c_str());
  return ok;
}

// File systems without hard links say so with one of these.
bool NoHardLinks(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == EMLINK || err == ENOSYS ||
         err == EXDEV;
}

// LogName.bak becomes the log file as it is (bin, a whole file): a second
// name of that file is made as bak.tmp and renamed over the .bak, so no
// byte is copied, and the rewrite that follows gives bin a new file, which
// leaves the old one to the .bak alone. Where the file system has no hard
// links, a copy is made the same way.
// linked tells which: until the log file is replaced the .bak is then a
// second name of it.
bool RotateBak(const std::string& bin, const std::string& bak, bool& linked, int& err) {
  linked = false;
  std::string tmp = bak + ".tmp";
  LogFileOps().unlink(tmp.c_str());  // one left behind would refuse the name
  if (LogFileOps().link(bin.c_str(), tmp.c_str()) != 0) {
    if (!NoHardLinks(errno)) {
      err = errno;
      return false;
    }
    return CopyFileAtomically(bin, bak, err);
  }
  if (LogFileOps().rename(tmp.c_str(), bak.c_str()) != 0) {
    err = errno;
    LogFileOps().unlink(tmp.c_str());
    return false;
  }
  linked = true;
  return true;
}

// True when path names the same file as `same` (an existing one).
bool IsSameFile(const std::string& path, const std::string& same) {
  struct stat a, b;
  return ::stat(path.c_str(), &a) == 0 && ::stat(same.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

long RecordsOf(int fd) {
  struct stat st;
  if (LogFileOps().fstat(fd, &st) != 0) return 0;
  return static_cast<long>(st.st_size / static_cast<off_t>(kQsoRecordSize));
}

// Opens LogName.bin again for appending; false (fd -1) when it cannot be.
bool ReopenLog(int& err) {
  if (LogFile.fd >= 0) LogFileOps().close(LogFile.fd);
  LogFile.fd = LogFileOps().open(LogFile.filePath.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (LogFile.fd < 0) {
    err = errno;
    return false;
  }
  LogFile.fileRecords = RecordsOf(LogFile.fd);
  return true;
}

// The file the log was before a rewrite stays locked (through lock, its
// descriptor) while another name (a hard link, the .bak) still leads to it,
// so that no program started through that name runs on it unrefused; the
// locks of files no name leads to any more are let go.
void KeepOldLock(int lock) {
  struct stat st;
  for (int& k : LogFile.oldLocks)
    if (k >= 0 && (::fstat(k, &st) != 0 || st.st_nlink == 0)) {
      ::close(k);
      k = -1;
    }
  if (lock < 0) return;
  if (::fstat(lock, &st) == 0 && st.st_nlink > 0)
    for (int& k : LogFile.oldLocks)
      if (k < 0) {
        k = lock;
        return;
      }
  ::close(lock);
}

// The log's name still leads to the file open as LogFile.fd (no other
// program has renamed a file of its own over it).
bool NamedIsOpenFile() {
  struct stat mine, named;
  if (LogFile.fd < 0 || LogFileOps().fstat(LogFile.fd, &mine) != 0) return true;
  if (::stat(LogFile.filePath.c_str(), &named) != 0) return true;
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// The log file holds contacts this program did not write: it has grown
// beyond what this program wrote, or the name leads to another file.
bool ChangedUnder() {
  struct stat st;
  if (!LogFile.changedUnder && LogFile.fd >= 0 && LogFileOps().fstat(LogFile.fd, &st) == 0 &&
      st.st_size > LogFile.expectedSize)
    LogFile.changedUnder = true;
  if (!NamedIsOpenFile()) LogFile.changedUnder = true;
  return LogFile.changedUnder;
}

// The whole-file write (see the head of the file). On failure nothing of
// LogName.bin has changed unless the rename itself went through. A file
// that holds contacts of another program is never replaced: it is kept,
// and the rewrite fails with kLogChangedUnder.
bool SaveList(bool rotate, bool memoZero, int& err) {
  const std::string& bin = LogFile.filePath;
  if (ChangedUnder()) {
    err = kLogChangedUnder;
    return false;
  }
  std::string tmp = bin + ".tmp";
  int t = LogFileOps().open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kCreateMode);
  if (t < 0) {
    err = errno;
    return false;
  }
  // The new file carries the lock from the moment it becomes the log; this
  // descriptor holds it from then on.
  ::flock(t, LOCK_EX | LOCK_NB);
  bool ok = WriteRecords(t, memoZero, err);
  if (ok && LogFileOps().fsync(t) != 0) {
    err = errno;
    ok = false;
  }
  bool linked = false;
  if (ok && rotate) {
    struct stat st;
    std::string bak = ResolveDosName(LogFile.bakPath);
    if (::stat(bin.c_str(), &st) == 0) ok = RotateBak(bin, bak, linked, err);
    LogFile.bakPath = bak;
  }
  if (ok && LogFileOps().rename(tmp.c_str(), bin.c_str()) != 0) {
    err = errno;
    ok = false;
    // The log file stays, and with it its second name: the .bak gets a copy
    // of its own, or appends would change it as well.
    int ignored = 0;
    if (linked) CopyFileAtomically(bin, LogFile.bakPath, ignored);
  }
  if (!ok) {
    LogFileOps().close(t);
    LogFileOps().unlink(tmp.c_str());
    return false;
  }
  KeepOldLock(LogFile.lockFd);
  LogFile.lockFd = t;
  LogFile.unsaved = false;  // the file now holds the list, whatever follows
  LogFile.expectedSize = static_cast<off_t>(Log.count) * static_cast<off_t>(kQsoRecordSize);
  bool synced = SyncDirectory(DirOf(bin), err);
  bool reopened = ReopenLog(err);
  if (!synced || !reopened) LogFile.unsaved = true;
  return synced && reopened;
}

// A failure while opening the log: the message on the screen, and once the
// terminal is back, on standard error with the reason.
[[noreturn]] void DriveError(int err) {
  const char* kDriveError = "ドライブエラーです。もう一度ドライブを確かめてください。";
  ConsoleWrite(Utf8ToSjis(kDriveError));
  RunExitChain();
  std::fprintf(stderr, "%s\n%s: %s\n", kDriveError, EscapeControls(LogFile.binPath).c_str(),
               OpenErrorText(err));
  ExitProgramWithCode(9);
}

// Closes the log and gives back its lock (an earlier OpenLog, the exit).
void CloseLogFile() {
  if (LogFile.fd >= 0) LogFileOps().close(LogFile.fd);
  if (LogFile.lockFd >= 0) ::close(LogFile.lockFd);
  for (int& k : LogFile.oldLocks) {
    if (k >= 0) ::close(k);
    k = -1;
  }
  LogFile.fd = LogFile.lockFd = -1;
}

bool EndsWithIgnoringCase(const std::string& s, std::string_view end) {
  return s.size() >= end.size() &&
         ::strncasecmp(s.c_str() + s.size() - end.size(), end.data(), end.size()) == 0;
}

// When LogFile.binPath is a symbolic link: LogFile.filePath becomes the file
// it points to, and LogFile.bakPath the .bak beside it (the target's name
// with .bak in place of .bin, or with .bak appended).
void FollowLink() {
  std::string target = LinkTarget(LogFile.binPath);
  if (target.empty()) return;
  LogFile.filePath = target;
  bool derived = LogFileNameOf(LogFile.logName) != LogFile.logName;
  if (derived && EndsWithIgnoringCase(target, ".bin")) target.resize(target.size() - 4);
  LogFile.bakPath = ResolveDosName(target + ".bak");
}

// Another program holds the log: nothing of it is touched.
[[noreturn]] void RefuseLogInUse() {
  if (LogFile.fd >= 0) LogFileOps().close(LogFile.fd);
  LogFile.fd = -1;
  LogInUse(LogFile.binPath);
}

// Each part of the path found as DOS would find it, ignoring case.
std::string ResolveDosDir(std::string_view dir) {
  std::string p = DosPathToLinux(dir);
  std::string out;
  std::size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    out = "/";
    i = 1;
  }
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (!part.empty()) {
      // Built in place: g++ 12 misreads `out + part` as overlapping copies.
      std::string candidate = out;
      candidate += part;
      out = ResolveDosName(candidate);
    }
    if (j < p.size()) out += '/';
    i = j + 1;
  }
  return out;
}

}  // namespace

const LogFileBackend PosixLogFiles = {RealOpen, ::close,     ::pread,     ::pwrite,
                                      ::fsync,  ::fdatasync, ::ftruncate, RealRename,
                                      ::unlink, RealFstat,   ::link,      ::flock};

namespace {
const LogFileBackend* fileOps = &PosixLogFiles;
}  // namespace

void UseLogFiles(const LogFileBackend* b) {
  fileOps = b ? b : &PosixLogFiles;
}

const LogFileBackend& LogFileOps() {
  return *fileOps;
}

void ResetPersistence() {
  if (LogFile.fd >= 0) ::close(LogFile.fd);
  ResetLogList(Log);
  if (LogFile.lockFd >= 0) ::close(LogFile.lockFd);
  for (int k : LogFile.oldLocks)
    if (k >= 0) ::close(k);
  LogFile = {"", "",    "", "",   -1, 0, false, 0, true, 1, 0, 0, "", -1, {-1, -1, -1, -1},
             0,  false, 1,  false};
}

std::string LogFileNameOf(std::string_view logName) {
  std::string name(logName);
  if (LastPart(name).find('.') != std::string::npos) return name;
  return name + ".bin";
}

void OpenLog(std::string_view name) {
  static const std::string kExists =
      Utf8ToSjis("このファイルはすでに存在します。データを追加します。");
  static const std::string kNewFile =
      Utf8ToSjis("このファイルは存在しません。新しくファイルをオープンします。");
  // The caller may hand us LogFile.logName itself: copy before replacing it.
  const std::string logName(name);
  CloseLogFile();
  LogFile.logName = logName;
  LogFile.binPath = ResolveDosName(LogFileNameOf(logName));
  LogFile.bakPath = ResolveDosName(std::string(logName) + ".bak");
  LogFile.memPath = ResolveDosName(std::string(logName) + ".mem");
  LogFile.filePath = LogFile.binPath;
  LogFile.syncCounter = 0;
  LogFile.unsaved = false;

  ConsoleGotoXY(2, 8);
  bool told = false;
  for (int tries = 0;; ++tries) {
    LogFile.fd = LogFileOps().open(LogFile.binPath.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (LogFile.fd >= 0) {
      if (!told) ConsoleWrite(kExists);
    } else if (errno == ENOENT) {
      if (!told) ConsoleWrite(kNewFile);
      LogFile.fd = LogFileOps().open(LogFile.binPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                                     kCreateMode);
      int err = 0;
      // Another program created it just now: it is opened as it is.
      if (LogFile.fd < 0 && errno == EEXIST && tries < 3) {
        told = true;
        continue;
      }
      if (LogFile.fd < 0 || !SyncDirectory(DirOf(LogFile.binPath), err))
        DriveError(LogFile.fd < 0 ? errno : err);
    } else {
      DriveError(errno);
    }
    told = true;
    LockResult lock = LockLogFile(LogFile.fd, LogFile.binPath, LogFile.lockFd, LogFileOps().flock);
    if (lock == LockResult::InUse) RefuseLogInUse();
    LogFile.unlockable = lock == LockResult::Unlockable;
    if (lock != LockResult::Replaced) break;
    // A rewrite of the program that held it replaced the file in between:
    // the name now leads to a newer file.
    LogFileOps().close(LogFile.fd);
    LogFile.fd = -1;
    if (tries >= 3) RefuseLogInUse();
  }
  FollowLink();
  // What an interrupted rewrite left behind is never the log.
  LogFileOps().unlink((LogFile.filePath + ".tmp").c_str());
  LogFileOps().unlink((LogFile.bakPath + ".tmp").c_str());
  // A rewrite killed between its renames: appends to the log would change
  // the .bak too. Should the copy fail, the next rotation replaces it.
  int err = 0;
  if (IsSameFile(LogFile.bakPath, LogFile.filePath) &&
      CopyFileAtomically(LogFile.filePath, LogFile.bakPath, err))
    SyncDirectory(DirOf(LogFile.bakPath), err);
  LogFile.fileRecords = RecordsOf(LogFile.fd);
  struct stat st;
  if (LogFileOps().fstat(LogFile.fd, &st) == 0) {
    LogFile.expectedSize = st.st_size;
    LogFile.names = static_cast<long>(st.st_nlink);
  }
  LogFile.changedUnder = false;
  // The line above stays over the screen for 800 ms, or until a key, while
  // start-up goes on.
  if (ConsoleWhereX() > 2)
    PassOverScreen(Console.left + 2, Console.top + 8, Console.left + ConsoleWhereX() - 1,
                   Console.top + 8, 800);
}

StoreResult LoadLog() {
  ResetLogList(Log);
  struct stat st;
  if (LogFile.fd < 0 || LogFileOps().fstat(LogFile.fd, &st) != 0 || st.st_size == 0) return {};
  static const std::string kReading = Utf8ToSjis("データ読み込み中・・・");
  ConsoleWrite(kReading);
  // The nodes of every whole record at once; without memory for them they
  // come one chunk at a time, as far as they can.
  ReserveNodes(Nodes, static_cast<long>(st.st_size / static_cast<off_t>(kQsoRecordSize)));
  // A block, or less for a short log.
  std::size_t bytes = static_cast<std::size_t>(st.st_size) + kQsoRecordSize;
  std::size_t block = kLoadRecords * kQsoRecordSize;
  auto buf = std::make_unique_for_overwrite<uint8_t[]>(bytes < block ? bytes : block);
  std::size_t size = bytes < block ? bytes : block;
  off_t at = 0;
  std::size_t carry = 0;  // bytes of a record cut by the block end
  for (;;) {
    ssize_t n = LogFileOps().pread(LogFile.fd, buf.get() + carry, size - carry, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FatalIoError(IoErrorNumber(errno, false), LogFile.binPath.c_str());
    if (n == 0) break;
    at += n;
    std::size_t have = carry + static_cast<std::size_t>(n);
    std::size_t whole = have - have % kQsoRecordSize;
    for (std::size_t i = 0; i < whole; i += kQsoRecordSize)
      if (!AppendNode(Log, DecodeRecord(buf.get() + i)))
        FatalIoError(203, "out of memory while loading the log");
    carry = have - whole;
    std::memmove(buf.get(), buf.get() + whole, carry);
  }
  LogFile.fileRecords = Log.count;
  LogFile.expectedSize = at;
  // A cut-off last record: the list leaves it out, and the rewrite that
  // follows at once moves the file as it was, tail and all, to LogName.bak.
  return carry != 0 ? WriteLogList(true) : StoreResult{};
}

StoreResult StoreAppended() {
  const QsoNode* node = Log.last;
  if (node == &Log.head) return {};
  int err = 0;
  bool appendAnyway = LogFile.changedUnder;
  if ((!LogFile.unsaved || appendAnyway) && LogFile.fd < 0 && !ReopenLog(err))
    LogFile.unsaved = true;
  // A file that lacks something of the list gets the whole list; but one
  // that holds another program's contacts is never rewritten, so the
  // contact still goes to its end at once (what else it lacks goes beside
  // it at the exit).
  if (LogFile.unsaved && !appendAnyway) return WriteLogList(true);
  // A file renamed over the log: the one still open is no log any more,
  // and what it held of ours is missing from the log now. The new file is
  // another program's: never rewritten, but ours goes to its end from now
  // on, and the first time this is told.
  bool replaced = !NamedIsOpenFile();
  bool news = replaced && !LogFile.changedUnder;  // not told before
  if (replaced) {
    LogFile.changedUnder = true;
    LogFile.unsaved = true;
    if (!ReopenLog(err)) return FileFailure(err);
  }

  uint8_t bytes[kQsoRecordSize];
  EncodeRecord(node->record, bytes);
  // At the file's real end, whatever the count says. A file grown beyond
  // what this program wrote holds another program's contacts (kept: ours
  // goes after them); one cut short lacks some of ours, and gets the whole
  // list.
  struct stat st;
  if (LogFileOps().fstat(LogFile.fd, &st) == 0) {
    if (st.st_size > LogFile.expectedSize) LogFile.changedUnder = true;
    if (st.st_size < LogFile.expectedSize && !LogFile.changedUnder) {
      LogFile.unsaved = true;
      return WriteLogList(true);
    }
    LogFile.fileRecords = static_cast<long>(st.st_size / static_cast<off_t>(kQsoRecordSize));
  }
  off_t at = static_cast<off_t>(LogFile.fileRecords) * static_cast<off_t>(kQsoRecordSize);
  bool ok = WriteAllAt(LogFile.fd, bytes, sizeof bytes, at, err);
  if (ok && LogFileOps().fdatasync(LogFile.fd) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    // Whatever part reached the file is cut off again; the next write
    // rewrites the whole log.
    LogFileOps().ftruncate(LogFile.fd, at);
    LogFile.unsaved = true;
    return FileFailure(err);
  }
  ++LogFile.fileRecords;
  LogFile.expectedSize = at + static_cast<off_t>(kQsoRecordSize);
  if (LogFile.SyncOn && ++LogFile.syncCounter >= LogFile.SyncEvery) {
    LogFile.syncCounter = 0;
    if (!ReopenLog(err)) {
      LogFile.unsaved = true;
      return FileFailure(err);
    }
  }
  if (news) return {kLogChangedUnder};
  return {};
}

StoreResult WriteLogList(bool rotate) {
  int err = 0;
  if (SaveList(rotate, false, err)) return {};
  LogFile.unsaved = true;
  return FileFailure(err);
}

StoreResult RewriteLog() {
  RecomputeScore(Log);
  // Refused over another program's contacts, nothing of this program's is
  // missing from the file that was not missing before.
  bool unsaved = LogFile.unsaved;
  StoreResult s = WriteLogList(true);
  if (s.err == kLogChangedUnder) LogFile.unsaved = unsaved;
  return s;
}

StoreResult StoreRecordAt(long pos, const QsoRecord& r) {
  int err = 0;
  if (!LogFile.unsaved && LogFile.fd < 0 && !ReopenLog(err)) LogFile.unsaved = true;
  // A file that is not the list (a write that failed, a file changed under
  // the program, one renamed over the log) gets the whole list; an in-place
  // write would land on another contact or in a file no name leads to.
  if (LogFile.unsaved || !NamedIsOpenFile() || RecordsOf(LogFile.fd) != Log.count) {
    LogFile.unsaved = true;
    return WriteLogList(false);
  }
  uint8_t bytes[kQsoRecordSize];
  EncodeRecord(r, bytes);
  off_t at = static_cast<off_t>(pos) * static_cast<off_t>(kQsoRecordSize);
  bool ok = WriteAllAt(LogFile.fd, bytes, sizeof bytes, at, err);
  if (ok && LogFileOps().fdatasync(LogFile.fd) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    LogFile.unsaved = true;
    return FileFailure(err);
  }
  return {};
}

namespace {

// True when the log file holds every contact of the list and no change is
// missing from it (every failed write sets unsaved).
bool EverythingOnDisk() {
  struct stat st;
  if (LogFile.unsaved || LogFile.fd < 0 || LogFileOps().fstat(LogFile.fd, &st) != 0) return false;
  off_t mine = static_cast<off_t>(Log.count) * static_cast<off_t>(kQsoRecordSize);
  // Another program's contacts beside ours: every one of ours went to the
  // file's real end, so they are all there while the name still leads to it.
  return st.st_size == mine || (LogFile.changedUnder && st.st_size > mine && NamedIsOpenFile());
}

// The list as a new file beside the log file: its name with -1, -2, ...
// before the extension, the first that no file has in any case, and its
// memo file's name free as well. The file is created exclusively, so
// nothing is ever written over; one left half written by a failure is
// removed again. The memo file goes along as a copy, so that a start under
// the new name finds the memos (the copy is a convenience: the memos stay
// in LogName.mem whatever becomes of it).
bool SaveListAside(std::string& name, int& err) {
  bool derived = LogFileNameOf(LogFile.logName) != LogFile.logName;
  const std::string& log = LogFile.filePath;
  std::size_t slash = log.rfind('/');
  std::string dir = slash == std::string::npos ? "" : log.substr(0, slash + 1);
  std::string last = log.substr(dir.size());
  std::size_t dot = last.rfind('.');
  if (dot == 0) dot = std::string::npos;  // a name that is all extension
  std::string stem = last.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : last.substr(dot);
  constexpr int kAsideNames = 999;
  for (int n = 1; n <= kAsideNames; ++n) {
    std::string candidate = dir + stem + "-" + std::to_string(n) + ext;
    std::string memo = candidate;
    if (derived && EndsWithIgnoringCase(memo, ".bin")) memo.resize(memo.size() - 4);
    memo += ".mem";
    if (DosNameExists(candidate) || DosNameExists(memo)) continue;
    int fd =
        LogFileOps().open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      err = errno;
      return false;
    }
    bool ok = WriteRecords(fd, false, err);
    ok = SyncClose(fd, err) && ok;
    ok = ok && SyncDirectory(DirOf(log), err);
    if (!ok) {
      LogFileOps().unlink(candidate.c_str());
      return false;
    }
    int ignored = 0;
    if (CopyFileAtomically(LogFile.memPath, memo, ignored)) SyncDirectory(DirOf(log), ignored);
    name = candidate;
    return true;
  }
  err = EEXIST;
  return false;
}

}  // namespace

ExitResult ExitProgram() {
  bool onDisk = EverythingOnDisk();
  ExitResult r{RewriteLog(), true, {}};
  if (!r.store && !onDisk) {
    // Another program's file is never replaced; this program's log goes
    // beside it, or the program stays.
    int err = 0;
    if (r.store.err != kLogChangedUnder || !SaveListAside(r.ownCopy, err)) {
      r.closed = false;
      return r;
    }
  }
  CloseLogFile();
  return r;
}

StoreResult StoreLogWithoutMemos() {
  int err = 0;
  if (SaveList(true, true, err)) return {};
  LogFile.unsaved = true;
  return FileFailure(err);
}

StoreResult EmptyMemoFile() {
  int err = 0;
  int m = LogFileOps().open(LogFile.memPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                            kCreateMode);
  if (m < 0 || !SyncClose(m, err)) return FileFailure(m < 0 ? errno : err);
  LogFile.memoRecords = 0;
  return {};
}

StoreResult AutoBackup() {
  if (Settings.BackupDir.Empty()) return {};
  std::string dir = ResolveDosDir(Settings.BackupDir.View());
  std::string base = LastPart(LogFile.logName);
  std::string bin = ResolveDosName(dir + base + ".bin");
  std::string mem = ResolveDosName(dir + base + ".mem");
  // A backup directory that is the log's own holds the log itself: a copy
  // renamed over it would leave the open descriptor on the replaced file.
  if (IsSameFile(bin, LogFile.binPath)) return {};
  std::string tmp = bin + ".tmp";
  int err = 0;
  int t = LogFileOps().open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kCreateMode);
  if (t < 0) return FileFailure(errno);
  bool ok = WriteRecords(t, false, err);
  ok = SyncClose(t, err) && ok;
  if (ok && LogFileOps().rename(tmp.c_str(), bin.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) LogFileOps().unlink(tmp.c_str());
  if (!IsSameFile(mem, LogFile.memPath)) ok = ok && CopyFileAtomically(LogFile.memPath, mem, err);
  ok = ok && SyncDirectory(DirOf(bin), err);
  if (!ok) return FileFailure(err);
  return {};
}

bool ReadLogRecord(long pos, QsoRecord& r) {
  if (LogFile.fd < 0 || pos < 0) return false;
  uint8_t bytes[kQsoRecordSize];
  off_t at = static_cast<off_t>(pos) * static_cast<off_t>(kQsoRecordSize);
  if (LogFileOps().pread(LogFile.fd, bytes, sizeof bytes, at) != static_cast<ssize_t>(sizeof bytes))
    return false;
  r = DecodeRecord(bytes);
  return true;
}

StoreResult FileFailure(int err) {
  LogFile.lastError = IoErrorNumber(err, true);
  return {err != 0 ? err : EIO};
}

void NoteMemoRecords(long n) {
  LogFile.memoRecords = n;
}
