// The board's web side: the page's three files, the current document at
// /state and its changes as Server-Sent Events at /events. Read only: GET
// and HEAD of these paths are all it answers. The document is handed over
// by the source's thread through the Hub; the HTTP threads touch nothing
// else.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The latest document and its number, shared by the threads.
class Hub {
 public:
  void Publish(std::string doc);
  // The latest document once it is newer than seen (seen follows it); null
  // when the wait ran out first or the hub is stopping.
  std::shared_ptr<const std::string> WaitNewer(uint64_t& seen, std::chrono::milliseconds most);
  std::shared_ptr<const std::string> Latest() const;
  void Stop();
  bool Stopping() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::shared_ptr<const std::string> doc_;
  uint64_t version_ = 0;
  bool stopping_ = false;
};

// The page's files, read once at start-up.
struct PageFiles {
  std::string html, script, style;
};
// Reads index.html, board.js and board.css of dir; false with the reason.
bool LoadPageFiles(const std::string& dir, PageFiles& files, std::string& error);

// Where to listen: "127.0.0.1:8073", "[::1]:8073", "0.0.0.0" (the default
// port), "8080" (the default address); false for anything else.
inline constexpr int kDefaultBoardPort = 8073;
bool ParseListenAddress(const std::string& text, std::string& host, int& port);

class BoardServer {
 public:
  BoardServer(Hub& hub, PageFiles files);
  ~BoardServer();
  BoardServer(const BoardServer&) = delete;
  BoardServer& operator=(const BoardServer&) = delete;
  // Binds the address; false with the reason ("address already in use").
  bool Bind(const std::string& host, int port, std::string& error);
  // The port bound (the one chosen when 0 was asked for).
  int Port() const { return port_; }
  // Serves until Stop; run on a thread of its own.
  void Serve();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};
