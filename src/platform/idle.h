// The idle chain: work done while the program waits for a key (received
// serial data, the clock on row 1, the paddle poll). Every key wait calls
// RunIdle each time it wakes. Owns the list of idle handlers, the longest
// wait each of them allows, and the wake-up that a thread with data for a
// handler gives a waiting key wait.
#pragma once

using IdleHandler = void (*)();

// Adds a handler; handlers run in the order added. Adding one twice is a no-op.
void AddIdleHandler(IdleHandler h);
void RemoveIdleHandler(IdleHandler h);
// Runs every handler once. A handler that waits for keys itself does not
// re-enter the chain.
void RunIdle();
// Removes all handlers and their wait limits (tests).
void ResetIdle();

// A handler that must run at least every ms milliseconds while the program
// waits (the clock) says so here; 0 or less takes the limit away. Key waits
// never block longer than the shortest limit of the handlers in the chain.
void SetIdleWaitLimit(IdleHandler h, int ms);
// The shortest limit asked for by a handler in the chain, -1 when none.
int IdleWaitLimitMs();

// Ends the current key wait early, so the chain runs at once (a line thread
// that has put received bytes where a handler takes them). Safe from any
// thread and from a signal handler.
void IdleWake();
// A descriptor that is readable after IdleWake; key waits poll it with the
// terminal and call IdleWakeClear when it fired.
int IdleWakeFd();
void IdleWakeClear();

// How often the chain must run while the program waits for a key, in
// microseconds: the keyer asks for a short period while it sends or a
// paddle may be touched, and for none (0) when nothing needs polling; key
// waits then block on the terminal for their longest wait.
void SetIdlePollMicros(int us);
int IdlePollMicros();
