// One position's log followed on disk: LogName.bin and LogName.mem read as
// the logger appends to them and rewrites them, through inotify on their
// folder. What the board shows is always what the file holds: every change
// is read from the file itself, an append is added as logged, anything else
// (an edit in place, a rewrite under the same name, a file cut short or
// replaced) loads the log again. Nothing is ever written or locked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/model.h"

class LogFollower {
 public:
  // position names the log's contacts on the board; binPath and memPath
  // are the files (as the logger names them from the log name).
  LogFollower(BoardModel& model, std::string position, std::string binPath, std::string memPath);
  ~LogFollower();
  LogFollower(const LogFollower&) = delete;
  LogFollower& operator=(const LogFollower&) = delete;

  // Watches the folder and reads the log once; false with the reason when
  // the folder cannot be watched.
  bool Start(std::string& error);
  // The descriptor that becomes readable when something in the folder
  // changed (for poll), -1 before Start.
  int WatchFd() const { return inotifyFd_; }
  // Takes the pending notices; true when one concerned the log or memo file.
  bool DrainEvents();
  // Reads the log again and brings the model up to it; true when its
  // contacts changed (a memo written later changes the page, not them).
  bool Refresh();
  // Whether a logger holds the log open (its lock); true when that changed.
  bool CheckOnline();

  long Contacts() const { return static_cast<long>(held_.size() / kQsoRecordSize); }

 private:
  void Tell(std::string notice);
  std::string Status() const;

  BoardModel& model_;
  std::string position_, binPath_, memPath_, binName_, memName_;
  std::string targetName_;  // the file a log name that is a link leads to
  int inotifyFd_ = -1;
  std::vector<uint8_t> held_;  // the whole records the model holds, as in the file
  bool exists_ = false;
  uint64_t dev_ = 0, ino_ = 0;
  std::size_t partial_ = 0;  // bytes of a cut last record
  long damaged_ = 0;         // records no logger writes (scored as nothing)
  int readError_ = 0;
  std::string event_;  // the last thing that happened that the page should tell
  int online_ = -1;
};

// The memo text of number memoNo (1-based) in the memo file; empty for 0,
// a number beyond the file or a file that cannot be read.
std::string ReadMemoText(const std::string& memPath, uint16_t memoNo);
// Whether /proc/locks shows a lock on the file (device, inode): 1 yes, 0 no,
// -1 when the system does not tell.
int FileLockedByAnyone(uint64_t dev, uint64_t ino);
