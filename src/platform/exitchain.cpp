// The exit chain and the signal handlers that run it. Registration happens
// on the main thread at start-up; running may happen in a signal handler, so
// the chain is a fixed array and a flag, nothing that allocates.
#include "platform/exitchain.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"

namespace {

constexpr int kMaxHandlers = 32;
ExitHandler handlers[kMaxHandlers];
std::atomic<int> count{0};
std::atomic<bool> ran{false};
constexpr int kMaxFirst = 4;
ExitHandler first[kMaxFirst];
std::atomic<int> firstCount{0};

// Every signal whose default action ends the process: whatever sent it, the
// key line, PTT and the terminal are given back first.
const int kSignals[] = {
    SIGTERM,   SIGHUP,  SIGINT,  SIGQUIT,   SIGSEGV, SIGBUS,  SIGFPE,  SIGILL, SIGABRT,
    SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

void OnSignal(int sig) {
  RunExitChain();
  // End the way the signal would have ended us, so the parent sees it.
  struct sigaction sa = {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

void RegisterExitHandler(ExitHandler h) {
  int n = count.load();
  for (int i = 0; i < n; ++i)
    if (handlers[i] == h) return;
  if (n >= kMaxHandlers) return;
  handlers[n] = h;
  count.store(n + 1);
}

void RegisterFirstExitHandler(ExitHandler h) {
  int n = firstCount.load();
  for (int i = 0; i < n; ++i)
    if (first[i] == h) return;
  if (n >= kMaxFirst) return;
  first[n] = h;
  firstCount.store(n + 1);
}

void RunExitChain() {
  if (ran.exchange(true)) return;
  for (int i = 0; i < firstCount.load(); ++i) first[i]();
  for (int i = count.load() - 1; i >= 0; --i) handlers[i]();
}

void InstallExitSignals() {
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // Hold the other ending signals while the chain runs.
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);
  for (int s : kSignals) sigaction(s, &sa, nullptr);
  struct sigaction ign = {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
  // The terminal is raw, so Ctrl+Z is a key; a SIGTSTP sent from outside
  // would stop the process with the key line possibly closed. It is not
  // obeyed (SIGSTOP cannot be caught and stays the one way to stop it).
  sigaction(SIGTSTP, &ign, nullptr);
}

void ExitProgramWithCode(int code) {
  RunExitChain();
  std::fflush(stdout);
  std::exit(code);
}

void FatalIoError(int number, const char* what) {
  RunExitChain();
  std::fflush(stdout);
  // `what` often names a file as its directory has it.
  std::fprintf(stderr, "Runtime error %d: %s\n", number, EscapeControls(what ? what : "").c_str());
  std::exit(number);
}

void ResetExitChain() {
  count.store(0);
  firstCount.store(0);
  ran.store(false);
}
