// Following a log on disk. The folder is watched rather than the file: the
// logger's rewrites rename a new file over the old name, and a watch on the
// file would stay with the old one.
#include "board/logfile.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "log/rules.h"
#include "record/logstream.h"

namespace {

// For "/log.bin" this gives "/", and for a bare "log.bin" it gives ".", so the result can always
// be passed to inotify as a folder.
std::string DirOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Clock() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

// The number goes into the text too: 1 gives "1 contact", 0 gives "0 contacts".
std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The whole file, and what it is; errno or 0.
int ReadWhole(const std::string& path, std::vector<uint8_t>& bytes, struct stat& st) {
  bytes.clear();
  // O_NONBLOCK keeps the open from hanging when the path names a FIFO without a writer; such a
  // file is then turned down as not regular.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    return err;
  }
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  int err = 0;
  for (;;) {
    // The buffer grows whenever it is full, so the end is found by a read of 0 bytes and not by
    // the size from fstat. A 1000-byte file fills the buffer, which grows to 66536, the next read
    // gives 0, and the final resize trims it back to 1000.
    if (got == bytes.size()) bytes.resize(got + 65536);
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  ::close(fd);
  return err;
}

}  // namespace

// binName_ and memName_ are taken from the stored paths, since the parameters have been moved from
// by then; this relies on the paths being declared before the names in the class.
LogFollower::LogFollower(BoardModel& model, std::string position, std::string binPath,
                         std::string memPath)
    : model_(model),
      position_(std::move(position)),
      binPath_(std::move(binPath)),
      memPath_(std::move(memPath)),
      binName_(BaseOf(binPath_)),
      memName_(BaseOf(memPath_)) {
  // The lookup holds its own copy of the path, so it does not refer back to this object.
  const std::string mem = memPath_;
  model_.SetMemoLookup(position_, [mem](uint16_t no) { return ReadMemoText(mem, no); });
}

LogFollower::~LogFollower() {
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
}

// The watches are set before the first Refresh, so a write that comes during that read still
// leaves an event. CheckOnline comes last because it needs the device and inode Refresh stores.
bool LogFollower::Start(std::string& error) {
  inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0) {
    error = std::string("cannot watch files: ") + std::strerror(errno);
    return false;
  }
  const uint32_t mask = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                        IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
  std::string dir = DirOf(binPath_);
  if (::inotify_add_watch(inotifyFd_, dir.c_str(), mask) < 0) {
    error = "cannot watch " + dir + ": " + std::strerror(errno);
    return false;
  }
  // A log name that is a symbolic link is rewritten where it points.
  char target[4096];
  ssize_t n = ::readlink(binPath_.c_str(), target, sizeof target - 1);
  if (n > 0) {
    target[n] = '\0';
    std::string t = target;
    // A relative link target counts from the folder of the link, not from the working folder.
    if (t[0] != '/') t = dir + "/" + t;
    targetName_ = BaseOf(t);
    ::inotify_add_watch(inotifyFd_, DirOf(t).c_str(), mask);
  }
  Refresh();
  CheckOnline();
  return true;
}

// Empties the queue until the non-blocking read has nothing left, and tells whether any event may
// concern the log, the memo file or the link's target.
bool LogFollower::DrainEvents() {
  bool ours = false;
  alignas(inotify_event) char buf[8192];
  for (;;) {
    ssize_t n = ::read(inotifyFd_, buf, sizeof buf);
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      std::string name = e->len ? std::string(e->name) : std::string();
      // An event without a name is about a watched folder itself. After a queue overflow events
      // are lost, so it counts as ours too.
      if (name.empty() || name == binName_ || name == memName_ || name == targetName_ ||
          (e->mask & IN_Q_OVERFLOW))
        ours = true;
      // Events vary in length: the name's bytes, padding included, follow the fixed part.
      p += sizeof(inotify_event) + e->len;
    }
  }
  return ours;
}

// Holds one notice at a time; a new one replaces the last, and Status shows it until then.
void LogFollower::Tell(std::string notice) {
  event_ = Clock() + " " + std::move(notice);
}

std::string LogFollower::Status() const {
  std::string s;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!s.empty()) s += "; ";
    s += part;
  };
  if (!exists_) {
    add(binName_ + (readError_ == ENOENT
                        ? " is not there"
                        : " cannot be read: " + std::string(std::strerror(readError_))));
  } else if (readError_) {
    add(binName_ + " cannot be read: " + std::strerror(readError_));
  }
  if (partial_)
    add("the last record is cut off (" + Plural(static_cast<long>(partial_), "byte", "bytes") +
        "), left out until it is whole");
  if (damaged_)
    add(Plural(damaged_, "record is", "records are") +
        " damaged (a band, mode or exchange no logger writes): shown, scored as nothing");
  add(event_);
  return s;
}

// Compares the file with the bytes held from the last read and gives the model just the new
// records, or the whole log when earlier bytes differ or are gone. The source line is set on every
// call; the result tells whether anything changed.
bool LogFollower::Refresh() {
  std::vector<uint8_t> bytes;
  struct stat st {};
  int err = ReadWhole(binPath_, bytes, st);
  const long before = Contacts();
  bool changed = false;
  if (err) {
    // Gone, or no longer a file we can read: nothing of it is shown.
    if (exists_ || !held_.empty()) {
      Tell(binName_ + " went away with " + Plural(before, "contact", "contacts") +
           "; waiting for it");
      // With nothing held, a file that comes back is loaded through the append branch below.
      held_.clear();
      model_.ReplaceContacts(position_, {});
      changed = true;
    }
    exists_ = false;
    readError_ = err;
    partial_ = 0;
    damaged_ = 0;
  } else {
    // Rounds down to whole records: with R bytes a record, a file of 3R+5 bytes gives 3R.
    const std::size_t whole = bytes.size() / kQsoRecordSize * kQsoRecordSize;
    const bool sameFile = exists_ && st.st_dev == dev_ && st.st_ino == ino_;
    // The size test must come first, as it keeps memcmp within the bytes read.
    const bool grew =
        whole >= held_.size() && std::memcmp(bytes.data(), held_.data(), held_.size()) == 0;
    if (!exists_ && before == 0 && whole > 0 && !event_.empty()) Tell(binName_ + " is back");
    if (grew && whole == held_.size()) {
      // Nothing new in the whole records.
    } else if (grew) {
      // With 3 records held and 5 in the file, just the last 2 are decoded.
      std::vector<QsoRecord> added =
          DecodeRecords(bytes.data() + held_.size(), (whole - held_.size()) / kQsoRecordSize);
      for (const QsoRecord& r : added) damaged_ += !IsScorable(r);
      model_.AppendContacts(position_, added);
      changed = true;
    } else {
      std::vector<QsoRecord> all = DecodeRecords(bytes.data(), whole / kQsoRecordSize);
      const long after = static_cast<long>(all.size());
      const bool prefix =
          whole < held_.size() && std::memcmp(bytes.data(), held_.data(), whole) == 0;
      // The same inode means the file was truncated in place, another one that a new file took its
      // name. A rewrite that is no prefix of the held bytes is reloaded without a notice.
      if (prefix && sameFile)
        Tell(binName_ + " was cut short from " + Plural(before, "contact", "contacts") + " to " +
             std::to_string(after));
      else if (prefix)
        Tell(binName_ + " was replaced by a shorter log: " + Plural(after, "contact", "contacts") +
             " (" + std::to_string(before) + " before)");
      damaged_ = 0;
      for (const QsoRecord& r : all) damaged_ += !IsScorable(r);
      model_.ReplaceContacts(position_, std::move(all));
      changed = true;
    }
    // The cut-off tail is not held, so its record is decoded as new once it is complete.
    bytes.resize(whole);
    const std::size_t partial = static_cast<std::size_t>(st.st_size) - whole;
    // Must come before exists_ is set below: a file that has just appeared is a change even when
    // empty.
    changed = changed || partial != partial_ || !exists_;
    held_ = std::move(bytes);
    exists_ = true;
    readError_ = 0;
    partial_ = partial;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  model_.SetSource("following " + binName_ + ": " + Plural(Contacts(), "contact", "contacts"),
                   Status());
  return changed;
}

// Returns true, and tells the model, only when the state differs from the last one; a log that is
// not there counts as not locked.
bool LogFollower::CheckOnline() {
  int online = exists_ ? FileLockedByAnyone(dev_, ino_) : 0;
  if (online == online_) return false;
  online_ = online;
  model_.SetOnline(position_, online);
  return true;
}

std::string ReadMemoText(const std::string& memPath, uint16_t memoNo) {
  if (memoNo == 0) return {};
  int fd = ::open(memPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  MemoRecord m;
  std::string text;
  // Memo numbers start at 1 and record indexes at 0, so memo 3 is read at index 2. Number 0, a
  // number past the end or a failed read gives empty text.
  if (MemoCountOf(fd) >= memoNo && ReadMemoAt(fd, memoNo - 1, m) == 0) text = m.Str();
  ::close(fd);
  return text;
}

// Returns 1 when a lock on the file is listed, 0 when none is, -1 when the lock table cannot be
// opened.
int FileLockedByAnyone(uint64_t dev, uint64_t ino) {
  std::ifstream in("/proc/locks");
  if (!in) return -1;
  std::string line;
  while (std::getline(in, line)) {
    // "1: FLOCK  ADVISORY  WRITE 2345 fe:00:10954210 0 EOF"; a waiter's line
    // has "->" after the number.
    std::istringstream words(line);
    std::string id, kind, mode, rw, pid, where;
    words >> id >> kind;
    if (kind == "->") words >> kind;
    words >> mode >> rw >> pid >> where;
    unsigned maj = 0, min = 0;
    unsigned long long inode = 0;
    // Device numbers are in hex and the inode in decimal: fe:00:10954210 is major 254, minor 0,
    // inode 10954210. Inodes are unique only within a device, so both must match.
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &maj, &min, &inode) != 3) continue;
    if (inode == ino && makedev(maj, min) == dev) return 1;
  }
  return 0;
}
