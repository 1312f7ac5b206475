// The idle chain run by every key wait.
#include "platform/idle.h"

namespace {
constexpr int kMaxIdle = 16;
IdleHandler handlers[kMaxIdle];
int count = 0;
bool running = false;
}  // namespace

void AddIdleHandler(IdleHandler h) {
  for (int i = 0; i < count; ++i)
    if (handlers[i] == h) return;
  if (count < kMaxIdle) handlers[count++] = h;
}

void RemoveIdleHandler(IdleHandler h) {
  for (int i = 0; i < count; ++i) {
    if (handlers[i] == h) {
      for (int j = i + 1; j < count; ++j) handlers[j - 1] = handlers[j];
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
  running = false;
}
