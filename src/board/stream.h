// The station's shared stream followed as a read-only position: the link
// of share/link.h reads every position's events from the start of the
// stream, each is applied to an image of that position's files as every
// position's replica applies it (share/replica.h), and what changed in a
// position's log goes to the model as the file source hands over a log
// file: an append as contacts logged, anything else as the log loaded
// again. Nothing is ever sent.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/model.h"
#include "share/link.h"
#include "share/replica.h"

struct StreamSettings {
  std::vector<std::string> urls;  // nats:// or tls://
  std::string credsPath;          // a .creds or user/password file, or empty
  std::string shareName;          // the station log's name
};

// The name the board reads the stream under; it never sends.
inline constexpr const char* kBoardReader = "BOARD";

class StreamFollower {
 public:
  StreamFollower(BoardModel& model, StreamSettings settings);
  ~StreamFollower();
  StreamFollower(const StreamFollower&) = delete;
  StreamFollower& operator=(const StreamFollower&) = delete;

  // Starts the link and waits up to waitMs for the stream; false with the
  // reason (never a secret) when no server answered.
  bool Start(int waitMs, std::string& error);
  // Readable when the link has handed something over.
  int WakeFd() const;
  // Applies what the link handed over; true when the page changes.
  bool Take();
  void Stop();

  // The events applied and refused so far, for the tests.
  long Applied() const { return applied_; }

 private:
  void Handle(const struct LinkItem& item, std::vector<std::string>& changed);
  void Feed(const std::string& position);
  void Tell();
  void ShowPresence();

  BoardModel& model_;
  StreamSettings settings_;
  std::map<std::string, PositionImage> images_;
  std::map<std::string, std::vector<uint8_t>> shown_;  // the records the model holds of each
  std::map<std::string, bool> rereading_;
  std::vector<PresentPosition> present_;  // as the link last heard them
  std::set<std::string> onPage_;          // every position the page shows
  bool settled_ = false, presenceDue_ = false;
  bool up_ = false, started_ = false;
  std::string down_, refused_;
  long applied_ = 0, refusedCount_ = 0;
};
