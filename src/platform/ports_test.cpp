// The port table (conventional base addresses, Linux devices, the tavo.cfg
// overrides), the register file of the test back end and its write log, the
// recording back end's trace file, and the COM back end on a pseudo-terminal
// (and a real serial port when one is named for it).
#include "platform/ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/idle.h"
#include "platform/terminal.h"
#include "platform/tick.h"
#include "support/tempdir.h"

namespace {

class PortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePorts(&TestPorts);
    ResetPorts();
    TickCount.store(0);
  }
  void TearDown() override { ResetPorts(); }
};

// True when the idle chain's wake-up fires within ms (then it is cleared).
bool IdleWoken(int ms) {
  struct pollfd p = {IdleWakeFd(), POLLIN, 0};
  bool woken = ::poll(&p, 1, ms) == 1;
  IdleWakeClear();
  return woken;
}

// The paddle's serial port at rest: a change of its lines ends the key wait
// at once, each change again, and nothing after the watch has ended; a
// port that gives no wait for its lines is not watched.
class PortWatchThreaded : public PortsTest {};

TEST_F(PortWatchThreaded, AChangeOfTheLinesEndsTheKeyWait) {
  EXPECT_FALSE(WatchPortInput(0x378)) << "a parallel port has no wait";
  EXPECT_FALSE(WatchPortInput(0x1234)) << "no port there";
  IdleWakeClear();
  ASSERT_TRUE(WatchPortInput(0x2F8));
  EXPECT_TRUE(PortInputWatched(0x2F8));
  EXPECT_FALSE(PortInputWatched(0x3F8));
  for (uint8_t lines : {0x10, 0x30, 0x00}) {
    SetTestPortInput(0x2FE, lines);
    EXPECT_TRUE(IdleWoken(10000)) << "lines " << int(lines);
  }
  StopPortInputWatch();
  EXPECT_FALSE(PortInputWatched(0x2F8));
  IdleWoken(0);
  SetTestPortInput(0x2FE, 0x10);
  EXPECT_FALSE(IdleWoken(50)) << "the watch has ended";
  UsePorts(nullptr);
  EXPECT_FALSE(WatchPortInput(0x2F8)) << "a device that is not open gives no wait";
  UsePorts(&TestPorts);
}

// True when no watch thread is left within ms.
bool WatchThreadsGone(int ms) {
  for (int i = 0; i < ms && PortWatchThreads() > 0; ++i) ::poll(nullptr, 0, 1);
  return PortWatchThreads() == 0;
}

TEST_F(PortWatchThreaded, StoppingEndsTheThreadBlockedInItsWait) {
  // The test back end's wait, like a device's, is left only by a change of
  // the lines or a signal: the stop must wake the thread itself, and must
  // not wait for it. Started and stopped in a row, before the thread may
  // even have reached its wait, and again once it is surely in it.
  ASSERT_TRUE(WatchThreadsGone(10000));
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(WatchPortInput(0x2F8));
    StopPortInputWatch();
  }
  EXPECT_TRUE(WatchThreadsGone(10000)) << PortWatchThreads() << " watch threads left";
  IdleWakeClear();
  ASSERT_TRUE(WatchPortInput(0x2F8));
  SetTestPortInput(0x2FE, 0x10);
  ASSERT_TRUE(IdleWoken(10000)) << "the thread waits for the lines";
  StopPortInputWatch();
  EXPECT_TRUE(WatchThreadsGone(10000)) << "the thread stayed in its wait";
  SetTestPortInput(0x2FE, 0x00);
  EXPECT_FALSE(IdleWoken(50)) << "an ended watch wakes nobody";
}

TEST_F(PortsTest, TableHoldsTheConventionalAddressesAndDevices) {
  const struct {
    PortKind kind;
    int n;
    uint16_t base;
    const char* device;
    const char* name;
  } rows[] = {
      {PortKind::Lpt, 1, 0x378, "/dev/parport0", "LPT1"},
      {PortKind::Lpt, 2, 0x278, "/dev/parport1", "LPT2"},
      {PortKind::Lpt, 3, 0x3BC, "/dev/parport2", "LPT3"},
      {PortKind::Com, 1, 0x3F8, "/dev/ttyS0", "COM1"},
      {PortKind::Com, 2, 0x2F8, "/dev/ttyS1", "COM2"},
      {PortKind::Com, 3, 0x3E8, "/dev/ttyS2", "COM3"},
      {PortKind::Com, 4, 0x2E8, "/dev/ttyS3", "COM4"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(BiosPortAddress(r.kind, r.n), r.base) << r.name;
    PortEntry* p = FindPortByBase(r.base);
    ASSERT_NE(p, nullptr) << r.name;
    EXPECT_STREQ(p->device, r.device);
    EXPECT_STREQ(PortName(*p), r.name);
    EXPECT_EQ(p->kind, r.kind);
    EXPECT_EQ(p->number, r.n);
    for (int off = 0; off < 8; ++off) EXPECT_EQ(FindPortByAddress(r.base + off), p);
  }
  for (int n : {0, 4, 9}) EXPECT_EQ(BiosPortAddress(PortKind::Lpt, n), 0) << n;
  for (int n : {0, 5, -1}) EXPECT_EQ(BiosPortAddress(PortKind::Com, n), 0) << n;
  EXPECT_EQ(FindPortByBase(0), nullptr);
  EXPECT_EQ(FindPortByBase(0x379), nullptr) << "a register address is not a base";
  EXPECT_EQ(FindPortByAddress(0x380), nullptr);
}

TEST_F(PortsTest, DeviceKeysOverrideTheTable) {
  const struct {
    const char* key;
    const char* value;
    bool isKey;
    uint16_t base;       // port expected to change, 0 = none
    const char* device;  // its device afterwards
  } rows[] = {
      {"COM1DEV", "/dev/ttyUSB0", true, 0x3F8, "/dev/ttyUSB0"},
      {"com2dev", "/dev/serial/by-id/usb-FTDI-if00  ", true, 0x2F8,
       "/dev/serial/by-id/usb-FTDI-if00"},
      {"LPT1DEV", "/dev/parport1", true, 0x378, "/dev/parport1"},
      {"Lpt3Dev", "/dev/parport7\t", true, 0x3BC, "/dev/parport7"},
      {"LPT2DEV", "parport0", true, 0x278, "/dev/parport1"},      // relative: refused
      {"LPT2DEV", "", true, 0x278, "/dev/parport1"},              // empty: refused
      {"COM4DEV", "/dev/tty\x1b[2J", true, 0x2E8, "/dev/ttyS3"},  // control bytes: refused
      {"LPT4DEV", "/dev/parport3", true, 0, nullptr},             // no LPT4
      {"COM1DEVX", "/dev/ttyUSB1", false, 0, nullptr},
      {"CWPORT", "COM1", false, 0, nullptr},
  };
  for (const auto& r : rows) {
    ResetPorts();
    SCOPED_TRACE(r.key);
    EXPECT_EQ(ApplyPortDeviceSetting(r.key, r.value), r.isKey);
    if (r.base) {
      EXPECT_STREQ(FindPortByBase(r.base)->device, r.device);
    }
  }
  ResetPorts();
  std::string tooLong = "/dev/" + std::string(kPortDeviceMax, 'x');
  EXPECT_FALSE(SetPortDevice(PortKind::Com, 1, tooLong));
  EXPECT_STREQ(FindPortByBase(0x3F8)->device, "/dev/ttyS0");
}

TEST_F(PortsTest, RegistersReadBackWhatWasWritten) {
  PortWrite(0x37A, 0x85);
  PortWrite(0x3FC, 0x1B);
  EXPECT_EQ(PortRead(0x37A), 0x85);
  EXPECT_EQ(PortRead(0x3FC), 0x1B) << "bits without a pin are kept too";
  EXPECT_EQ(PortRead(0x379), 0xFF) << "an input register reads as an empty bus";
  EXPECT_EQ(PortRead(0x3FE), 0x00) << "nothing plugged into a COM port asserts a line";
  SetTestPortInput(0x379, 0x20);
  EXPECT_EQ(PortRead(0x379), 0x20);
  EXPECT_EQ(PortRead(0x100), 0xFF) << "no port there";
  PortWrite(0x100, 1);
  EXPECT_EQ(PortWriteCount.load(), 2) << "a write to no port is dropped";
}

TEST_F(PortsTest, WriteLogStampsEveryWriteWithItsTick) {
  PortWrite(0x378, 0x08);
  TickCount.store(17);
  PortWrite(0x378, 0x08);
  PortWrite(0x37A, 0x01);
  ASSERT_EQ(PortWriteCount.load(), 3);
  EXPECT_EQ(PortWriteLog[0].tick, 0u);
  EXPECT_EQ(PortWriteLog[1].tick, 17u) << "a write of the same value is recorded too";
  EXPECT_EQ(PortWriteLog[2].address, 0x37A);
  EXPECT_EQ(PortWriteLog[2].value, 0x01);
  EXPECT_LE(PortWriteLog[0].nanos, PortWriteLog[2].nanos);
}

TEST_F(PortsTest, ReleaseZeroesTheOutputRegistersOfPortsInUse) {
  PortWrite(0x378, 0x08);
  PortWrite(0x37A, 0x81);
  PortWrite(0x2FC, 0x03);
  SetTestPortInput(0x279, 0x30);
  ReleaseAllPorts();
  EXPECT_EQ(PortRead(0x378), 0);
  EXPECT_EQ(PortRead(0x37A), 0);
  EXPECT_EQ(PortRead(0x2FC), 0);
  EXPECT_EQ(PortRead(0x279), 0x30) << "inputs are left alone";
  EXPECT_FALSE(FindPortByBase(0x3F8)->written.load()) << "an unused port is not touched";
  EXPECT_TRUE(PortsReleased());
}

TEST_F(PortsTest, TestBackEndCountsAsConnected) {
  EXPECT_TRUE(OpenPortAt(0x3F8, "CW port", true));
  EXPECT_TRUE(PortConnected(0x3F8));
  EXPECT_FALSE(OpenPortAt(0x123, "CW port", true)) << "no port at that base";
  UsePorts(nullptr);
  EXPECT_FALSE(PortConnected(0x3F8)) << "nothing opened on the real back end";
  UsePorts(&TestPorts);
}

// A device path from tavo.cfg holding a control character (U+009B starts an
// escape sequence on some terminals) is shown escaped in the notice.
TEST_F(PortsTest, TheNotConnectedNoticeEscapesControlsOfTheDevicePath) {
  UsePorts(nullptr);
  ResetPorts();
  ASSERT_TRUE(SetPortDevice(PortKind::Com, 2,
                            "/nonexistent/tty\xc2\x9b"
                            "31m\x9b"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(OpenPortAt(0x2F8, "CW port", true));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("COM2 (/nonexistent/tty\\u009B31m\\x9B)"), std::string::npos) << err;
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(err[i]);
    EXPECT_TRUE(b >= 0x20 && b != 0x7F && b != 0xC2) << "byte " << i << " of " << err;
  }
  EXPECT_EQ(std::string(PortNotices()), err);
  ReleaseAllPorts();
  UsePorts(&TestPorts);
}

// ---- the recording back end ---------------------------------------------

struct TraceLine {
  uint32_t tick;
  uint64_t nanos;
  unsigned address;
  unsigned value;
  char kind;
};

std::vector<TraceLine> ReadTrace(const std::string& path, std::string* raw = nullptr) {
  std::ifstream f(path);
  std::stringstream all;
  all << f.rdbuf();
  if (raw) *raw = all.str();
  std::vector<TraceLine> out;
  std::string line;
  while (std::getline(all, line)) {
    TraceLine t{};
    char kind = 0;
    unsigned long long nanos = 0;
    if (std::sscanf(line.c_str(), "%u %llu %x %x %c", &t.tick, &nanos, &t.address, &t.value,
                    &kind) == 5) {
      t.nanos = nanos;
      t.kind = kind;
      out.push_back(t);
    }
  }
  return out;
}

class PortTraceTest : public PortsTest {
 protected:
  void SetUp() override {
    PortsTest::SetUp();
    ASSERT_FALSE(dir.path.empty());
    path = dir / "ports.trace";
  }
  void TearDown() override {
    ClosePortTrace();
    unsetenv(kPortTraceVariable);
    UsePorts(&TestPorts);
    PortsTest::TearDown();
  }
  TempDir dir{"tavotrace"};
  std::string path;
};

TEST_F(PortTraceTest, EveryWriteIsOneFixedLineWithItsKind) {
  UsePorts(nullptr);
  const char* why = "";
  ASSERT_TRUE(UsePortTrace(path.c_str(), &why)) << why;
  EXPECT_TRUE(UsingPortTrace());
  EXPECT_TRUE(UsingTestPorts()) << "no device is opened";
  EXPECT_TRUE(OpenPortAt(0x3F8, "CW port", true));
  TickCount.store(4294967295u);  // the widest tick
  PortWrite(0x3FC, 0x03);
  TickCount.store(7);
  PortWrite(0x378, 0x08);
  PortWrite(0x100, 0x01);  // no port: not a register write
  ReleaseAllPorts();
  PortWrite(0x3FC, 0x01);  // after the release: the register only
  std::string raw;
  std::vector<TraceLine> t = ReadTrace(path, &raw);
  // The release covers the output registers of the ports written, in table
  // order: LPT1 data and control, COM1 modem control.
  const struct {
    unsigned address, value;
    char kind;
  } want[] = {{0x3FC, 0x03, 'W'}, {0x378, 0x08, 'W'}, {0x378, 0x00, 'R'},
              {0x37A, 0x00, 'R'}, {0x3FC, 0x00, 'R'}, {0x3FC, 0x01, 'M'}};
  ASSERT_EQ(t.size(), std::size(want)) << raw;
  EXPECT_EQ(raw.size(), std::size(want) * 41) << "every line is 41 bytes:\n" << raw;
  EXPECT_EQ(raw.substr(0, 10), "4294967295");
  EXPECT_EQ(raw.substr(30, 11), " 03fc 03 W\n");
  for (std::size_t i = 0; i < t.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i].address, want[i].address);
    EXPECT_EQ(t[i].value, want[i].value);
    EXPECT_EQ(t[i].kind, want[i].kind);
    EXPECT_EQ(t[i].tick, i == 0 ? 4294967295u : 7u);
    if (i > 0) {
      EXPECT_LE(t[i - 1].nanos, t[i].nanos);
    }
  }
}

// Set by the handler below, which stands for the exit chain's.
volatile sig_atomic_t releasedInHandler = 0;
void ReleaseOnSignal(int) {
  ReleaseAllPorts();
  releasedInHandler = 1;
}

TEST_F(PortTraceTest, ReleaseInsideASignalHandlerIsRecorded) {
  ASSERT_TRUE(UsePortTrace(path.c_str(), nullptr));
  PortWrite(0x37A, 0x01);  // key down on LPT1
  PortWrite(0x378, 0x08);  // PTT on
  struct sigaction sa = {}, old = {};
  sa.sa_handler = ReleaseOnSignal;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  raise(SIGUSR1);
  sigaction(SIGUSR1, &old, nullptr);
  ASSERT_EQ(releasedInHandler, 1);
  std::vector<TraceLine> t = ReadTrace(path);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[2].kind, 'R');
  EXPECT_EQ(t[3].kind, 'R');
  unsigned seen = 0;
  for (int i = 2; i < 4; ++i) {
    EXPECT_EQ(t[i].value, 0u);
    seen |= t[i].address == 0x378 ? 1 : t[i].address == 0x37A ? 2 : 4;
  }
  EXPECT_EQ(seen, 3u) << "data and control of LPT1, nothing else";
}

TEST_F(PortTraceTest, TheEnvironmentChoosesTheTrace) {
  unsetenv(kPortTraceVariable);
  UsePorts(nullptr);
  EXPECT_FALSE(UsePortTraceFromEnvironment());
  EXPECT_FALSE(UsingTestPorts()) << "without the variable the devices stay";
  setenv(kPortTraceVariable, "", 1);
  EXPECT_FALSE(UsePortTraceFromEnvironment());
  EXPECT_FALSE(UsingTestPorts());

  setenv(kPortTraceVariable, path.c_str(), 1);
  ASSERT_TRUE(UsePortTraceFromEnvironment());
  PortWrite(0x2FC, 0x01);
  ClosePortTrace();
  EXPECT_FALSE(UsingPortTrace());
  // A second run appends to what the first wrote.
  ASSERT_TRUE(UsePortTraceFromEnvironment());
  PortWrite(0x2FC, 0x00);
  ClosePortTrace();
  std::vector<TraceLine> t = ReadTrace(path);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].value, 1u);
  EXPECT_EQ(t[1].value, 0u);
}

TEST_F(PortTraceTest, AFileThatCannotBeOpenedIsToldAndNoDeviceIsOpened) {
  UsePorts(nullptr);
  std::string bad = dir / "missing-dir/ports.trace";
  setenv(kPortTraceVariable, bad.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(UsePortTraceFromEnvironment());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(bad), std::string::npos) << err;
  EXPECT_NE(err.find("No such file"), std::string::npos) << err;
  EXPECT_EQ(std::string(PortNotices()), err);
  EXPECT_FALSE(UsingPortTrace());
  EXPECT_TRUE(UsingTestPorts()) << "asked for a trace: no device keyed instead";
}

// ---- the COM back end on a pseudo-terminal and a real serial port -------

// What the modem-line ioctls do on fd: true when they work.
bool ModemLinesWork(int fd) {
  int m = 0;
  return ::ioctl(fd, TIOCMGET, &m) == 0;
}

// The COM back end on device, as the keyer uses it: either the lines follow
// the register (the ioctls work) or the port is unconnected and nothing
// fails.
void CheckComBackEnd(const std::string& device, bool linesWork) {
  UsePorts(nullptr);
  ResetPorts();
  ASSERT_TRUE(SetPortDevice(PortKind::Com, 2, device));
  testing::internal::CaptureStderr();
  bool connected = OpenPortAt(0x2F8, "CW port", true);
  std::string err = testing::internal::GetCapturedStderr();
  if (!linesWork) {
    EXPECT_FALSE(connected) << device;
    EXPECT_FALSE(PortConnected(0x2F8));
    EXPECT_NE(err.find("COM2 (" + device + ")"), std::string::npos) << err;
    EXPECT_NE(err.find("not a serial port with modem lines"), std::string::npos) << err;
    EXPECT_EQ(std::string(PortNotices()), err);
    EXPECT_EQ(FindPortByBase(0x2F8)->fd.load(), -1) << "nothing kept open";
    PortWrite(0x2FC, 0x03);
    EXPECT_EQ(PortRead(0x2FC), 0x03) << "the emulated register takes the write";
    ReleaseAllPorts();
    EXPECT_EQ(PortRead(0x2FC), 0x00);
    UsePorts(&TestPorts);
    return;
  }
  ASSERT_TRUE(connected) << err;
  int fd = FindPortByBase(0x2F8)->fd.load();
  ASSERT_GE(fd, 0);
  auto lines = [&fd] {
    int m = 0;
    EXPECT_EQ(::ioctl(fd, TIOCMGET, &m), 0);
    return m & (TIOCM_DTR | TIOCM_RTS);
  };
  EXPECT_EQ(lines(), 0) << "DTR and RTS dropped at the open";
  const struct {
    uint8_t reg;
    int want;
  } steps[] = {{0x01, TIOCM_DTR},
               {0x03, TIOCM_DTR | TIOCM_RTS},
               {0x09, TIOCM_DTR},
               {0x82, TIOCM_RTS},
               {0x00, 0}};
  for (const auto& s : steps) {
    PortWrite(0x2FC, s.reg);
    EXPECT_EQ(lines(), s.want) << std::hex << int(s.reg);
  }
  // Written while the device was closed (as the settings reader's key
  // register write comes before the key port opens): the open brings the
  // lines to the register, whatever the device held.
  ASSERT_TRUE(SetPortDevice(PortKind::Com, 2, device));  // closed; opened again below
  PortWrite(0x2FC, 0x01);
  ASSERT_TRUE(OpenPortAt(0x2F8, "CW port", true));
  fd = FindPortByBase(0x2F8)->fd.load();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lines(), TIOCM_DTR) << "the register written before the open";
  PortWrite(0x2FC, 0x00);
  EXPECT_EQ(lines(), 0);
  PortWrite(0x2FC, 0x03);
  ReleaseAllPorts();
  EXPECT_EQ(lines(), 0) << "released";
  PortWrite(0x2FC, 0x01);
  EXPECT_EQ(lines(), 0) << "nothing keys it after the release";
  ResetPorts();
  UsePorts(&TestPorts);
}

// A pseudo-terminal pair; the slave's modem-line ioctls work or not,
// depending on the kernel (Linux ptys have none).
class PtyTest : public PortsTest {
 protected:
  void SetUp() override {
    PortsTest::SetUp();
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = ptsname(master);
    int probe = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    linesWork = ModemLinesWork(probe);
    close(probe);
  }
  void TearDown() override {
    if (master >= 0) close(master);
    PortsTest::TearDown();
  }
  int master = -1;
  std::string slave;
  bool linesWork = false;
};

TEST_F(PtyTest, ComBackEndFollowsTheModemLines) {
  if (!linesWork) GTEST_SKIP() << "pseudo-terminals here have no modem lines";
  CheckComBackEnd(slave, true);
}

TEST_F(PtyTest, ComBackEndWithoutModemLinesIsUnconnected) {
  if (linesWork) GTEST_SKIP() << "pseudo-terminals here have modem lines";
  CheckComBackEnd(slave, false);
}

// A real serial port is keyed only when named in TAVO_TEST_SERIAL_DEVICE: a
// transmitter or a console may hang on the machine's /dev/ttyS0.
TEST_F(PortsTest, ComBackEndOnANamedSerialPort) {
  const char* device = getenv("TAVO_TEST_SERIAL_DEVICE");
  if (!device || !*device) GTEST_SKIP() << "no TAVO_TEST_SERIAL_DEVICE named";
  int probe = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
  bool work = probe >= 0 && ModemLinesWork(probe);
  if (probe >= 0) close(probe);
  CheckComBackEnd(device, work);
}

}  // namespace
