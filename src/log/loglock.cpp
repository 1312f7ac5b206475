// The open log's lock and where its name leads. The lock is flock(2) on a
// descriptor of its own (a dup of the one OpenLog opened), so that closing
// and reopening LogFile.fd never drops it; the kernel drops it with the
// process. persist.cpp moves it to the new file of every rewrite.
#include "log/loglock.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "log/persist.h"
#include "platform/exitchain.h"
#include "platform/files.h"

namespace {

bool EndsWithIgnoringCase(const std::string& s, std::string_view end) {
  return s.size() >= end.size() &&
         ::strncasecmp(s.c_str() + s.size() - end.size(), end.data(), end.size()) == 0;
}

}  // namespace

void CloseLogFile() {
  if (LogFile.fd >= 0) LogFileOps().close(LogFile.fd);
  if (LogFile.lockFd >= 0) ::close(LogFile.lockFd);
  LogFile.fd = LogFile.lockFd = -1;
}

LockResult LockOpenLog() {
  int fd = ::dup(LogFile.fd);
  if (fd < 0) return LockResult::Locked;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? LockResult::InUse : LockResult::Locked;
  }
  // Locked, but maybe a file its holder has just replaced by a rewrite.
  struct stat mine, named;
  if (::fstat(fd, &mine) == 0 && ::stat(LogFile.binPath.c_str(), &named) == 0 &&
      (mine.st_dev != named.st_dev || mine.st_ino != named.st_ino)) {
    ::close(fd);
    return LockResult::Replaced;
  }
  LogFile.lockFd = fd;
  return LockResult::Locked;
}

[[noreturn]] void LogInUse() {
  if (LogFile.fd >= 0) LogFileOps().close(LogFile.fd);
  LogFile.fd = -1;
  RunExitChain();
  std::fprintf(stderr, "tavo: %s is in use by another program; it is left as it is\n",
               EscapeControls(LogFile.binPath).c_str());
  ExitProgramWithCode(kLogInUseExitCode);
}

void FollowLink() {
  struct stat st;
  if (::lstat(LogFile.binPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return;
  char* real = ::realpath(LogFile.binPath.c_str(), nullptr);
  if (!real) return;
  LogFile.filePath = real;
  std::free(real);
  std::string stem = LogFile.filePath;
  bool derived = LogFileNameOf(LogFile.logName) != LogFile.logName;
  if (derived && EndsWithIgnoringCase(stem, ".bin")) stem.resize(stem.size() - 4);
  LogFile.bakPath = ResolveDosName(stem + ".bak");
}
