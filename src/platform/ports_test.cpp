// The port table (conventional base addresses, Linux devices, the tavo.cfg
// overrides), the register file of the test back end and its write log.
#include "platform/ports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/tick.h"

namespace {

class PortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestPorts(true);
    ResetPorts();
    TickCount.store(0);
  }
  void TearDown() override { ResetPorts(); }
};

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
  EXPECT_EQ(PortRead(0x3FE), 0xFF);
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
  UseTestPorts(false);
  EXPECT_FALSE(PortConnected(0x3F8)) << "nothing opened on the real back end";
  UseTestPorts(true);
}

}  // namespace
