// The port table and the register file of the keyer's ports, with the two
// back ends: the devices (ppdev for LPT, modem-line ioctls for COM) and the
// test log. Device writes happen under the InterruptGuard, so the tick
// thread and the main program never interleave the ioctls of one register;
// the exit chain's release takes no lock and uses a latch instead. The
// recording back end appends each write to a trace file with write(2) of a
// line formatted here, so that it works inside a signal handler too.
#include "platform/ports.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <linux/serial.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/idle.h"
#include "platform/notices.h"
#include "platform/terminal.h"
#include "platform/tick.h"

PortEntry PortTable[kPortCount];
PortWriteRecord PortWriteLog[kPortLogSize];
std::atomic<int> PortWriteCount{0};

namespace {

struct PortDefault {
  PortKind kind;
  uint8_t number;
  uint16_t base;
  const char* device;
  const char* name;
};
const PortDefault kDefaults[kPortCount] = {
    {PortKind::Lpt, 1, 0x378, "/dev/parport0", "LPT1"},
    {PortKind::Lpt, 2, 0x278, "/dev/parport1", "LPT2"},
    {PortKind::Lpt, 3, 0x3BC, "/dev/parport2", "LPT3"},
    {PortKind::Com, 1, 0x3F8, "/dev/ttyS0", "COM1"},
    {PortKind::Com, 2, 0x2F8, "/dev/ttyS1", "COM2"},
    {PortKind::Com, 3, 0x3E8, "/dev/ttyS2", "COM3"},
    {PortKind::Com, 4, 0x2E8, "/dev/ttyS3", "COM4"},
};

// Per port, beside the public entry.
bool openTried[kPortCount];                     // an open was attempted since the last close
bool outputSynced[kPortCount];                  // the open device was given the output registers
bool noticeGiven[kPortCount];                   // the operator was told it is not connected
std::atomic<uint8_t> deviceReg[kPortCount][8];  // what the device holds now
std::atomic<bool> deviceFailed[kPortCount];     // a write to the open device failed

char notices[1024] = "";  // every notice given, one per line

// The back end in place; ReleaseAllPorts reads it in a signal handler too.
extern const PortsBackend DevicePorts;
std::atomic<const PortsBackend*> backend{&DevicePorts};

const PortsBackend& Ports() {
  return *backend.load();
}
std::atomic<int> traceFd{-1};  // the recording back end's file, -1 when none
std::atomic<bool> released{false};
std::atomic<int> writersActive{0};

int IndexOf(const PortEntry& p) {
  return static_cast<int>(&p - PortTable);
}

bool IsOutputOffset(PortKind kind, int off) {
  return kind == PortKind::Lpt ? (off == 0 || off == 2) : off == 4;
}
bool IsInputOffset(PortKind kind, int off) {
  return kind == PortKind::Lpt ? off == 1 : (off == 5 || off == 6);
}

void InitEntry(int i) {
  PortEntry& p = PortTable[i];
  p.kind = kDefaults[i].kind;
  p.number = kDefaults[i].number;
  p.base = kDefaults[i].base;
  std::snprintf(p.device, sizeof p.device, "%s", kDefaults[i].device);
  p.fd.store(-1);
  p.written.store(false);
  for (int r = 0; r < 8; ++r) {
    // An LPT status register reads as an empty bus; nothing plugged into a
    // COM port asserts a line.
    p.reg[r].store(IsInputOffset(p.kind, r) && p.kind == PortKind::Lpt ? 0xFF : 0x00);
    deviceReg[i][r].store(0);
  }
  openTried[i] = false;
  outputSynced[i] = false;
  noticeGiven[i] = false;
  deviceFailed[i].store(false);
}

[[maybe_unused]] const bool kTableReady = [] {
  for (int i = 0; i < kPortCount; ++i) InitEntry(i);
  return true;
}();

void LogWrite(uint16_t address, uint8_t value) {
  int n = PortWriteCount.fetch_add(1, std::memory_order_relaxed);
  if (n >= kPortLogSize) return;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  PortWriteLog[n] = {TickCount.load(std::memory_order_relaxed),
                     static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec, address, value};
}

// Writes digits of v into q[0..width-1], zero-padded on the left.
char* PutDecimal(char* q, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i, v /= 10) q[i] = static_cast<char>('0' + v % 10);
  return q + width;
}
char* PutHex(char* q, unsigned v, int width) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = width - 1; i >= 0; --i, v >>= 4) q[i] = kDigits[v & 0xF];
  return q + width;
}

// One trace line of a fixed 41 bytes; no allocation, no stdio: this runs
// on the tick thread and inside the exit chain's signal handler.
void TraceWrite(uint16_t address, uint8_t value, char kind) {
  int fd = traceFd.load(std::memory_order_relaxed);
  if (fd < 0) return;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t nanos =
      static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
  char line[48];
  char* q = PutDecimal(line, TickCount.load(std::memory_order_relaxed), 10);
  *q++ = ' ';
  q = PutDecimal(q, nanos, 19);
  *q++ = ' ';
  q = PutHex(q, address, 4);
  *q++ = ' ';
  q = PutHex(q, value, 2);
  *q++ = ' ';
  *q++ = kind;
  *q++ = '\n';
  // O_APPEND: each line lands whole at the end, whichever thread writes.
  ssize_t ignored = ::write(fd, line, static_cast<std::size_t>(q - line));
  (void)ignored;
}

// Keeps a notice for PortNotices and, while no screen is up, writes it to
// standard error.
void AddNotice(const char* line) {
  std::size_t used = std::strlen(notices);
  std::snprintf(notices + used, sizeof notices - used, "%s", line);
  // On standard error while no screen is up, and again after the end.
  StartupNotice(line);
}

int ModemBits(uint8_t mcr) {
  return ((mcr & 0x01) ? TIOCM_DTR : 0) | ((mcr & 0x02) ? TIOCM_RTS : 0);
}

// Brings the device's line for register off to value. force: write even when
// the device is believed to hold it already.
void DeviceWrite(PortEntry& p, int off, uint8_t value, bool force) {
  int i = IndexOf(p);
  int fd = p.fd.load();
  if (fd < 0 || !IsOutputOffset(p.kind, off)) return;
  uint8_t before = deviceReg[i][off].load();
  bool ok = true;
  if (p.kind == PortKind::Lpt) {
    if (!force && before == value) return;
    unsigned char b = value;
    ok = ::ioctl(fd, off == 0 ? PPWDATA : PPWCONTROL, &b) == 0;
  } else {
    int now = ModemBits(value);
    int was = force ? (~now & (TIOCM_DTR | TIOCM_RTS)) : ModemBits(before);
    int raise = now & ~was;
    int drop = was & ~now;
    if (force) raise = now;
    if (raise && ::ioctl(fd, TIOCMBIS, &raise) != 0) ok = false;
    if (drop && ::ioctl(fd, TIOCMBIC, &drop) != 0) ok = false;
  }
  deviceReg[i][off].store(value);
  if (!ok) deviceFailed[i].store(true);
}

int OpenLpt(const char* path, const char*& why) {
  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    why = "not a character device";
  } else if (::ioctl(fd, PPCLAIM) != 0) {
    why = errno == ENOTTY || errno == EINVAL ? "not a parallel port" : std::strerror(errno);
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

int OpenCom(const char* path, const char*& why) {
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  // Linux has just raised DTR and RTS: drop them before anything else, so
  // that opening the port never keys the transmitter.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIC, &lines) != 0) {
    why = "not a serial port with modem lines";
    ::close(fd);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    why = "not a character device";
    ::close(fd);
    return -1;
  }
  // Dropped again by the kernel on the last close; no carrier needed.
  struct termios tio;
  if (::tcgetattr(fd, &tio) == 0) {
    tio.c_cflag |= HUPCL | CLOCAL;
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

void CloseEntry(PortEntry& p) {
  int i = IndexOf(p);
  int fd = p.fd.exchange(-1);
  if (fd >= 0) {
    if (p.kind == PortKind::Lpt) {
      ::ioctl(fd, PPRELEASE);
    } else {
      int lines = TIOCM_DTR | TIOCM_RTS;
      ::ioctl(fd, TIOCMBIC, &lines);
    }
    ::close(fd);
  }
  openTried[i] = false;
  outputSynced[i] = false;
  deviceFailed[i].store(false);
}

void PauseMicros(long us) {
  struct timespec ts = {0, us * 1000};
  nanosleep(&ts, nullptr);
}

}  // namespace

void ResetPorts() {
  ClosePorts();
  for (int i = 0; i < kPortCount; ++i) InitEntry(i);
  released.store(false);
  PortWriteCount.store(0);
  notices[0] = '\0';
}

const char* PortNotices() {
  return notices;
}

uint16_t BiosPortAddress(PortKind kind, int n) {
  int max = kind == PortKind::Lpt ? kLptPorts : kComPorts;
  if (n < 1 || n > max) return 0;
  return PortTable[(kind == PortKind::Lpt ? 0 : kLptPorts) + n - 1].base;
}

PortEntry* FindPortByBase(uint16_t base) {
  if (base == 0) return nullptr;
  for (PortEntry& p : PortTable)
    if (p.base == base) return &p;
  return nullptr;
}

PortEntry* FindPortByAddress(uint16_t address) {
  for (PortEntry& p : PortTable)
    if (address >= p.base && address < p.base + 8) return &p;
  return nullptr;
}

const char* PortName(const PortEntry& p) {
  return kDefaults[IndexOf(p)].name;
}

bool SetPortDevice(PortKind kind, int n, std::string_view path) {
  uint16_t base = BiosPortAddress(kind, n);
  if (base == 0 || path.empty() || path[0] != '/' || path.size() >= kPortDeviceMax) return false;
  for (char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  PortEntry& p = *FindPortByBase(base);
  {
    InterruptGuard g;
    CloseEntry(p);
  }
  std::memcpy(p.device, path.data(), path.size());
  p.device[path.size()] = '\0';
  noticeGiven[IndexOf(p)] = false;
  return true;
}

bool ApplyPortDeviceSetting(std::string_view key, std::string_view value) {
  if (key.size() != 7) return false;
  char k[8];
  for (int i = 0; i < 7; ++i) {
    char c = key[i];
    k[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  k[7] = '\0';
  PortKind kind;
  if (std::strncmp(k, "LPT", 3) == 0) {
    kind = PortKind::Lpt;
  } else if (std::strncmp(k, "COM", 3) == 0) {
    kind = PortKind::Com;
  } else {
    return false;
  }
  if (k[3] < '0' || k[3] > '9' || std::strcmp(k + 4, "DEV") != 0) return false;
  // Blanks at the end of a settings value are never part of a device name.
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  SetPortDevice(kind, k[3] - '0', value);
  return true;
}

bool OpenPortAt(uint16_t base, const char* what, bool forOutput) {
  PortEntry* p = FindPortByBase(base);
  if (!p) return false;
  return Ports().open(*p, what, forOutput);
}

namespace {

bool DeviceOpen(PortEntry& entry, const char* what, bool forOutput) {
  PortEntry* p = &entry;
  int i = IndexOf(*p);
  if (!openTried[i]) {
    openTried[i] = true;
    const char* why = "";
    int fd = p->kind == PortKind::Lpt ? OpenLpt(p->device, why) : OpenCom(p->device, why);
    if (fd >= 0) {
      InterruptGuard g;
      for (int r = 0; r < 8; ++r) deviceReg[i][r].store(0);
      p->fd.store(fd);
    } else if (!noticeGiven[i]) {
      noticeGiven[i] = true;
      char line[256];
      std::snprintf(line, sizeof line, "tavo: %s %s (%s): %s; its lines are not connected\n",
                    what ? what : "port", PortName(*p), EscapeControls(p->device).c_str(), why);
      AddNotice(line);
    }
  }
  // A device holds whatever was last put on its lines (a parallel port keeps
  // what the previous program left), so the first output open of a device
  // writes the registers out, also when the program wrote them before the
  // open (the settings reader's key register 0 comes first).
  bool unsynced = p->fd.load() >= 0 && !outputSynced[i];
  if (forOutput && (!p->written.load() || unsynced)) {
    InterruptGuard g;
    p->written.store(true);
    if (p->fd.load() >= 0) outputSynced[i] = true;
    if (!released.load())
      for (int r = 0; r < 8; ++r)
        if (IsOutputOffset(p->kind, r)) DeviceWrite(*p, r, p->reg[r].load(), true);
  }
  return PortConnected(p->base);
}

bool DeviceConnected(const PortEntry& p) {
  return p.fd.load() >= 0 && !deviceFailed[IndexOf(p)].load();
}

bool DeviceReadInput(const PortEntry& p, int off, uint8_t& value) {
  int fd = p.fd.load();
  if (fd < 0 || !IsInputOffset(p.kind, off)) return false;
  if (p.kind == PortKind::Lpt) {
    unsigned char b;
    if (::ioctl(fd, PPRSTATUS, &b) != 0) return false;
    value = b;
    return true;
  }
  int m;
  if (off != 6 || ::ioctl(fd, TIOCMGET, &m) != 0) return false;
  value = static_cast<uint8_t>(((m & TIOCM_CTS) ? 0x10 : 0) | ((m & TIOCM_DSR) ? 0x20 : 0) |
                               ((m & TIOCM_RI) ? 0x40 : 0) | ((m & TIOCM_CD) ? 0x80 : 0));
  return true;
}

void DeviceSetBreak(const PortEntry& p, bool on) {
  int fd = p.fd.load();
  if (fd >= 0) ::ioctl(fd, on ? TIOCSBRK : TIOCCBRK);
}

// A COM device's CTS and DSR changes: TIOCGICOUNT counts them, so that a
// change between two waits is not missed; TIOCMIWAIT waits for the next.
bool DeviceWaitInput(const PortEntry& p, uint32_t& cookie) {
  int fd = p.fd.load();
  if (fd < 0 || p.kind != PortKind::Com) return false;
  struct serial_icounter_struct c = {};
  bool counted = ::ioctl(fd, TIOCGICOUNT, &c) == 0;
  uint32_t now = static_cast<uint32_t>(c.cts + c.dsr) + 1;  // 0: not counted yet
  if (counted && cookie != 0 && now != cookie) {
    cookie = now;
    return true;
  }
  if (::ioctl(fd, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR) != 0 && errno != EINTR) return false;
  if (counted && ::ioctl(fd, TIOCGICOUNT, &c) == 0)
    cookie = static_cast<uint32_t>(c.cts + c.dsr) + 1;
  return true;
}

// Bumped by every SetTestPortInput; the test back end's wait is a futex
// on it.
std::atomic<uint32_t> testInputs{1};

long FutexOn(std::atomic<uint32_t>* word, int op, uint32_t value) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value,
                 nullptr, nullptr, 0);
}

// Like the device's wait it is left only by a change or a signal (EINTR),
// so that the end of a watch is tested the way it ends a device's.
bool TestWaitInput(const PortEntry&, uint32_t& cookie) {
  if (cookie == 0) cookie = testInputs.load();
  while (testInputs.load() == cookie)
    if (FutexOn(&testInputs, FUTEX_WAIT, cookie) != 0 && errno == EINTR) return true;
  cookie = testInputs.load();
  return true;
}

bool TestOpen(PortEntry& p, const char*, bool forOutput) {
  if (forOutput) p.written.store(true);
  return true;
}
bool TestConnected(const PortEntry&) {
  return true;
}
bool TestReadInput(const PortEntry&, int, uint8_t&) {
  return false;
}
void TestSetBreak(const PortEntry&, bool) {}

const PortsBackend DevicePorts = {DeviceOpen,     DeviceConnected, DeviceReadInput,
                                  DeviceSetBreak, nullptr,         DeviceWaitInput};

}  // namespace

const PortsBackend TestPorts = {TestOpen,     TestConnected, TestReadInput,
                                TestSetBreak, LogWrite,      TestWaitInput};

bool PortConnected(uint16_t base) {
  PortEntry* p = FindPortByBase(base);
  if (!p) return false;
  return Ports().connected(*p);
}

void PortSetBreak(uint16_t base, bool on) {
  PortEntry* p = FindPortByBase(base);
  if (!p || p->kind != PortKind::Com) return;
  Ports().setBreak(*p, on);
}

void ClosePorts() {
  InterruptGuard g;
  for (PortEntry& p : PortTable) CloseEntry(p);
}

uint8_t PortRead(uint16_t address) {
  PortEntry* p = FindPortByAddress(address);
  if (!p) return 0xFF;
  int off = address - p->base;
  uint8_t value;
  if (Ports().readInput(*p, off, value)) return value;
  return p->reg[off].load(std::memory_order_relaxed);
}

void PortWrite(uint16_t address, uint8_t value) {
  PortEntry* p = FindPortByAddress(address);
  if (!p) return;
  int off = address - p->base;
  InterruptGuard g;
  p->reg[off].store(value, std::memory_order_relaxed);
  if (IsOutputOffset(p->kind, off)) p->written.store(true, std::memory_order_relaxed);
  if (const auto wrote = Ports().wrote) wrote(address, value);
  // Pairs with ReleaseAllPorts: either this write sees the latch, or the
  // release waits until the write is through and then undoes it.
  writersActive.fetch_add(1);
  if (!released.load()) {
    DeviceWrite(*p, off, value, false);
    TraceWrite(address, value, 'W');
  } else {
    TraceWrite(address, value, 'M');
  }
  writersActive.fetch_sub(1);
}

void ReleaseAllPorts() {
  released.store(true);
  // A write in progress on another thread finishes within one ioctl; one
  // interrupted on this very thread never will, hence the bound.
  for (int waited = 0; writersActive.load() != 0 && waited < 200; ++waited) PauseMicros(100);
  for (PortEntry& p : PortTable) {
    if (!p.written.load()) continue;
    for (int r = 0; r < 8; ++r) {
      if (!IsOutputOffset(p.kind, r)) continue;
      p.reg[r].store(0);
      if (const auto wrote = Ports().wrote) wrote(static_cast<uint16_t>(p.base + r), 0);
      DeviceWrite(p, r, 0, true);
      TraceWrite(static_cast<uint16_t>(p.base + r), 0, 'R');
    }
  }
}

bool PortsReleased() {
  return released.load();
}

void UsePorts(const PortsBackend* b) {
  backend.store(b ? b : &DevicePorts);
}
bool UsingTestPorts() {
  return backend.load() == &TestPorts;
}

void SetTestPortInput(uint16_t address, uint8_t value) {
  PortEntry* p = FindPortByAddress(address);
  if (!p) return;
  p->reg[address - p->base].store(value);
  testInputs.fetch_add(1);
  FutexOn(&testInputs, FUTEX_WAKE, INT32_MAX);
}

namespace {

// The watch: its port, and a generation that every start and stop moves
// on, so that a thread of an ended watch does nothing more.
std::atomic<uint16_t> watchedBase{0};
std::atomic<uint32_t> watchGeneration{0};
std::atomic<bool> watchFailed{false};

std::atomic<int> watchThreads{0};

// The running watch's thread while it may be signalled: set by the start,
// cleared by the stop that signals it or by the thread itself as it
// leaves on its own (a port without the wait), both under the lock, so
// that a thread is never signalled after it has gone. (Holds are a few
// instructions; the thread is detached.)
pthread_mutex_t watchLock = PTHREAD_MUTEX_INITIALIZER;
bool watchThreadLive = false;
pthread_t watchThread;

struct Watch {
  PortEntry* port;
  const PortsBackend* ports;
  uint32_t generation;
  uint32_t cookie;
};

// Ending a watch: its thread is sent kWatchStopSignal, which only that
// thread takes. Blocked in the wait, the wait returns (EINTR); between its
// look at the generation and the wait, where the signal would be lost, the
// handler leaves the wait before it starts, jumping back to the thread's
// start. Waits and the jump's way out are system calls and atomics only.
const int kWatchStopSignal = SIGRTMIN + 2;
thread_local sigjmp_buf* volatile watchJump = nullptr;  // set while the thread may be left

void OnWatchStop(int) {
  sigjmp_buf* jump = watchJump;
  if (!jump) return;
  watchJump = nullptr;
  siglongjmp(*jump, 1);
}

void* WatchMain(void* arg) {
  Watch w = *static_cast<Watch*>(arg);
  delete static_cast<Watch*>(arg);
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) == 0) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, kWatchStopSignal);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    for (;;) {
      // The stop moves the generation on before it signals: either the
      // look below sees it, or the signal comes after this point.
      watchJump = &jump;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (watchGeneration.load() != w.generation) break;
      bool waited = w.ports->waitInput(*w.port, w.cookie);
      watchJump = nullptr;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (watchGeneration.load() != w.generation) break;
      if (!waited) watchFailed.store(true);
      // The key wait polls the levers now (or, failed, from now on).
      IdleWake();
      if (!waited) break;
    }
  }
  watchJump = nullptr;
  pthread_mutex_lock(&watchLock);
  if (watchGeneration.load() == w.generation) watchThreadLive = false;
  pthread_mutex_unlock(&watchLock);
  watchThreads.fetch_sub(1);
  return nullptr;
}

void InstallWatchStop() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa = {};
  sa.sa_handler = OnWatchStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the wait returns EINTR
  sigaction(kWatchStopSignal, &sa, nullptr);
}

}  // namespace

bool WatchPortInput(uint16_t base) {
  PortEntry* p = FindPortByBase(base);
  const PortsBackend* ports = backend.load();
  if (!p || p->kind != PortKind::Com || !ports->waitInput || !ports->connected(*p)) return false;
  StopPortInputWatch();
  InstallWatchStop();
  IdleWakeFd();  // the wake-up pipe exists before the thread may write it
  pthread_mutex_lock(&watchLock);
  auto* w = new Watch{p, ports, watchGeneration.fetch_add(1) + 1, 0};
  // The first cookie now: a change from here on is seen by the first wait.
  if (ports->waitInput == TestWaitInput) w->cookie = testInputs.load();
  watchFailed.store(false);
  watchedBase.store(base);
  // Signals go to the main thread; the thread takes only its stop.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  watchThreads.fetch_add(1);
  int rc = pthread_create(&watchThread, &attr, WatchMain, w);
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  watchThreadLive = rc == 0;
  pthread_mutex_unlock(&watchLock);
  if (rc != 0) {
    watchThreads.fetch_sub(1);
    delete w;
    watchedBase.store(0);
    return false;
  }
  return true;
}

bool PortInputWatched(uint16_t base) {
  return base != 0 && watchedBase.load() == base && !watchFailed.load();
}

void StopPortInputWatch() {
  watchedBase.store(0);
  pthread_mutex_lock(&watchLock);
  watchGeneration.fetch_add(1);
  if (watchThreadLive) pthread_kill(watchThread, kWatchStopSignal);
  watchThreadLive = false;
  pthread_mutex_unlock(&watchLock);
}

int PortWatchThreads() {
  return watchThreads.load();
}

bool UsePortTrace(const char* path, const char** why) {
  UsePorts(&TestPorts);
  int fd =
      path && *path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644) : -1;
  if (fd < 0) {
    if (why) *why = path && *path ? std::strerror(errno) : "no file name";
    return false;
  }
  int old = traceFd.exchange(fd);
  if (old >= 0) ::close(old);
  return true;
}

bool UsePortTraceFromEnvironment() {
  const char* path = std::getenv(kPortTraceVariable);
  if (!path || !*path) return false;
  const char* why = "";
  if (UsePortTrace(path, &why)) return true;
  char line[256];
  std::snprintf(line, sizeof line, "tavo: port trace %.160s: %s; no port device is opened\n", path,
                why);
  AddNotice(line);
  return false;
}

void ClosePortTrace() {
  int fd = traceFd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

bool UsingPortTrace() {
  return traceFd.load() >= 0;
}
