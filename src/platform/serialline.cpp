// The serial lines: tty devices through termios, TCP connections through
// non-blocking sockets, and one thread per started line that serves it with
// poll(2). The thread holds the InterruptGuard only while it calls the
// driver's handler, never across a system call.
#include "platform/serialline.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/idle.h"
#include "platform/terminal.h"
#include "platform/tick.h"

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kStopWaitMs = 200;

// One started line: what its thread works with. A thread that cannot be
// joined in time (a name lookup still running) is left to end by itself and
// frees this record then.
struct LineRun {
  int line = 0;
  bool network = false;
  std::string host, service;
  const LineHandler* h = nullptr;
  std::atomic<int> fd{-1};  // the device (borrowed) or the socket (owned)
  int wake[2] = {-1, -1};   // main -> thread
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::atomic<bool> abandoned{false};
  std::thread th;
};

struct LineSlot {
  std::atomic<int> deviceFd{-1};  // open tty, -1 when none
  bool network = false;
  std::string host, service;
  std::atomic<LineRun*> run{nullptr};
};
LineSlot slots[kSerialLines + 1];

bool ValidLine(int line) {
  return line >= 1 && line <= kSerialLines;
}

void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void Drain(int fd) {
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

// Calls into the driver while the line is still the one started; false
// once it has been stopped.
template <typename F>
bool WithHandler(LineRun& r, F f) {
  InterruptGuard g;
  if (r.stop.load()) return false;
  f();
  return true;
}

void Tell(LineRun& r, LineEvent e, const char* text) {
  WithHandler(r, [&] { r.h->event(r.line, e, text); });
  IdleWake();
}

// Waits for fd to become ready for events or the wake pipe to fire; false on
// a stop request or when ms ran out.
bool WaitFd(LineRun& r, int fd, short events, int ms) {
  struct pollfd p[2] = {{fd, events, 0}, {r.wake[0], POLLIN, 0}};
  for (;;) {
    int n = ::poll(p, 2, ms);
    if (n < 0 && errno == EINTR) continue;
    if (r.stop.load()) return false;
    if (n <= 0) return false;
    if (p[1].revents & POLLIN) Drain(r.wake[0]);
    if (p[0].revents) return true;
  }
}

void SetKeepAlive(int fd) {
  int on = 1, idle = 60, intvl = 15, cnt = 4, user = 60000;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof intvl);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &cnt, sizeof cnt);
  // Sent data left unanswered this long ends a half-open connection.
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user, sizeof user);
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Connects a network line; the socket lands in r.fd. Tells what happened.
bool Connect(LineRun& r) {
  char text[200];
  std::string where = r.host + ":" + r.service;
  std::snprintf(text, sizeof text, "connecting to %s", where.c_str());
  Tell(r, LineEvent::Connecting, text);
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  int gai = ::getaddrinfo(r.host.c_str(), r.service.c_str(), &hints, &list);
  if (r.stop.load()) {
    if (gai == 0) ::freeaddrinfo(list);
    return false;
  }
  if (gai != 0) {
    std::snprintf(text, sizeof text, "cannot find %s: %s", where.c_str(), ::gai_strerror(gai));
    Tell(r, LineEvent::Failed, text);
    return false;
  }
  const char* why = "no address";
  for (struct addrinfo* a = list; a && !r.stop.load(); a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      if (WaitFd(r, fd, POLLOUT, kConnectTimeoutMs)) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        rc = err == 0 ? 0 : -1;
        errno = err;
      } else {
        rc = -1;
        errno = ETIMEDOUT;
      }
    }
    if (rc == 0) {
      ::freeaddrinfo(list);
      SetKeepAlive(fd);
      r.fd.store(fd);
      if (r.stop.load()) return false;
      std::snprintf(text, sizeof text, "connected to %s", where.c_str());
      Tell(r, LineEvent::Up, text);
      return true;
    }
    why = std::strerror(errno);
    ::close(fd);
  }
  ::freeaddrinfo(list);
  if (r.stop.load()) return false;
  std::snprintf(text, sizeof text, "cannot connect to %s: %s", where.c_str(), why);
  Tell(r, LineEvent::Failed, text);
  return false;
}

void Lost(LineRun& r, int err) {
  char text[200];
  if (r.network && err == 0)
    std::snprintf(text, sizeof text, "connection closed");
  else if (r.network)
    std::snprintf(text, sizeof text, "connection lost: %s", std::strerror(err));
  else
    std::snprintf(text, sizeof text, "serial line lost: %s",
                  err ? std::strerror(err) : "device closed");
  Tell(r, LineEvent::Lost, text);
}

// The work of the UART interrupt: receive while there is room, send what the
// driver hands over, until stopped or the line is gone.
void Serve(LineRun& r) {
  int fd = r.fd.load();
  uint8_t in[4096];
  uint8_t out[2048];
  int outLen = 0, outPos = 0;
  while (!r.stop.load()) {
    int room = 0;
    if (!WithHandler(r, [&] {
          room = r.h->room(r.line);
          if (outPos == outLen) {
            outPos = 0;
            outLen = r.h->take(r.line, out, sizeof out);
          }
        }))
      return;
    short events = (room > 0 ? POLLIN : 0) | (outPos < outLen ? POLLOUT : 0);
    struct pollfd p[2] = {{fd, events, 0}, {r.wake[0], POLLIN, 0}};
    int n = ::poll(p, 2, 1000);
    if (n < 0 && errno != EINTR) return Lost(r, errno);
    if (n <= 0) continue;
    if (p[1].revents & POLLIN) Drain(r.wake[0]);
    short got = p[0].revents;
    if (got & POLLNVAL) return;
    if (got & POLLIN || ((got & (POLLHUP | POLLERR)) && room > 0)) {
      ssize_t k = ::read(fd, in, static_cast<std::size_t>(room < 4096 ? room : 4096));
      if (k > 0) {
        int kk = static_cast<int>(k);
        if (!WithHandler(r, [&] { r.h->received(r.line, in, kk); })) return;
        IdleWake();
      } else if (k == 0) {
        return Lost(r, 0);
      } else if (errno != EAGAIN && errno != EINTR) {
        return Lost(r, errno);
      }
    } else if (got & (POLLHUP | POLLERR)) {
      // Nothing can be read now (the ring is full) but the line is gone:
      // once the driver makes room the read above tells what happened.
      if (!r.network) SleepMs(5);
    }
    if ((got & POLLOUT) && outPos < outLen) {
      ssize_t k = r.network ? ::send(fd, out + outPos, outLen - outPos, MSG_NOSIGNAL)
                            : ::write(fd, out + outPos, outLen - outPos);
      if (k > 0)
        outPos += static_cast<int>(k);
      else if (k < 0 && errno != EAGAIN && errno != EINTR)
        return Lost(r, errno);
    }
  }
}

void ThreadMain(LineRun* r) {
  if (!r->network || Connect(*r)) Serve(*r);
  if (r->network) {
    int fd = r->fd.exchange(-1);
    if (fd >= 0) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }
  r->done.store(true);
  // The one who comes second of the thread and an abandoning LineClose
  // frees the record.
  if (r->abandoned.exchange(true)) {
    ::close(r->wake[0]);
    ::close(r->wake[1]);
    delete r;
  }
}

// Stops the slot's thread, if any: asked to stop under the guard (so no
// handler call comes after), woken, joined when it ends in time, left to
// free itself otherwise.
void StopRun(LineSlot& s) {
  LineRun* r = s.run.exchange(nullptr);
  if (!r) return;
  {
    InterruptGuard g;
    r->stop.store(true);
  }
  char b = 1;
  ssize_t w = ::write(r->wake[1], &b, 1);
  (void)w;
  int fd = r->network ? r->fd.load() : -1;
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  for (int waited = 0; !r->done.load() && waited < kStopWaitMs; ++waited) SleepMs(1);
  if (r->done.load()) {
    r->th.join();
    ::close(r->wake[0]);
    ::close(r->wake[1]);
    delete r;
    return;
  }
  r->th.detach();
  if (r->abandoned.exchange(true)) {
    ::close(r->wake[0]);
    ::close(r->wake[1]);
    delete r;
  }
}

void CloseDevice(LineSlot& s) {
  int fd = s.deviceFd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

speed_t SpeedOf(long bps) {
  switch (bps) {
    case 110:
      return B110;
    case 150:
      return B150;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B0;
  }
}

long BpsOf(speed_t s) {
  static const long kAll[] = {110,  150,  300,   600,   1200,  2400,
                              4800, 9600, 19200, 38400, 57600, 115200};
  for (long b : kAll)
    if (SpeedOf(b) == s) return b;
  return 0;
}

}  // namespace

bool LineOpenDevice(int line, const char* path, std::string& why) {
  if (!ValidLine(line)) {
    why = "no such line";
    return false;
  }
  LineClose(line);
  LineSlot& s = slots[line];
  s.network = false;
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st;
  struct termios tio;
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    why = "not a character device";
  } else if (::tcgetattr(fd, &tio) != 0) {
    why = "not a serial line (no tty)";
  } else {
    // Raw bytes both ways; the modem-control bits (DTR, RTS, HUPCL) stay as
    // the device has them.
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
      why = std::strerror(errno);
    } else {
      s.deviceFd.store(fd);
      return true;
    }
  }
  ::close(fd);
  return false;
}

void LineUseNetwork(int line, const std::string& host, const std::string& service) {
  if (!ValidLine(line)) return;
  LineClose(line);
  LineSlot& s = slots[line];
  s.network = !host.empty();  // an empty host: the line is a device again
  s.host = host;
  s.service = service;
}

unsigned LineFormatFlags(int dataBits, int parity, int stopBits) {
  static const tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  tcflag_t f = kSizes[(dataBits - 5) & 3];
  if (parity & 1) {
    f |= PARENB;
    int kind = (parity >> 1) & 3;  // 0 odd, 1 even, 2 mark, 3 space
    if (kind == 0 || kind == 2) f |= PARODD;
    if (kind >= 2) f |= CMSPAR;
  }
  if (stopBits == 2) f |= CSTOPB;
  return f;
}

bool LineSetFormat(int line, long bitsPerSecond, int dataBits, int parity, int stopBits) {
  if (!ValidLine(line)) return false;
  LineSlot& s = slots[line];
  if (s.network) return true;
  int fd = s.deviceFd.load();
  struct termios tio;
  if (fd < 0 || ::tcgetattr(fd, &tio) != 0) return false;
  speed_t sp = SpeedOf(bitsPerSecond);
  if (sp != B0) {
    ::cfsetispeed(&tio, sp);
    ::cfsetospeed(&tio, sp);
  }
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  tio.c_cflag |= LineFormatFlags(dataBits, parity, stopBits);
  return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool LineGetFormat(int line, long& bitsPerSecond, int& dataBits, int& parity, int& stopBits) {
  if (!ValidLine(line)) return false;
  int fd = slots[line].deviceFd.load();
  struct termios tio;
  if (fd < 0 || ::tcgetattr(fd, &tio) != 0) return false;
  bitsPerSecond = BpsOf(::cfgetospeed(&tio));
  switch (tio.c_cflag & CSIZE) {
    case CS5:
      dataBits = 5;
      break;
    case CS6:
      dataBits = 6;
      break;
    case CS7:
      dataBits = 7;
      break;
    default:
      dataBits = 8;
      break;
  }
  parity = 0;
  if (tio.c_cflag & PARENB) {
    bool odd = tio.c_cflag & PARODD, stick = tio.c_cflag & CMSPAR;
    parity = stick ? (odd ? 5 : 7) : (odd ? 1 : 3);
  }
  stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  return true;
}

bool LineReady(int line) {
  if (!ValidLine(line)) return false;
  return slots[line].network || slots[line].deviceFd.load() >= 0;
}

bool LineIsNetwork(int line) {
  return ValidLine(line) && slots[line].network;
}

bool LineStart(int line, const LineHandler* h) {
  if (!LineReady(line) || LineRunning(line) || !h) return false;
  LineSlot& s = slots[line];
  StopRun(s);
  LineRun* r = new LineRun;
  r->line = line;
  r->network = s.network;
  r->host = s.host;
  r->service = s.service;
  r->h = h;
  r->fd.store(s.network ? -1 : s.deviceFd.load());
  if (::pipe2(r->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    delete r;
    return false;
  }
  r->th = std::thread([r] {
    // Signals go to the main thread, whose handlers run the exit chain.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    ThreadMain(r);
  });
  s.run.store(r);
  return true;
}

bool LineRunning(int line) {
  if (!ValidLine(line)) return false;
  LineRun* r = slots[line].run.load();
  return r && !r->done.load();
}

void LineKick(int line) {
  if (!ValidLine(line)) return;
  LineRun* r = slots[line].run.load();
  if (!r) return;
  char b = 1;
  // A full pipe wakes the thread just the same.
  ssize_t w = ::write(r->wake[1], &b, 1);
  (void)w;
}

int LineWriteDirect(int line, const uint8_t* b, int n, int timeoutMs) {
  if (!ValidLine(line)) return 0;
  LineSlot& s = slots[line];
  LineRun* r = s.run.load();
  int fd = s.network ? (r ? r->fd.load() : -1) : s.deviceFd.load();
  if (fd < 0) return 0;
  TerminalFlush();
  int sent = 0;
  while (sent < n) {
    ssize_t k = s.network ? ::send(fd, b + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT)
                          : ::write(fd, b + sent, n - sent);
    if (k > 0) {
      sent += static_cast<int>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno != EAGAIN) break;
    struct pollfd p = {fd, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
  }
  return sent;
}

void LineClose(int line) {
  if (!ValidLine(line)) return;
  LineSlot& s = slots[line];
  StopRun(s);
  CloseDevice(s);
}

void CloseAllLinesAtExit() {
  for (int line = 1; line <= kSerialLines; ++line) {
    LineSlot& s = slots[line];
    LineRun* r = s.run.load();
    if (r) {
      r->stop.store(true);
      char b = 1;
      ssize_t w = ::write(r->wake[1], &b, 1);
      (void)w;
      int fd = r->network ? r->fd.load() : -1;
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
      for (int waited = 0; !r->done.load() && waited < 20; ++waited) SleepMs(1);
    }
    // The program ends: the descriptors go with it, the device is let go now.
    int fd = s.deviceFd.exchange(-1);
    if (fd >= 0 && (!r || r->done.load())) ::close(fd);
  }
}

void LineNap(int ms) {
  TerminalFlush();
  SleepMs(ms);
}
