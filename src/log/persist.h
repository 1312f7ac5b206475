// The log on disk: LogName.bin in step with the in-memory list, the .bak of
// the last whole-file rewrite, the memo reset and the backup copies. Owns
// the open log file, the list itself (Log), the sync rule and the file
// operations' seam. Every contact is written and synced before its store
// returns; every whole-file rewrite goes through a temporary file that is
// synced and renamed into place, so a crash leaves the old file or the new
// one. The list is changed by log/change.h alone, first; storing follows it
// here. Failures are returned to the caller (StoreResult), never shown here:
// the caller tells the operator (log/windows.h); what is in the list stays
// there and is written by the next successful rewrite. The open log is
// locked (an advisory lock the kernel drops with the process), so that a
// second logger on the same file stops at once; readers (the converter) do
// not lock and may read it. A log name that is a symbolic link is rewritten
// where the link points, the link kept. The records are log/record.h's, the
// score log/rules.h's; the windows that show the log are not here.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "log/loglock.h"
#include "record/record.h"

// The file operations the log and memo files go through. A test that fails
// one copies PosixLogFiles, replaces that entry and puts the copy in place.
struct LogFileBackend {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*pread)(int fd, void* buf, size_t n, off_t at);
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t at);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  int (*ftruncate)(int fd, off_t size);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*fstat)(int fd, struct stat* st);
  int (*link)(const char* from, const char* to);
  int (*flock)(int fd, int operation);
};
// The POSIX calls (open and rename resolving DOS names).
extern const LogFileBackend PosixLogFiles;
// Puts b in place; nullptr: PosixLogFiles.
void UseLogFiles(const LogFileBackend* b);
// The operations in place.
const LogFileBackend& LogFileOps();

// The in-memory log: one node per record of LogName.bin, in file order.
extern LogList Log;

struct LogFileState {
  std::string logName;   // LogName as start-up gave it
  std::string binPath;   // the log file as named (messages)
  std::string bakPath;   // LogName.bak, beside filePath
  std::string memPath;   // LogName.mem
  int fd;                // the open log file, -1 when none
  long fileRecords;      // whole records in the log file
  bool unsaved;          // the list holds what the file lacks (a write failed)
  int lastError;         // classic I/O number of the last failure told, 0 = none
  bool SyncOn;           // close and reopen after SyncEvery appends (on)
  int SyncEvery;         // 1, or 5 with -S5
  int syncCounter;       // appends since the last close and reopen
  long memoRecords;      // records in LogName.mem, as the memo operations found it
  std::string filePath;  // the file binPath leads to (a symbolic link's target)
  int lockFd;            // holds the log's lock from OpenLog to the exit, -1 none
  int oldLocks[4];       // locks of files the log was before a rewrite that
                         // another name (a hard link, the .bak) still leads to
  off_t expectedSize;    // bytes the log file holds by what this program read and wrote
  bool changedUnder;     // the file holds contacts another program wrote
  long names;            // names (hard links) the log file had when opened
  bool unlockable;       // the file system could not lock it at all
};
extern LogFileState LogFile;

// What a store did: err 0 when everything reached the disk, else the errno
// of the failure, or kLogChangedUnder (the change stays in the list,
// LogFile.unsaved is set and the next rewrite writes it). The caller tells
// the operator.
struct StoreResult {
  int err = 0;
  explicit operator bool() const { return err == 0; }
};

// A rewrite refused because the file holds contacts this program did not
// write (another program appended to it or replaced it): it is kept as it is.
inline constexpr int kLogChangedUnder = 0x10000;

// Closes the log file, empties the list, back to the start values (tests).
void ResetPersistence();

// The file names of LogName: the log file is LogName itself when its last
// part holds a '.', else LogName.bin; .bak and .mem are always appended.
std::string LogFileNameOf(std::string_view logName);

// Opens the log (reading and writing) or creates it, with the message at
// (2, 8), locks it, then waits 800 ms. A file with more than one name, or
// one the file system cannot lock, is noted in LogFile (names, unlockable)
// for the contest screen to tell. Any failure other than a missing file
// ends the program with exit code 9 after the drive-error message. A log
// another program holds locked is left untouched: one line on standard
// error naming it, and exit code kLogInUseExitCode.
void OpenLog(std::string_view logName);
// Builds Log from the file. A tail that is not a whole record is left out of
// the list; the file is then rewritten at once, so the .bak keeps it (the
// result is that rewrite's).
StoreResult LoadLog();

// The last contact of Log (just linked) at the end of the file (its size in
// whole records), synced; then the close-and-reopen rule. While an earlier
// write is missing from the file the whole log is rewritten instead.
StoreResult StoreAppended();
// The contact at file position pos, whose node now holds r, written as r in
// place and synced (no .bak rotation); while the file is not in step with
// the list the whole log is rewritten instead.
StoreResult StoreRecordAt(long pos, const QsoRecord& r);

// The whole-file write of Log through a temporary file; with rotate the file
// as it was becomes LogName.bak first. The log file is open behind the
// records afterwards. (The edit mode's rewrites use it.)
StoreResult WriteLogList(bool rotate);
// .bak rotation, RecomputeScore, every record of Log (Alt+B as well: its
// caller shows "Saving..." around it and then redraws the log window).
StoreResult RewriteLog();
// Alt+W and every BackupEvery contacts: LogName.bin and LogName.mem copied
// into Settings.BackupDir; nothing when it is empty. The log is not touched.
StoreResult AutoBackup();
// The first half of the memo reset: the log rewritten with .bak rotation and
// every memoNo written as 0; the list keeps its numbers (log/change.h's
// ResetMemos clears them once this is on disk).
StoreResult StoreLogWithoutMemos();
// The second half: LogName.mem emptied, the memo record count 0.
StoreResult EmptyMemoFile();

// File steps the memo file shares, through LogFileOps, errno kept in err:
// writes n bytes at offset at, whatever the short writes; makes the entries
// of directory dir durable (a file system that cannot sync one, EINVAL,
// keeps them by other means).
bool WriteAllAt(int fd, const uint8_t* p, std::size_t n, off_t at, int& err);
bool SyncDirectory(const std::string& dir, int& err);
// The file part of the exit command: rotation, RecomputeScore, every
// record, the log file closed. When the rewrite fails but the log file
// already holds every contact and change (only the rewrite could not be
// made, e.g. in a directory the operator cannot write), the log is closed as
// well (closed, with the failure in store). When the file holds another
// program's contacts (kLogChangedUnder) and this program's are not all in
// it, the file is kept as it is and the list goes to a new file beside it,
// under the log's name with -1, -2, ... before its extension (the first name
// no file has; never one that is there), with a copy of the memo file
// under the matching name: closed, ownCopy names it. Not
// closed only when contacts or changes are on disk nowhere: the program
// must not end; the log stays open for another try.
struct ExitResult {
  StoreResult store;    // the rewrite
  bool closed;          // the log is closed: the program may end
  std::string ownCopy;  // the new file that holds this program's log, or empty
  explicit operator bool() const { return closed; }
};
ExitResult ExitProgram();

// For the log window, which shows what the file holds: the record at file
// position pos (0-based).
bool ReadLogRecord(long pos, QsoRecord& r);

// A failed file operation of the log or the memo file: kept as the last
// error (its classic I/O number) and given back as the result to tell.
StoreResult FileFailure(int err);
// The memo operations' count of whole records in LogName.mem.
void NoteMemoRecords(long n);
