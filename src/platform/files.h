// File names of the DOS era on a case-sensitive file system, the classic I/O
// error numbers, and names and texts from files made fit for a notice. Owns
// name resolution, errno mapping and the read loop of a file read to its
// end; opening and writing stay with the callers (plain POSIX calls).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

// A backslash in a DOS-style path is a directory separator here.
std::string DosPathToLinux(std::string_view path);

// The name under which an existing file is found: the exact name when it
// exists, else the one entry of its directory that matches it ignoring case.
// When nothing matches, the name as given (with '\' turned to '/'), so that a
// new file gets the spelling the caller chose.
std::string ResolveDosName(std::string_view path);

// True when ResolveDosName(path) names an existing file or directory.
bool DosNameExists(std::string_view path);

// The classic I/O error number for an errno value: 2 file not found, 3 path
// not found, 5 access denied, 100 read error, 101 write error, 150 write
// protected (read-only file system). forWrite picks 101 over 100 for the
// errors that have no number of their own.
int IoErrorNumber(int err, bool forWrite);

// Reads fd to its end, handing each piece to take (which may stop the
// reading by answering false); an interrupted read is retried. 0 at the end
// or when take stopped, else the errno value of the failed read. fd stays
// open.
template <typename Take>
int ReadToEnd(int fd, Take&& take) {
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0 || !take(static_cast<const char*>(buf), static_cast<std::size_t>(n))) return 0;
  }
}

// True when the file can be opened for reading (name as given, or its one
// case-insensitive match in its directory).
bool FileExists(std::string_view name);

// A name or text read from a file (a setting, a directory entry) as a notice
// on standard error or output shows it: control characters, which a terminal
// would act on, are escaped. C0 and DEL as \xHH, C1 in its UTF-8 form as
// \u00HH and as a lone byte 80h..9Fh as \xHH; every other byte is kept.
std::string EscapeControls(std::string_view text);
