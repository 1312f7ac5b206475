// The idle chain run by every key wait, the handlers' wait limits and the
// wake-up pipe that lets another thread end a wait.
#include "platform/idle.h"

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kMaxIdle = 16;
IdleHandler handlers[kMaxIdle];
int limits[kMaxIdle];  // ms, 0 = none
int count = 0;
bool running = false;

struct WakePipe {
  int fd[2] = {-1, -1};
  WakePipe() {
    if (::pipe2(fd, O_NONBLOCK | O_CLOEXEC) != 0) fd[0] = fd[1] = -1;
  }
};
// Made once, before any thread can ask for it (a function-local static is
// initialised thread-safely).
WakePipe& Pipe() {
  static WakePipe p;
  return p;
}
int pollMicros = 0;
}  // namespace

void SetIdlePollMicros(int us) {
  pollMicros = us > 0 ? us : 0;
}

int IdlePollMicros() {
  return pollMicros;
}

void AddIdleHandler(IdleHandler h) {
  Pipe();
  for (int i = 0; i < count; ++i)
    if (handlers[i] == h) return;
  if (count < kMaxIdle) {
    limits[count] = 0;
    handlers[count++] = h;
  }
}

void RemoveIdleHandler(IdleHandler h) {
  for (int i = 0; i < count; ++i) {
    if (handlers[i] == h) {
      for (int j = i + 1; j < count; ++j) {
        handlers[j - 1] = handlers[j];
        limits[j - 1] = limits[j];
      }
      --count;
      return;
    }
  }
}

void RunIdle() {
  if (running) return;  // a handler that waits for keys does not re-enter
  running = true;
  for (int i = 0; i < count; ++i) handlers[i]();
  running = false;
}

void ResetIdle() {
  count = 0;
  pollMicros = 0;
  running = false;
}

void SetIdleWaitLimit(IdleHandler h, int ms) {
  for (int i = 0; i < count; ++i)
    if (handlers[i] == h) limits[i] = ms > 0 ? ms : 0;
}

int IdleWaitLimitMs() {
  int best = -1;
  for (int i = 0; i < count; ++i)
    if (limits[i] > 0 && (best < 0 || limits[i] < best)) best = limits[i];
  return best;
}

void IdleWake() {
  int fd = Pipe().fd[1];
  if (fd < 0) return;
  char b = 1;
  // A full pipe already wakes the wait; nothing is lost by a failed write.
  ssize_t n = ::write(fd, &b, 1);
  (void)n;
}

int IdleWakeFd() {
  return Pipe().fd[0];
}

void IdleWakeClear() {
  int fd = Pipe().fd[0];
  if (fd < 0) return;
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}
