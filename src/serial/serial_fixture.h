// Test fixtures of the serial subsystem: a pseudo-terminal standing in for
// the TNC (the driver opens its slave side as COM1's device, the test holds
// the master), a listening socket on 127.0.0.1 standing in for a cluster
// node, and waiting with a deadline for what a line thread does.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/ports.h"

// Polls pred every millisecond for up to ms; true once it holds.
template <typename F>
bool WaitUntil(F pred, int ms = 3000) {
  for (int i = 0; i < ms; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

struct FakeTnc {
  int master = -1;
  std::string slave;
  FakeTnc() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::ptsname(master);
  }
  ~FakeTnc() { Close(); }
  bool Ok() const { return master >= 0 && !slave.empty(); }
  void Close() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  void Send(const std::string& s) const {
    std::size_t done = 0;
    while (done < s.size()) {
      ssize_t n = ::write(master, s.data() + done, s.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
    }
  }
  // What the driver sent, reading for up to ms until want bytes came.
  std::string Read(std::size_t want, int ms = 3000) const {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      struct pollfd p = {master, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
};

// A cluster node on 127.0.0.1: one connection at a time.
struct FakeNode {
  int listener = -1;
  int conn = -1;
  int port = 0;
  FakeNode() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 4) != 0)
      return;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~FakeNode() {
    Hangup();
    if (listener >= 0) ::close(listener);
  }
  bool Accept(int ms = 3000) {
    struct pollfd p = {listener, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return conn >= 0;
  }
  void Send(const std::string& s) const {
    std::size_t done = 0;
    while (done < s.size()) {
      ssize_t n = ::send(conn, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  std::string Read(std::size_t want, int ms = 3000) const {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      struct pollfd p = {conn, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[4096];
      ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  void CloseListener() {
    if (listener >= 0) ::close(listener);
    listener = -1;
  }
  void Hangup() {
    if (conn >= 0) ::close(conn);
    conn = -1;
  }
};
