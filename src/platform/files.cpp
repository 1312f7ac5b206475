// DOS-era names on Linux: backslashes as separators, case-insensitive lookup
// of existing files, errno to classic I/O error numbers, and names escaped
// for notices.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/sjis.h"

std::string DosPathToLinux(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// Only the last component is matched ignoring case; the directories before it must exist as
// spelled, since opendir gets them unchanged.
std::string ResolveDosName(std::string_view path) {
  std::string p = DosPathToLinux(path);
  struct stat st;
  // An exact match wins before any scan, so a twin differing only in case does not matter here.
  if (p.empty() || ::stat(p.c_str(), &st) == 0) return p;
  std::size_t slash = p.rfind('/');
  // For "/LOG.TXT" the slash is at 0 and the part before it would be empty, so the root is named
  // outright.
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  if (base.empty()) return p;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return p;
  std::string found;
  int matches = 0;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, base.c_str()) == 0) {
      found = e->d_name;
      ++matches;
    }
  }
  ::closedir(d);
  // Two names that differ only in case: the caller's own spelling decides,
  // and since it does not exist, none is taken.
  if (matches != 1) return p;
  return slash == std::string::npos ? found : p.substr(0, slash + 1) + found;
}

bool DosNameExists(std::string_view path) {
  struct stat st;
  return ::stat(ResolveDosName(path).c_str(), &st) == 0;
}

int IoErrorNumber(int err, bool forWrite) {
  switch (err) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case EROFS:
      return 150;
    default:
      // EIO, for example, gives 101 when writing and 100 when reading.
      return forWrite ? 101 : 100;
  }
}

bool FileExists(std::string_view name) {
  std::string path = ResolveDosName(name);
  int fd = OpenNamedFile(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int OpenNamedFile(const char* path, int flags, mode_t mode) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for its other end; O_NOCTTY keeps a terminal
  // device from becoming the controlling terminal before the type check below refuses it.
  int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // close may change errno, so the value from fstat is kept across it.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  const bool wantDir = (flags & O_DIRECTORY) != 0;
  if (wantDir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : (wantDir ? ENOTDIR : EINVAL);
    return -1;
  }
  // The flag was added for the open alone; a caller that passed O_NONBLOCK itself keeps it.
  if (!(flags & O_NONBLOCK)) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  return fd;
}

bool SameFile(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  // Equal names match without stat, so a file not yet created is still the same as itself.
  if (a == b) return true;
  struct stat sa, sb;
  if (::stat(std::string(a).c_str(), &sa) != 0 || ::stat(std::string(b).c_str(), &sb) != 0)
    return false;
  // Device nodes in different places have their own inodes but share st_rdev; the mode is compared
  // too because character and block devices number separately.
  const bool devices = (S_ISCHR(sa.st_mode) || S_ISBLK(sa.st_mode)) && sa.st_mode == sb.st_mode;
  if (devices && sa.st_rdev == sb.st_rdev) return true;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

const char* OpenErrorText(int err) {
  return err == EINVAL ? "not a regular file" : std::strerror(err);
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[8];
  for (std::size_t i = 0; i < text.size();) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    uint32_t cp = 0;
    int n = DecodeUtf8(text, i, cp);
    bool lone = n <= 1 && b >= 0x80;  // not part of a UTF-8 character
    // At least one byte is taken, so the loop moves on past malformed input.
    if (n <= 0) n = 1;
    if (b < 0x20 || b == 0x7F || (lone && b <= 0x9F)) {
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    } else if (!lone && cp >= 0x80 && cp <= 0x9F) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.substr(i, static_cast<std::size_t>(n)));
    }
    i += static_cast<std::size_t>(n);
  }
  return out;
}
