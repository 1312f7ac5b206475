// Files for the fuzz targets that read what they wrote: a private temporary
// directory, writing an input whole, reading a file back.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A new directory /tmp/tavo_<name>_XXXXXX (or /tmp when none can be made).
inline std::string FuzzTempDir(const char* name) {
  std::string tmpl = std::string("/tmp/tavo_") + name + "_XXXXXX";
  const char* d = ::mkdtemp(tmpl.data());
  return d ? std::string(d) : std::string("/tmp");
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
