// Key, PTT and aux lines on LPT and COM as the transmitter interface sees
// them (register by register), the release on every way out, a port whose
// device is missing, and the sidetone switch.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "keyer/keyer_fixture.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/video.h"
#include "support/tempdir.h"

namespace {

using OutputTest = KeyerTest;

// A failing row's trace prints the operation as its position here, counted from 0, so 4 means
// TogglePtt; reordering the values changes what those numbers mean.
enum class Op { KeyDown, KeyUp, PttOn, PttOff, TogglePtt, AuxOn, AuxOff };

void Do(Op op) {
  switch (op) {
    case Op::KeyDown:
      KeyDown();
      break;
    case Op::KeyUp:
      KeyUp();
      break;
    case Op::PttOn:
      PttOn();
      break;
    case Op::PttOff:
      PttOff();
      break;
    case Op::TogglePtt:
      TogglePtt();
      break;
    case Op::AuxOn:
      AuxLineOn();
      break;
    case Op::AuxOff:
      AuxLineOff();
      break;
  }
}

// One operation on one port, with register contents before and after. COM rows leave both data
// fields at 0 and the test ignores them, since key and PTT share one register there.
struct RegisterRow {
  PortKind kind;
  Op op;
  uint8_t keyBefore, dataBefore;  // key register; LPT data register
  uint8_t keyAfter, dataAfter;
};

// The starting values carry bits the operation must clear or keep. KeyDown on LPT from 0x0C gives
// (0x0C | 0x01) & ~0x08 = 0x05: bit 2 survives and bit 3 goes. PttOff on COM keeps nothing but the
// key bit, so 0x8F & 0x01 = 0x01, while PttOn on LPT replaces 0xF7 outright with 0x08.
TEST_F(OutputTest, EachOperationChangesItsBitsOnly) {
  const RegisterRow rows[] = {
      // LPT at 378h: key register 37Ah, PTT in the data register 378h.
      {PortKind::Lpt, Op::KeyDown, 0x0C, 0x00, 0x05, 0x00},
      {PortKind::Lpt, Op::KeyUp, 0xFF, 0x00, 0xF6, 0x00},
      {PortKind::Lpt, Op::PttOn, 0x01, 0xF7, 0x01, 0x08},
      {PortKind::Lpt, Op::PttOff, 0x01, 0xFF, 0x01, 0x00},
      {PortKind::Lpt, Op::TogglePtt, 0x00, 0x21, 0x00, 0x29},
      {PortKind::Lpt, Op::TogglePtt, 0x00, 0x29, 0x00, 0x21},
      {PortKind::Lpt, Op::AuxOn, 0x05, 0x00, 0x85, 0x00},
      {PortKind::Lpt, Op::AuxOff, 0xFF, 0x00, 0x7F, 0x00},
      // COM at 3F8h: everything in the modem control register 3FCh.
      {PortKind::Com, Op::KeyDown, 0x0A, 0, 0x03, 0},
      {PortKind::Com, Op::KeyUp, 0x0B, 0, 0x02, 0},
      {PortKind::Com, Op::PttOn, 0x01, 0, 0x03, 0},
      {PortKind::Com, Op::PttOff, 0x8F, 0, 0x01, 0},
      {PortKind::Com, Op::PttOff, 0x82, 0, 0x00, 0},
      {PortKind::Com, Op::TogglePtt, 0x01, 0, 0x03, 0},
      {PortKind::Com, Op::TogglePtt, 0x03, 0, 0x01, 0},
      {PortKind::Com, Op::AuxOn, 0x03, 0, 0x83, 0},
      {PortKind::Com, Op::AuxOff, 0x83, 0, 0x03, 0},
  };
  for (const RegisterRow& r : rows) {
    ResetPorts();
    bool lpt = r.kind == PortKind::Lpt;
    SetCwPort(r.kind, lpt ? 0x378 : 0x3F8);
    uint16_t key = lpt ? 0x37A : 0x3FC;
    PortWrite(key, r.keyBefore);
    if (lpt) PortWrite(0x378, r.dataBefore);
    Do(r.op);
    SCOPED_TRACE(testing::Message() << (lpt ? "LPT" : "COM") << " op " << static_cast<int>(r.op));
    EXPECT_EQ(PortRead(key), r.keyAfter);
    if (lpt) {
      EXPECT_EQ(PortRead(0x378), r.dataAfter);
    }
  }
}

// The second COM port's base is 0x2F8, so its modem control register is 0x2FC. Dropping PTT while
// the key is down must not break the mark: 0x03 & 0x01 leaves 0x01.
TEST_F(OutputTest, ComKeyAndPttShareTheModemControlRegister) {
  SetCwPort(PortKind::Com, BiosPortAddress(PortKind::Com, 2));
  KeyDown();
  PttOn();
  EXPECT_EQ(PortRead(0x2FC), 0x03) << "DTR and RTS";
  PttOff();
  EXPECT_EQ(PortRead(0x2FC), 0x01) << "RTS dropped, DTR kept";
  KeyUp();
  EXPECT_EQ(PortRead(0x2FC), 0x00);
}

TEST_F(OutputTest, WriteKeyRegisterAndAuxPulse) {
  UseClock(&FakeClock);
  FakeClockSet({2026, 1, 1, 0, 0, 0, 0});
  int64_t t0 = ClockMillis();
  // With low bits set beforehand, a final 0 proves that the pulse overwrites the register; merely
  // clearing bit 7 would leave 0x0F.
  PortWrite(0x37A, 0x0F);
  AuxPulse();
  EXPECT_EQ(ClockMillis() - t0, 30);
  EXPECT_EQ(PortRead(0x37A), 0x00) << "whatever it held before";
  int n = PortWriteCount.load();
  // The seeding write may be in the log too, so the pulse is read from the end; this check keeps n
  // - 2 from going negative.
  ASSERT_GE(n, 2);
  EXPECT_EQ(PortWriteLog[n - 2].value, 0x80);
  EXPECT_EQ(PortWriteLog[n - 1].value, 0x00);
  UseClock(nullptr);
  WriteKeyRegister(0x42);
  EXPECT_EQ(PortRead(0x37A), 0x42) << "written as it is";
}

TEST_F(OutputTest, ExitHandlerReleasesKeyAndPtt) {
  for (PortKind kind : {PortKind::Lpt, PortKind::Com}) {
    // The LPT pass ends with the ports released, so they must be reset before the COM pass can key
    // again.
    ResetPorts();
    ResetExitChain();
    SetCwPort(kind, BiosPortAddress(kind, 1));
    KeyDown();
    PttOn();
    AuxLineOn();
    ToneOn(kSidetoneHz);
    RegisterTransmitterRelease();
    RunExitChain();
    EXPECT_EQ(PortRead(KeyRegisterAddress()), 0);
    EXPECT_EQ(PortRead(PttRegisterAddress()), 0);
    EXPECT_FALSE(KeyerOutput.toneOn.load());
    EXPECT_TRUE(PortsReleased());
    auto key = KeyEdges();
    // Calling back() on an empty list is undefined. A last edge that is off also shows that the
    // line really was keyed and then dropped, which a register reading 0 would not.
    ASSERT_FALSE(key.empty());
    EXPECT_FALSE(key.back().on);
    EXPECT_FALSE(PttEdges().back().on);
  }
  ResetExitChain();
}

TEST_F(OutputTest, MissingDeviceIsAnUnconnectedPortToldOnce) {
  UsePorts(nullptr);
  TempDir tmp("tavoout");  // for a device that is a plain file
  ASSERT_FALSE(tmp.path.empty());
  const struct {
    PortKind kind;
    std::string device;
    const char* reason;
  } rows[] = {
      {PortKind::Com, "/nonexistent/ttyUSB9", "No such file"},
      {PortKind::Com, "/dev/null", "not a serial port"},
      {PortKind::Lpt, "/dev/null", "not a parallel port"},
      {PortKind::Lpt, tmp / "plainfile", "not a character device"},
  };
  for (const auto& r : rows) {
    ResetPorts();
    // Just this row needs a file made. If creating it failed, the reason reported would differ and
    // the expectation below would catch it.
    if (r.device.find("plainfile") != std::string::npos)
      close(open(r.device.c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_TRUE(SetPortDevice(r.kind, 1, r.device));
    SetCwPort(r.kind, BiosPortAddress(r.kind, 1));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(OpenKeyPort()) << r.device;
    EXPECT_FALSE(OpenKeyPort());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(r.reason), std::string::npos) << err;
    EXPECT_NE(err.find(r.device), std::string::npos) << err;
    // The first newline must also be the last character, so a second line from the repeated open
    // fails. Empty output would pass here, as npos equals 0 - 1 in size_t, but the two searches
    // above reject it.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line, once: " << err;
    EXPECT_EQ(std::string(PortNotices()), err) << "kept for the screen too";
    EXPECT_FALSE(KeyPortConnected());
    KeyDown();
    PttOn();
    // Masked to the key bit because on COM PttOn has set bit 1 in the same register, giving 0x03.
    EXPECT_EQ(PortRead(KeyRegisterAddress()) & 0x01, 0x01) << "the emulated register takes it";
  }
  UsePorts(&TestPorts);
}

TEST_F(OutputTest, ToggleSidetoneWritesItsStateAndLeavesTheTone) {
  VideoReset();
  ToneOn(kSidetoneHz);
  const char* shown[] = {"Off", "On "};
  for (int i = 0; i < 2; ++i) {
    ToggleSidetone(76, 14);
    EXPECT_EQ(KeyerOutput.Sidetone.load(), i == 1);
    for (int k = 0; k < 3; ++k) {
      // Positions count from 1 and a cell takes two bytes, character then attribute: column 76 of
      // row 14 lies 13 full rows and 75 cells in. The trailing space of "On " wipes the last
      // letter of "Off".
      int cell = ((14 - 1) * kScreenCols + 76 - 1 + k) * 2;
      EXPECT_EQ(VideoRam[cell], static_cast<uint8_t>(shown[i][k]));
      EXPECT_EQ(VideoRam[cell + 1], 10);
    }
  }
  EXPECT_TRUE(KeyerOutput.toneOn.load()) << "the next key-up stops it";
}

}  // namespace
