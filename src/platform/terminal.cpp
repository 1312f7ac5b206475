// The terminal back end: termios raw mode, the alternate screen and keyboard
// protocols, window-size changes, and the flush of the video buffer. The
// restore path is async-signal-safe: a fixed string, write(2), tcsetattr(3).
#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/notices.h"
#include "platform/render.h"
#include "platform/video.h"

uint64_t TerminalBytesWritten = 0;

namespace {

int inFd = 0;
int outFd = 1;
bool isOpen = false;
bool everOpened = false;   // the screen has been up in this run
bool openPending = false;  // TerminalOpenDeferred: open at the first flush
bool ownsTermios = false;
bool bellOnTerminal = false;  // TerminalOpen ran: the bell goes with the screen
struct termios saved;
std::atomic<bool> restored{true};
std::atomic<bool> winch{false};
int termCols = 80, termRows = 25;
bool mouseWanted = false;
RenderState render;
std::string frame;

// xterm's Meta-sends-Escape as it was, kitty protocol pop, modifyOtherKeys
// reset: only where the start switched them on (an older Linux console
// prints what it cannot parse).
const char kRestoreKeys[] = "\x1b[?1036r\x1b[<u\x1b[>4m";
bool keyModesOn = false;
// Mouse off, colours reset, cursor shown, main screen.
const char kRestore[] = "\x1b[?1000l\x1b[?1006l\x1b[0m\x1b[?25h\x1b[?1049l";

void WriteAll(const char* s, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(outFd, s, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd p = {outFd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      FatalIoError(101, "terminal output");
    }
    s += w;
    n -= static_cast<std::size_t>(w);
    TerminalBytesWritten += static_cast<uint64_t>(w);
  }
}

void OnWinch(int) {
  winch.store(true);
}

void ReadSize() {
  struct winsize ws;
  if (::ioctl(outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    termCols = ws.ws_col;
    termRows = ws.ws_row;
  }
}

void RestoreOnExit() {
  TerminalRestore();
}

}  // namespace

bool TerminalOpen(std::string& err) {
  if (!::isatty(inFd) || !::isatty(outFd)) {
    err = "standard input and output must be a terminal";
    return false;
  }
  if (::tcgetattr(inFd, &saved) != 0) {
    err = std::string("cannot read the terminal settings: ") + std::strerror(errno);
    return false;
  }
  struct termios raw = saved;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(inFd, TCSAFLUSH, &raw) != 0) {
    err = std::string("cannot set the terminal to raw mode: ") + std::strerror(errno);
    return false;
  }
  ownsTermios = true;
  restored.store(false);
  RegisterExitHandler(RestoreOnExit);
  bellOnTerminal = true;
  struct sigaction sa = {};
  sa.sa_handler = OnWinch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, nullptr);
  ReadSize();
  const char* term = std::getenv("TERM");
  const char* colorterm = std::getenv("COLORTERM");
  bool truecolor =
      colorterm && (!std::strcmp(colorterm, "truecolor") || !std::strcmp(colorterm, "24bit"));
  RenderReset(render, truecolor);
  std::string init = "\x1b[?1049h\x1b[0m\x1b[2J";
  // The Linux console knows neither keyboard protocol; others ignore what
  // they do not know.
  keyModesOn = !term || std::strcmp(term, "linux") != 0;
  if (keyModesOn) init += "\x1b[?1036s\x1b[?1036h\x1b[>1u\x1b[>4;2m";
  WriteAll(init.data(), init.size());
  isOpen = true;
  everOpened = true;
  if (mouseWanted) TerminalMouseReports(true);
  return true;
}

void TerminalMouseReports(bool on) {
  mouseWanted = on;
  if (!isOpen) return;
  // SGR reports name the released button; the question comes after the
  // switch, so that the answer tells what the switch did.
  static const char kOn[] = "\x1b[?1000h\x1b[?1006h\x1b[?1000$p";
  static const char kOff[] = "\x1b[?1006l\x1b[?1000l";
  if (on)
    WriteAll(kOn, sizeof kOn - 1);
  else
    WriteAll(kOff, sizeof kOff - 1);
}

bool TerminalOpenDeferred(std::string& err) {
  if (!::isatty(inFd) || !::isatty(outFd)) {
    err = "standard input and output must be a terminal";
    return false;
  }
  openPending = true;
  return true;
}

namespace {

// Writes p whole, or as far as the terminal takes it; safe in a signal
// handler.
void WriteRestore(const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(outFd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

void TerminalRestore() {
  if (restored.exchange(true)) return;
  if (keyModesOn) WriteRestore(kRestoreKeys, sizeof kRestoreKeys - 1);
  WriteRestore(kRestore, sizeof kRestore - 1);
  if (ownsTermios) ::tcsetattr(inFd, TCSAFLUSH, &saved);
  isOpen = false;
}

bool TerminalIsOpen() {
  return isOpen;
}

bool TerminalWasOpened() {
  return everOpened;
}

void TerminalInvalidate() {
  RenderReset(render, render.truecolor);
}

void TerminalFlush() {
  if (openPending && !isOpen) {
    openPending = false;
    std::string err;
    if (!TerminalOpen(err)) FatalIoError(101, err.c_str());
  }
  if (!isOpen) return;
  bool resized = winch.exchange(false);
  if (resized) {
    ReadSize();
    TerminalInvalidate();
  }
  // The notices shown over the screen come and go without the buffer.
  PassingNoticesExpire(ClockMillis());
  bool noticesChanged = false;
  const uint8_t* shown = ComposeScreen(VideoRam, noticesChanged);
  if (!VideoTakeDirty() && !resized && !noticesChanged) return;
  frame.clear();
  RenderFrame(render, shown, Cursor, termCols, termRows, frame);
  if (!frame.empty()) WriteAll(frame.data(), frame.size());
}

bool TerminalWaitInput(int ms) {
  return TerminalWaitInputMicros(ms < 0 ? -1 : static_cast<int64_t>(ms) * 1000);
}

bool TerminalWaitInputMicros(int64_t us) {
  // The idle chain's wake-up ends the wait too (received serial data).
  struct pollfd p[2] = {{inFd, POLLIN, 0}, {IdleWakeFd(), POLLIN, 0}};
  struct timespec ts = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  int r = ::ppoll(p, p[1].fd >= 0 ? 2 : 1, us < 0 ? nullptr : &ts, nullptr);
  if (r > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p[0].revents & POLLIN))
    FatalIoError(100, "terminal input");
  if (r > 0 && (p[1].revents & POLLIN)) IdleWakeClear();
  return r > 0 && (p[0].revents & POLLIN);
}

std::size_t TerminalReadInput(uint8_t* buf, std::size_t cap) {
  for (;;) {
    struct pollfd p = {inFd, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    if (r <= 0) return 0;
    ssize_t n = ::read(inFd, buf, cap);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of input or an error on the terminal: nothing more can be typed.
    FatalIoError(100, "terminal input");
  }
}

void TerminalWriteRaw(const char* s, std::size_t n) {
  if (isOpen) WriteAll(s, n);
}

void TerminalBell() {
  if (bellOnTerminal) {
    TerminalWriteRaw("\a", 1);
    return;
  }
  ssize_t n = ::write(STDOUT_FILENO, "\a", 1);
  (void)n;  // a bell that cannot be rung is not worth an error
}

void TerminalSize(int& cols, int& rows) {
  cols = termCols;
  rows = termRows;
}

void TerminalUseOutputFd(int fd, int cols, int rows) {
  outFd = fd;
  termCols = cols;
  termRows = rows;
  ownsTermios = false;
  RenderReset(render, false);
  restored.store(false);
  isOpen = true;
  everOpened = true;
}
