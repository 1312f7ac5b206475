// The serial driver over a pseudo-terminal standing in for the TNC: the
// port check and its error codes, the line format on the device, the rings'
// limits with nothing lost end to end, the order of queued bytes, and a
// device that is not there, is not a tty, or goes away.
#include "serial/driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/serialline.h"
#include "serial/serial_fixture.h"

namespace {

class Driver : public ::testing::Test {
 protected:
  FakeTnc tnc;
  void SetUp() override {
    ResetPorts();
    ResetSerial();
    ASSERT_TRUE(tnc.Ok());
    ASSERT_TRUE(SetPortDevice(PortKind::Com, 1, tnc.slave));
  }
  void TearDown() override { ResetSerial(); }
  void Open() {
    SetupCOMPort(1, 7, 8, 0, 1);
    InstallInt(1);
    ASSERT_EQ(Serial.ComErrorCode, 0);
    ASSERT_EQ(LinePhaseOf(1), LinePhase::Up);
  }
  std::string Notice() {
    char text[kLineNoticeMax];
    return TakeLineNotice(1, text, sizeof text) ? text : "";
  }
};

TEST_F(Driver, PortsOtherThanOneAndTwoGiveErrorOneAndDoNothing) {
  for (uint8_t port : {0, 3}) {
    struct Op {
      const char* name;
      void (*run)(uint8_t);
    } ops[] = {
        {"SetupCOMPort", [](uint8_t p) { SetupCOMPort(p, 4, 8, 0, 1); }},
        {"InstallInt", [](uint8_t p) { InstallInt(p); }},
        {"RemoveInt", [](uint8_t p) { RemoveInt(p); }},
        {"WriteCOM", [](uint8_t p) { EXPECT_FALSE(WriteCOM(p, "x")); }},
        {"IWriteCOM", [](uint8_t p) { IWriteCOM(p, "x"); }},
        {"Set_DTR_RTS", [](uint8_t p) { Set_DTR_RTS(p, true); }},
    };
    for (const Op& op : ops) {
      Serial.ComErrorCode = 0;
      op.run(port);
      EXPECT_EQ(Serial.ComErrorCode, 1) << op.name << " port " << int(port);
      EXPECT_EQ(Serial.ComErrorPort, port) << op.name;
    }
  }
  EXPECT_FALSE(LineReady(1));  // nothing opened
  EXPECT_EQ(Serial.HookedIrqs, 0);
}

TEST_F(Driver, InstalledStateIsChecked) {
  RemoveInt(1);
  EXPECT_EQ(Serial.ComErrorCode, 3);
  EXPECT_FALSE(WriteCOM(1, "x"));
  EXPECT_EQ(Serial.ComErrorCode, 3);
  IWriteCOM(2, "x");
  EXPECT_EQ(Serial.ComErrorCode, 3);
  EXPECT_EQ(Serial.ComErrorPort, 2);
  Open();
  EXPECT_EQ(Serial.HookedIrqs, 1 << 4);
  InstallInt(1);
  EXPECT_EQ(Serial.ComErrorCode, 2);
  EXPECT_TRUE(LineRunning(1));  // the line served before goes on
  RemoveInt(1);
  EXPECT_EQ(Serial.ComErrorCode, 0);
  EXPECT_EQ(Serial.HookedIrqs, 0);
  EXPECT_FALSE(LineRunning(1));
  EXPECT_FALSE(LineReady(1));  // the device is let go
}

// A pseudo-terminal keeps the speed and the stop bits it is given (it
// always reports 8 data bits without parity); the size and parity bits are
// tested on their own in the platform's tests.
TEST_F(Driver, LineFormatReachesTheDevice) {
  struct Case {
    uint8_t speed, stop;
    long bps;
  } cases[] = {{4, 1, 1200}, {0, 2, 110}, {1, 1, 150}, {7, 1, 9600}, {8, 2, 19200}, {9, 1, 38400}};
  for (const Case& c : cases) {
    SetupCOMPort(1, c.speed, 8, 0, c.stop);
    long bps = 0;
    int data = 0, parity = -1, stop = 0;
    ASSERT_TRUE(LineGetFormat(1, bps, data, parity, stop));
    EXPECT_EQ(bps, c.bps) << "speed index " << int(c.speed);
    EXPECT_EQ(data, 8);
    EXPECT_EQ(parity, 0);
    EXPECT_EQ(stop, c.stop);
  }
  SetupCOMPort(1, 12, 8, 0, 1);  // no such index: the speed stays
  long bps = 0;
  int data, parity, stop;
  ASSERT_TRUE(LineGetFormat(1, bps, data, parity, stop));
  EXPECT_EQ(bps, 38400);
  EXPECT_EQ(BaudDivisor[4], 0x0060);
}

TEST_F(Driver, ThreadedEmptyWriteAndExtendedKeyOrder) {
  Open();
  IWriteCOM(1, "");
  EXPECT_EQ(Serial.ComErrorCode, 0);
  EXPECT_EQ(TxCount(1), 0);
  EXPECT_EQ(tnc.Read(1, 100), "");
  IWriteCOM(1, std::string("\x1b\x3b", 2));
  IWriteCOM(1, "A\r");
  EXPECT_EQ(tnc.Read(4), std::string("\x1b\x3b"
                                     "A\r",
                                     4));
  EXPECT_TRUE(WriteCOM(1, "direct"));
  EXPECT_EQ(tnc.Read(6), "direct");
}

TEST_F(Driver, ThreadedReceiveRingNeverOverfillsAndLosesNothing) {
  Open();
  std::string sent;
  for (int i = 0; i < 6000; ++i) sent += static_cast<char>('!' + i % 90);
  std::thread writer([&] { tnc.Send(sent); });
  std::string got;
  int most = 0;
  uint8_t buf[16];
  WaitUntil(
      [&] {
        most = std::max(most, RxCount(1));
        int n = TakeReceived(1, buf, 7);  // a slow client
        got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
        return got.size() >= sent.size();
      },
      20000);
  writer.join();
  EXPECT_EQ(most, kRxRingSize - 1);  // it filled, and went no further
  EXPECT_EQ(got, sent);
}

TEST_F(Driver, ThreadedTransmitRingNeverOverfillsAndLosesNothing) {
  Open();
  // More than the pseudo-terminal buffers, read only after a pause: the
  // ring fills and IWriteCOM waits for the line thread.
  std::string sent;
  for (int i = 0; i < 100000; ++i) sent += static_cast<char>('A' + i % 26);
  std::atomic<int> most{0};
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int idle = 0; got.size() < sent.size() && idle < 300;) {
      most = std::max(most.load(), TxCount(1));
      std::string part = tnc.Read(1, 10);
      idle = part.empty() ? idle + 1 : 0;
      got += part;
    }
  });
  for (std::size_t i = 0; i < sent.size(); i += 255) {
    IWriteCOM(1, sent.substr(i, 255));
    EXPECT_EQ(Serial.ComErrorCode, 0) << "at " << i;
    most = std::max(most.load(), TxCount(1));
  }
  reader.join();
  EXPECT_LE(most.load(), kTxRingSize - 1);
  EXPECT_GT(most.load(), kTxRingSize / 2);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_EQ(got, sent);
}

TEST_F(Driver, ThreadedDeviceThatGoesAwayIsTold) {
  Open();
  tnc.Send("last words");
  uint8_t buf[32];
  std::string got;
  ASSERT_TRUE(WaitUntil([&] {
    got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(TakeReceived(1, buf, 32)));
    return got == "last words";
  }));
  tnc.Close();  // the adapter is pulled
  ASSERT_TRUE(WaitUntil([] { return LinePhaseOf(1) == LinePhase::Down; }));
  EXPECT_NE(Notice().find("serial line lost"), std::string::npos);
  IWriteCOM(1, "x");
  EXPECT_EQ(Serial.ComErrorCode, 4);  // nothing taken, nothing hangs
  RemoveInt(1);
  EXPECT_EQ(Serial.ComErrorCode, 0);
}

TEST_F(Driver, DeviceThatCannotBeUsedLeavesThePortUnconnected) {
  struct Case {
    const char* path;
    const char* why;
    const char* shown;  // the path in the notice
  } cases[] = {{"/dev/null", "not a serial line", "/dev/null"},
               {"/nonexistent/tty", "No such file", "/nonexistent/tty"},
               // A control character from tavo.cfg is shown escaped.
               {"/nonexistent/tty\xc2\x9b"
                "31m",
                "No such file", "/nonexistent/tty\\u009B31m"}};
  for (const Case& c : cases) {
    ResetSerial();
    ASSERT_TRUE(SetPortDevice(PortKind::Com, 1, c.path));
    SetupCOMPort(1, 4, 8, 0, 1);
    InstallInt(1);
    EXPECT_EQ(Serial.ComErrorCode, 0) << c.path;
    EXPECT_EQ(LinePhaseOf(1), LinePhase::Closed) << c.path;
    std::string told = Notice();
    EXPECT_NE(told.find(c.why), std::string::npos) << told;
    EXPECT_NE(told.find(c.shown), std::string::npos) << told;
    SetupCOMPort(1, 4, 8, 0, 1);  // told once
    EXPECT_EQ(Notice(), "");
    IWriteCOM(1, "x");
    EXPECT_EQ(Serial.ComErrorCode, 4);
    EXPECT_FALSE(WriteCOM(1, "x"));
  }
}

}  // namespace

namespace {

TEST_F(Driver, ThreadedBothPortsServeTheirOwnLines) {
  FakeTnc second;
  ASSERT_TRUE(second.Ok());
  ASSERT_TRUE(SetPortDevice(PortKind::Com, 2, second.slave));
  Open();
  SetupCOMPort(2, 4, 8, 0, 1);
  InstallInt(2);
  ASSERT_EQ(LinePhaseOf(2), LinePhase::Up);
  EXPECT_EQ(Serial.HookedIrqs, (1 << 4) | (1 << 3));
  tnc.Send("one");
  second.Send("two");
  IWriteCOM(1, "to one");
  IWriteCOM(2, "to two");
  EXPECT_EQ(tnc.Read(6), "to one");
  EXPECT_EQ(second.Read(6), "to two");
  auto take = [](uint8_t port, std::size_t want = 3) {
    std::string got;
    uint8_t buf[16];
    WaitUntil([&] {
      got.append(reinterpret_cast<char*>(buf),
                 static_cast<std::size_t>(TakeReceived(port, buf, sizeof buf)));
      return got.size() >= want;
    });
    return got;
  };
  EXPECT_EQ(take(1), "one");
  EXPECT_EQ(take(2), "two");
  RemoveInt(2);  // the other port goes on
  EXPECT_EQ(Serial.HookedIrqs, 1 << 4);
  tnc.Send("still");
  EXPECT_EQ(take(1, 5), "still");
}

}  // namespace
