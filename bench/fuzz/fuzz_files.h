// Files for the fuzz targets that read what they wrote: one private
// temporary directory per target, emptied between inputs with the C library
// and removed when the target ends; writing an input whole, reading a file
// back; the log's file operations without syncs (a target checks bytes, not
// durability), so that a target runs thousands of inputs a second.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/persist.h"

namespace fuzzfiles {

inline std::string& Root() {
  static std::string root;
  return root;
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW* ftw) {
  if (ftw->level > 0) ::remove(path);
  return 0;
}

inline int RemoveFile(const char* path, const struct stat*, int type, struct FTW*) {
  if (type != FTW_DP && type != FTW_D) ::unlink(path);
  return 0;
}

inline void RemoveRoot() {
  if (Root().empty()) return;
  ::nftw(Root().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  ::rmdir(Root().c_str());
}

}  // namespace fuzzfiles

// A new directory tavo_<name>_XXXXXX in memory (/dev/shm) where there is
// one, else in /tmp, removed with all it holds when the target ends. A
// target that cannot have one stops.
inline std::string FuzzTempDir(const char* name) {
  struct stat st;
  const char* in = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(in) + "/tavo_" + name + "_XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("fuzz: mkdtemp");
    std::abort();
  }
  fuzzfiles::Root() = tmpl;
  std::atexit(fuzzfiles::RemoveRoot);
  return tmpl;
}

// Removes every file inside dir and its subdirectories (the directories
// stay, to be used again).
inline void EmptyDir(const std::string& dir) {
  ::nftw(dir.c_str(), fuzzfiles::RemoveFile, 16, FTW_DEPTH | FTW_PHYS);
}

// The log's file operations as they are, but syncs succeed at once.
inline void UseUnsyncedFileOps() {
  static LogFileBackend unsynced;
  unsynced = PosixLogFiles;
  unsynced.fsync = [](int) { return 0; };
  unsynced.fdatasync = [](int) { return 0; };
  UseLogFiles(&unsynced);
}

// Writes data to path whole; a target that cannot set up its input stops.
inline void PutFile(const std::string& path, const uint8_t* data, std::size_t n) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0 && ::write(fd, data, n) == ssize_t(n) && ::close(fd) == 0) return;
  std::fprintf(stderr, "fuzz: writing the input to %s failed\n", path.c_str());
  std::abort();
}

// The bytes of path, empty when it cannot be read.
inline std::string GetFile(const std::string& path) {
  std::string s;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return s;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, std::size_t(n));
  ::close(fd);
  return s;
}
