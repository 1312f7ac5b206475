// The idle chain: work done while the program waits for a key (received
// serial data, the clock on row 1, the paddle poll). Every key wait calls
// RunIdle about once a millisecond. Owns the list of idle handlers only.
#pragma once

using IdleHandler = void (*)();

// Adds a handler; handlers run in the order added. Adding one twice is a no-op.
void AddIdleHandler(IdleHandler h);
void RemoveIdleHandler(IdleHandler h);
// Runs every handler once. A handler that waits for keys itself does not
// re-enter the chain.
void RunIdle();
// Removes all handlers (tests).
void ResetIdle();
