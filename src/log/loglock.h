// The open log's lock and where its name leads: locking a file the log
// opened, the way out when another program holds it, and the file a name
// that is a symbolic link points to. Knows nothing of the log's state
// (log/persist.h, which uses it, passes what it needs).
#pragma once

#include <string>

// The exit code of a program refused because another one holds the log.
inline constexpr int kLogInUseExitCode = 10;

enum class LockResult {
  Locked,      // held
  Unlockable,  // the file system cannot lock it at all: used without
  InUse,       // another program holds it
  Replaced     // the name leads to a newer file now: open it again
};

// Locks the file open as fd, which was opened by the name path, on a
// descriptor of its own, through lock (flock(2) or a test's): lockFd holds
// the lock from then on (-1 when none was taken).
LockResult LockLogFile(int fd, const std::string& path, int& lockFd, int (*lock)(int, int));
// Another program holds the log named path: the exit chain is run (the
// terminal given back), one line on standard error names the log, and the
// program ends with kLogInUseExitCode.
[[noreturn]] void LogInUse(const std::string& path);
// The file path leads to when it is a symbolic link; empty otherwise.
std::string LinkTarget(const std::string& path);
