// Log and memo files for tests, written through the record encoders, with
// contacts of contact.h; kept in a temporary directory (tempdir.h).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "record/record.h"
#include "support/contact.h"
#include "support/tempdir.h"

// True only when every byte went out in one write and the close succeeded; an existing file is
// emptied first.
inline bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  // The close stands first so that it runs even after a failed or short write, and the descriptor
  // is not leaked.
  return ::close(fd) == 0 && ok;
}

inline std::string ReadFileBytes(const std::string& path) {
  std::string s;
  int fd = ::open(path.c_str(), O_RDONLY);
  // A marker rather than "", so that a comparison can tell a file that cannot be opened from an
  // empty one.
  if (fd < 0) return "<missing>";
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, std::size_t(n));
  ::close(fd);
  return s;
}

inline std::string LogBytes(const std::vector<QsoRecord>& records) {
  std::string s;
  for (const QsoRecord& r : records) {
    uint8_t b[kQsoRecordSize];
    EncodeRecord(r, b);
    // The explicit length keeps zero bytes, at which a plain C string append would stop.
    s.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  return s;
}

// Memos lie end to end with no header: the one at index 2 starts at byte 2 * kMemoRecordSize.
inline std::string MemoBytes(const std::vector<std::string>& memos) {
  std::string s;
  for (const std::string& m : memos) {
    uint8_t b[kMemoRecordSize];
    EncodeMemo(MemoRecord(m), b);
    s.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  return s;
}
