// The open log's lock and where its name leads: locking the file OpenLog has
// just opened, the way out when another program holds it, closing the log
// with its lock, and a log name that is a symbolic link. Used by
// persist.cpp only; the state is LogFile's (log/persist.h).
#pragma once

enum class LockResult {
  Locked,   // held (or the file system cannot lock at all: used without)
  InUse,    // another program holds it
  Replaced  // the name leads to a newer file now: open it again
};

// Locks the file open as LogFile.fd into LogFile.lockFd.
LockResult LockOpenLog();
// Another program holds the log: nothing of it is touched; the terminal is
// given back, one line on standard error names the log, and the program
// ends with kLogInUseExitCode.
[[noreturn]] void LogInUse();
// Closes the log and gives back its lock (an earlier OpenLog, the exit).
void CloseLogFile();
// When LogFile.binPath is a symbolic link: LogFile.filePath becomes the file
// it points to, and LogFile.bakPath the .bak beside it (the target's name
// with .bak in place of .bin, or with .bak appended).
void FollowLink();
