// File names of the DOS era on a case-sensitive file system, the classic I/O
// error numbers, and names and texts from files made fit for a notice. Owns
// name resolution, errno mapping and the read loop of a file read to its
// end; opening and writing stay with the callers (plain POSIX calls).
#pragma once

#include <sys/types.h>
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
// case-insensitive match in its directory) and is a regular file.
bool FileExists(std::string_view name);

// The one way to open a file named by the settings or the operator (a
// voice file, the check list, the sub screen, the code file, the settings,
// the log and its companions): open(2) never waits (a FIFO without a
// writer, a device that blocks until it is ready), and what is not a
// regular file is refused: -1 with errno EINVAL (a FIFO, a device, a
// socket) or EISDIR (a directory). With O_DIRECTORY in flags a directory
// is what is wanted instead. The descriptor comes back in blocking mode.
// Otherwise -1 with the errno of open(2).
int OpenNamedFile(const char* path, int flags, mode_t mode = 0);
// True when the two paths name one file or device: the same name, or the
// same device (a link, another name of it) or inode.
bool SameFile(std::string_view a, std::string_view b);
// What went wrong in OpenNamedFile, for a notice: "not a regular file" for
// EINVAL, else the system's text.
const char* OpenErrorText(int err);

// A name or text read from a file (a setting, a directory entry) as a notice
// on standard error or output shows it: control characters, which a terminal
// would act on, are escaped. C0 and DEL as \xHH, C1 in its UTF-8 form as
// \u00HH and as a lone byte 80h..9Fh as \xHH; every other byte is kept.
std::string EscapeControls(std::string_view text);
