// The exit chain: what must be undone on every way out of the program (key
// line and PTT released, threads stopped, devices closed, terminal restored).
// Handlers run last-registered-first, exactly once, on a normal exit, on
// SIGTERM, SIGHUP, SIGINT and on crash signals.
//
// Handlers may run inside a signal handler: they must only do
// async-signal-safe work (plain stores, write(2), ioctl(2), tcsetattr(3)).
#pragma once

using ExitHandler = void (*)();

// Registers a handler in front of those registered before it. At most 32.
void RegisterExitHandler(ExitHandler h);
// Registers a handler that runs before every handler of the chain, whenever
// it was registered: releasing the transmitter comes first on every way
// out. These run in the order registered. At most 4.
void RegisterFirstExitHandler(ExitHandler h);
// Runs the chain (once; later calls do nothing). Safe from a signal handler.
void RunExitChain();
// Installs the signal handlers that run the chain and then end the program
// the way the signal would have (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT). SIGPIPE is ignored so that a vanished
// terminal shows up as a write error.
void InstallExitSignals();
// Runs the chain and ends the program with code.
[[noreturn]] void ExitProgramWithCode(int code);
// A fatal I/O error: runs the chain (which restores the terminal), then prints
// "Runtime error <number>" with the file name to standard error and ends with
// the classic error number as exit code.
[[noreturn]] void FatalIoError(int number, const char* what);
// Tests: forget every handler and allow the chain to run again.
void ResetExitChain();
