// The side file follows the log file's own rules: an append is written at
// its place and synced; a whole rewrite goes to a temporary file that is
// synced and renamed over it. Entries are checked against their contact
// when read, so a side file out of step with its log costs frequencies,
// never gives a wrong one.
#include "rig/freqlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "record/freqfile.h"
#include "rig/rig.h"

namespace {

struct BakSeen {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  off_t size = 0;
  bool operator==(const BakSeen& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && size == o.size;
  }
};

struct FreqLogState {
  std::string path, bakPath, logBak;
  int fd = -1;
  std::vector<uint64_t> hz;  // by contact position
  BakSeen bak;
} F;

BakSeen LookAtBak() {
  BakSeen s;
  struct stat st;
  if (!F.logBak.empty() && ::stat(F.logBak.c_str(), &st) == 0) {
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mtime = st.st_mtim;
    s.size = st.st_size;
  }
  return s;
}

int WriteAll(int fd, const uint8_t* p, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : EIO;
    p += w;
    n -= std::size_t(w);
    at += w;
  }
  return 0;
}

// path written whole from entries (temporary file, sync, rename).
int WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = WriteAll(fd, bytes.data(), bytes.size(), 0);
  if (!err && ::fdatasync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) ::unlink(tmp.c_str());
  return err;
}

int ReadAll(int fd, std::vector<uint8_t>& bytes) {
  bytes.clear();
  uint8_t buf[1 << 16];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    bytes.insert(bytes.end(), buf, buf + n);
    at += n;
  }
}

void Resize(const LogList& list) {
  F.hz.resize(std::size_t(list.count > 0 ? list.count : 0), 0);
}

}  // namespace

bool OpenFreqLog(const std::string& logFile, const std::string& bakFile, const LogList& list,
                 int& err) {
  CloseFreqLog();
  err = 0;
  F.path = FreqFileNameOf(logFile);
  F.bakPath = FreqBakNameOf(F.path);
  F.logBak = bakFile;
  ::unlink((F.path + ".tmp").c_str());  // left by a crash during a rewrite
  F.fd = ::open(F.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  F.bak = LookAtBak();
  Resize(list);
  if (F.fd < 0) {
    err = errno;
    return false;
  }
  struct stat st;
  if (::fstat(F.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = ::fstat(F.fd, &st) != 0 ? errno : EINVAL;
    ::close(F.fd);
    F.fd = -1;
    return false;
  }
  std::vector<uint8_t> bytes;
  if ((err = ReadAll(F.fd, bytes)) != 0) return false;
  long k = 0;
  for (const QsoNode* n = list.head.next; n; n = n->next, ++k) {
    const std::size_t at = std::size_t(k) * kFreqEntrySize;
    if (at + kFreqEntrySize > bytes.size()) break;
    F.hz[std::size_t(k)] = FreqEntryFor(bytes.data() + at, n->record);
  }
  // A side file out of step (a cut entry at its end, entries of other
  // contacts) is written again to match the log.
  if (bytes.size() != std::size_t(list.count) * kFreqEntrySize) err = RewriteFreqLog(list);
  return err == 0;
}

void CloseFreqLog() {
  if (F.fd >= 0) ::close(F.fd);
  F = FreqLogState{};
}

bool FreqLogOpen() {
  return F.fd >= 0;
}

uint64_t FreqOfContact(long pos) {
  return pos >= 0 && std::size_t(pos) < F.hz.size() ? F.hz[std::size_t(pos)] : 0;
}

uint64_t FreqForNewContact(int band) {
  const RigReading r = RigNow();
  if (r.status != RigStatus::Online || RigBandOf(r.hz) != band) return 0;
  return r.hz;
}

int FreqLogged(long pos, const QsoRecord& r, uint64_t hz) {
  if (pos < 0) return 0;
  if (F.hz.size() <= std::size_t(pos)) F.hz.resize(std::size_t(pos) + 1, 0);
  F.hz[std::size_t(pos)] = hz;
  if (F.fd < 0) return 0;
  uint8_t e[kFreqEntrySize];
  EncodeFreqEntry(r, hz, e);
  int err = WriteAll(F.fd, e, sizeof e, off_t(pos) * off_t(kFreqEntrySize));
  if (!err && ::fdatasync(F.fd) != 0) err = errno;
  return err;
}

int FreqEdited(long pos, const QsoRecord& before, const QsoRecord& r, const LogList& list) {
  if (pos < 0 || std::size_t(pos) >= F.hz.size()) return RewriteFreqLog(list);
  // Another band is another frequency: the band edge stands for it.
  if (r.band != before.band) F.hz[std::size_t(pos)] = 0;
  if (F.fd < 0) return 0;
  uint8_t e[kFreqEntrySize];
  EncodeFreqEntry(r, F.hz[std::size_t(pos)], e);
  int err = WriteAll(F.fd, e, sizeof e, off_t(pos) * off_t(kFreqEntrySize));
  if (!err && ::fdatasync(F.fd) != 0) err = errno;
  return err;
}

int FreqInserted(long pos, const LogList& list) {
  if (pos >= 0 && std::size_t(pos) <= F.hz.size())
    F.hz.insert(F.hz.begin() + pos, 0);  // a contact typed afterwards: no reading
  return RewriteFreqLog(list);
}

int FreqDeleted(long pos, const LogList& list) {
  if (pos >= 0 && std::size_t(pos) < F.hz.size()) F.hz.erase(F.hz.begin() + pos);
  return RewriteFreqLog(list);
}

int FreqRun(long pos, const LogList& list) {
  // The run's band may no longer hold a contact's frequency.
  long k = 0;
  for (const QsoNode* n = list.head.next; n; n = n->next, ++k)
    if (k >= pos && std::size_t(k) < F.hz.size() &&
        RigBandOf(F.hz[std::size_t(k)]) != n->record.band)
      F.hz[std::size_t(k)] = 0;
  return RewriteFreqLog(list);
}

int RewriteFreqLog(const LogList& list) {
  Resize(list);
  if (F.path.empty()) return 0;
  // The log's .bak was made anew (a rewrite with rotation, a backup): the
  // side file as it stands belongs to it.
  const BakSeen now = LookAtBak();
  if (!(now == F.bak)) {
    std::vector<uint8_t> old;
    if (F.fd >= 0 && ReadAll(F.fd, old) == 0) {
      if (int err = WriteWhole(F.bakPath, old)) return err;
    }
    F.bak = now;
  }
  std::vector<uint8_t> bytes(std::size_t(list.count) * kFreqEntrySize);
  long k = 0;
  for (const QsoNode* n = list.head.next; n; n = n->next, ++k)
    EncodeFreqEntry(n->record, F.hz[std::size_t(k)],
                    bytes.data() + std::size_t(k) * kFreqEntrySize);
  if (int err = WriteWhole(F.path, bytes)) return err;
  // The open descriptor follows the new file.
  if (F.fd >= 0) ::close(F.fd);
  F.fd = ::open(F.path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  return F.fd < 0 ? errno : 0;
}
