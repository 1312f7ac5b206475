// Replica images and their files.
#include "share/replica.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr char kMagic[] = "TAVOREP1";
constexpr std::size_t kMagicSize = 8;
constexpr char kStateName[] = "state";
constexpr char kImageSuffix[] = ".rep";

void Put64(std::string& s, uint64_t v) {
  for (int k = 0; k < 8; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
}
uint64_t Get64(const std::string& s, std::size_t at) {
  uint64_t v = 0;
  for (int k = 0; k < 8; ++k)
    v |= static_cast<uint64_t>(static_cast<uint8_t>(s[at + k])) << (8 * k);
  return v;
}

std::string ImagePath(const std::string& dir, const std::string& name) {
  return dir + "/" + name + kImageSuffix;
}

bool SyncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

std::string DirOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool LoadImage(const std::string& path, const std::string& name, PositionImage& image) {
  std::string data;
  if (!ReadWholeFile(path, data)) return false;
  if (data.size() < kMagicSize + 24 || data.compare(0, kMagicSize, kMagic) != 0) return false;
  uint64_t applied = Get64(data, kMagicSize);
  uint64_t nbin = Get64(data, kMagicSize + 8), nmem = Get64(data, kMagicSize + 16);
  std::size_t head = kMagicSize + 24;
  if (nbin > (1ull << 26) || nmem > (1ull << 26) ||
      data.size() != head + nbin * kQsoRecordSize + nmem * kMemoRecordSize)
    return false;
  image.name = name;
  image.applied = applied;
  auto p = reinterpret_cast<const uint8_t*>(data.data()) + head;
  image.bin.assign(p, p + nbin * kQsoRecordSize);
  p += nbin * kQsoRecordSize;
  image.mem.assign(p, p + nmem * kMemoRecordSize);
  image.dirty = false;
  return true;
}

}  // namespace

bool ApplyRun(std::vector<uint8_t>& file, std::size_t recSize, const FileRun& run,
              std::string& why) {
  if (!run.present) return true;
  uint64_t have = file.size() / recSize;
  uint64_t n = run.bytes.size() / recSize;
  if (run.at > have) {
    why = "record beyond the end of the log";
    return false;
  }
  uint64_t reach = run.at + n > have ? run.at + n : have;
  if (run.length > reach) {
    why = "log longer than its records";
    return false;
  }
  if (run.at + n > have) file.resize((run.at + n) * recSize);
  if (!run.bytes.empty())
    std::memcpy(file.data() + run.at * recSize, run.bytes.data(), run.bytes.size());
  file.resize(run.length * recSize);
  return true;
}

bool ApplyEvent(PositionImage& image, const ShareEvent& e, std::string& why) {
  if (e.seq != image.applied + 1) {
    why = "out of sequence";
    return false;
  }
  // Both runs are checked before either is applied.
  std::vector<uint8_t> bin = image.bin, mem = image.mem;
  if (!ApplyRun(bin, kQsoRecordSize, e.bin, why) || !ApplyRun(mem, kMemoRecordSize, e.mem, why))
    return false;
  image.bin.swap(bin);
  image.mem.swap(mem);
  image.applied = e.seq;
  image.dirty = true;
  ++image.edits;
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& data) {
  data.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, std::string& err) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    err = tmp + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = tmp + ": " + std::strerror(n < 0 ? errno : ENOSPC);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fdatasync(fd) != 0) {
    err = tmp + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  if (!SyncDir(DirOf(path))) {
    err = DirOf(path) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool SaveImage(const ReplicaStore& store, PositionImage& image, std::string& err) {
  std::string data(kMagic, kMagicSize);
  Put64(data, image.applied);
  Put64(data, image.bin.size() / kQsoRecordSize);
  Put64(data, image.mem.size() / kMemoRecordSize);
  data.append(reinterpret_cast<const char*>(image.bin.data()), image.bin.size());
  data.append(reinterpret_cast<const char*>(image.mem.data()), image.mem.size());
  if (!WriteFileAtomic(ImagePath(store.dir, image.name), data, err)) return false;
  image.dirty = false;
  return true;
}

bool OpenReplicaStore(ReplicaStore& store, const std::string& dir, std::string& err) {
  store.dir = dir;
  store.positions.clear();
  store.streamReached = 0;
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    err = dir + ": " + std::strerror(errno);
    return false;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    err = dir + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  std::vector<std::string> names;
  while (dirent* ent = ::readdir(d)) {
    std::string f = ent->d_name;
    std::size_t sl = std::strlen(kImageSuffix);
    if (f.size() > sl && f.compare(f.size() - sl, sl, kImageSuffix) == 0)
      names.push_back(f);
    else if (f.size() > 4 && f.compare(f.size() - 4, 4, ".tmp") == 0)
      ::unlink((dir + "/" + f).c_str());
  }
  ::closedir(d);
  for (const std::string& f : names) {
    std::string name = f.substr(0, f.size() - std::strlen(kImageSuffix));
    PositionImage image;
    if (!IsPositionName(name) || !LoadImage(dir + "/" + f, name, image)) {
      ::rename((dir + "/" + f).c_str(), (dir + "/" + f + ".bad").c_str());
      err += (err.empty() ? "" : "; ") + f + " is damaged, set aside";
      ok = false;
      // The stream is read again from its start for this position.
      store.streamReached = 0;
      continue;
    }
    store.positions[name] = std::move(image);
  }
  std::string state;
  if (ok && ReadWholeFile(dir + "/" + kStateName, state)) {
    uint64_t v = 0;
    bool digits = !state.empty();
    for (char c : state) {
      if (c == '\n') break;
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (digits) store.streamReached = v;
  }
  return ok;
}

bool SaveReplicaStore(ReplicaStore& store, std::string& err) {
  bool any = false;
  for (auto& [name, image] : store.positions) {
    if (!image.dirty) continue;
    if (!SaveImage(store, image, err)) return false;
    any = true;
  }
  (void)any;
  return WriteFileAtomic(store.dir + "/" + kStateName, std::to_string(store.streamReached) + "\n",
                         err);
}
