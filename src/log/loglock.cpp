// The open log's lock and where its name leads. The lock is flock(2) on a
// descriptor of its own (a dup of the one the log opened), so that closing
// and reopening the log's descriptor never drops it; the kernel drops it
// with the process. persist.cpp moves it to the new file of every rewrite.
#include "log/loglock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/exitchain.h"
#include "platform/files.h"

LockResult LockLogFile(int fd, const std::string& path, int& lockFd, int (*lock)(int, int)) {
  lockFd = -1;
  int dup = ::dup(fd);
  if (dup < 0) return LockResult::Unlockable;
  ::fcntl(dup, F_SETFD, FD_CLOEXEC);
  if (lock(dup, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(dup);
    return err == EWOULDBLOCK ? LockResult::InUse : LockResult::Unlockable;
  }
  // Locked, but maybe a file its holder has just replaced by a rewrite.
  struct stat mine, named;
  if (::fstat(dup, &mine) == 0 && ::stat(path.c_str(), &named) == 0 &&
      (mine.st_dev != named.st_dev || mine.st_ino != named.st_ino)) {
    ::close(dup);
    return LockResult::Replaced;
  }
  lockFd = dup;
  return LockResult::Locked;
}

[[noreturn]] void LogInUse(const std::string& path) {
  RunExitChain();
  std::fprintf(stderr, "tavo: %s is in use by another program; it is left as it is\n",
               EscapeControls(path).c_str());
  ExitProgramWithCode(kLogInUseExitCode);
}

std::string LinkTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "";
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return "";
  std::string target = real;
  std::free(real);
  return target;
}
