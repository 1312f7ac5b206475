// The packet terminal over the driver's test line: the keys and what they
// send, echo at each visit, text received while the window is closed, the
// marked lines (what the line told, bytes skipped), NUL and BEL, a hostile
// byte stream, the speed label, the clock step and the idle hook.
#include "serial/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/notices.h"
#include "platform/ports.h"
#include "platform/render.h"
#include "platform/serialline.h"
#include "screen/keys.h"
#include "serial/driver.h"
#include "serial/serial_fixture.h"
#include "settings/settings.h"
#include "support/cells.h"
#include "support/tempdir.h"

namespace {

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreenForTest();
    ResetSettings();
    ResetTerminal();
    UseClock(&FakeClock);
    FakeClockSet({2026, 8, 20, 12, 34, 56, 0});
    UseKeyboard(&ScriptedKeyboard);
    BeepLog = {};
    UseSerialLine(1, &TestLine);
    SetupCOMPort(1, 4, 8, 0, 1);
    InstallInt(1);
    HookIdle();
  }
  void TearDown() override {
    ResetTerminal();
    UseClock(nullptr);
  }
  void Receive(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
      i += static_cast<std::size_t>(TestLineReceive(
          1, reinterpret_cast<const uint8_t*>(s.data() + i), static_cast<int>(s.size() - i)));
      RunIdle();  // the entry line's waits run the idle hook
    }
  }
  // One visit of the window: the keys, then Esc.
  void Visit(std::initializer_list<uint16_t> keys) {
    ScriptKeys(keys);
    ScriptKey(Key::Esc);
    RunTerminal();
  }
  // Row r (from 1) of what the window showed when it was last closed: 78
  // cells of the inside (screen columns 2..79, rows 4..22).
  std::string Row(int r) {
    std::string s;
    for (int c = 0; c < 78; ++c)
      s += static_cast<char>(Terminal.screenBlock[((r - 1) * 78 + c) * 2]);
    return s;
  }
  uint8_t RowAttr(int r) { return Terminal.screenBlock[(r - 1) * 78 * 2 + 1]; }
};

// What the window shows while it is open, read when the keys run out.
std::string seenWhileOpen;
std::string renderedWhileOpen;
void RenderThenLeave() {
  RenderState st;
  RenderReset(st, false);
  renderedWhileOpen.clear();
  RenderFrame(st, VideoRam, Cursor, 80, 25, renderedWhileOpen);
  ScriptKey(Key::Esc);
}
void ReadBottomFrameThenLeave() {
  seenWhileOpen = CellText(3, 23, 5);
  ScriptKey(Key::Esc);
}

TEST_F(TerminalTest, KeysAreSentAsTheTncExpectsThem) {
  Visit({0x3B00 /* F1 */, 0x1E61 /* a */, 0x1C0D /* Enter */, 0x260C /* Ctrl+L */,
         0x1200 /* Alt+E */, 0x48E0 /* grey Up */, 0x0000 /* a lone 0 */, 0x1205 /* Ctrl+E */});
  EXPECT_EQ(TestLineSent(1), std::string("\x1b\x3b"
                                         "a\r\x0c\x1b\x48\x00\x05",
                                         9));
  Visit({0x2D00 /* Alt+X leaves */, 0x1E61});
  EXPECT_EQ(TestLineSent(1), "");  // neither Alt+X nor Esc went out
  EXPECT_EQ(ScriptPending(), 2);   // Alt+X left at once
  ScriptClear();
}

TEST_F(TerminalTest, EveryVisitStartsWithEchoOff) {
  Visit({'a', 0x1200, 'b', 0x1C0D, 'c'});
  EXPECT_EQ(Row(1).substr(0, 2), "b ");
  EXPECT_EQ(Row(2).substr(0, 2), "c ");
  Visit({'d', 0x1200, 'e', 0x1200, 'f'});
  EXPECT_EQ(Row(2).substr(0, 3), "ce ");  // d and f not shown
  EXPECT_EQ(TestLineSent(1), "ab\rcdef");
  Visit({0x1200, 'x', 0x260C});  // Ctrl+L clears the window when echo is on
  EXPECT_EQ(Row(1), std::string(78, ' '));
  EXPECT_EQ(Row(2), std::string(78, ' '));
}

TEST_F(TerminalTest, TextReceivedWhileClosedFollowsTheOldContent) {
  Receive("one\r\n");
  Visit({});
  EXPECT_EQ(Row(1).substr(0, 4), "one ");
  // The window is closed: the contest screen is back.
  EXPECT_NE(CellText(2, 4, 3), "one");
  Receive("two\r\nthree");
  Visit({});
  EXPECT_EQ(Row(1).substr(0, 4), "one ");
  EXPECT_EQ(Row(2).substr(0, 4), "two ");
  EXPECT_EQ(Row(3).substr(0, 6), "three ");
}

TEST_F(TerminalTest, NulIsNotShownAndBelBeepsOnceInAShortRun) {
  Receive(std::string("a\0b\a\a\a", 6));
  Visit({});
  EXPECT_EQ(Row(1).substr(0, 3), "ab ");
  EXPECT_EQ(BeepLog.beeps, 1);
  FakeClockAdvance(1000);
  Receive("\a");
  Visit({});
  EXPECT_EQ(BeepLog.beeps, 2);
}

TEST_F(TerminalTest, ADoubleByteCharacterNeverStartsInTheLastColumn) {
  const std::string nihon = "\x93\xfa\x96\x7b";    // two characters, four bytes
  Receive(std::string(77, 'A') + nihon + "\r\n");  // the first would start in column 78
  Receive(std::string(76, 'B') + nihon + "\r\n");  // fills the row exactly
  Receive(std::string(76, 'C') + "\x88\x9f\r\n");  // its second byte could start one
  Visit({});
  EXPECT_EQ(Row(1), std::string(77, 'A') + " ");
  EXPECT_EQ(Row(2).substr(0, 5), nihon + " ");
  EXPECT_EQ(Row(3), std::string(76, 'B') + nihon.substr(0, 2));
  EXPECT_EQ(Row(4).substr(0, 3), nihon.substr(2) + " ");
  EXPECT_EQ(Row(5), std::string(76, 'C') + "\x88\x9f");
  EXPECT_EQ(Row(6).substr(0, 1), " ");
  EXPECT_EQ(Row(7).substr(0, 1), " ");
}

TEST_F(TerminalTest, OverflowKeepsTheNewestBytesAndSaysHowManyWereSkipped) {
  std::string burst;
  for (int i = 0; i < 50000; ++i) burst += static_cast<char>('a' + (i / 77) % 26);
  burst += "\r\nEND";
  Receive(burst);
  EXPECT_EQ(Terminal.skipped, burst.size() - 10240);
  Visit({});
  // The newest bytes, then the marked line, in view at the end.
  EXPECT_EQ(Row(Terminal.screenY - 2).substr(0, 4), "END ");
  std::string told =
      "-- " + std::to_string(burst.size() - 10240) + " bytes skipped before the last 10240 --";
  EXPECT_EQ(Row(Terminal.screenY - 1).substr(0, told.size()), told);
  EXPECT_EQ(RowAttr(Terminal.screenY - 1) & 0x0F, 0x0E);  // marked
  EXPECT_EQ(Terminal.skipped, 0u);
  // Shown once: the next visit adds nothing.
  Visit({});
  EXPECT_EQ(Row(Terminal.screenY - 1).substr(0, told.size()), told);
  EXPECT_EQ(Row(Terminal.screenY), std::string(78, ' '));
}

TEST_F(TerminalTest, WhatTheLineToldComesInItsPlace) {
  Receive("bye");
  TestLineEvent(1, false, "connection closed");
  Receive("");
  RunIdle();
  Visit({'x'});
  EXPECT_EQ(Row(1).substr(0, 4), "bye ");
  EXPECT_EQ(Row(2).substr(0, 23), "-- connection closed --");
  EXPECT_EQ(Row(3).substr(0, 16), "-- not connected");  // once, at the first key
  EXPECT_EQ(TestLineSent(1), "");
}

TEST_F(TerminalTest, HostileBytesReachTheScreenOnlyAsCells) {
  std::string hostile =
      "\x1b[2J\x1b]0;owned\x07\x9b"
      "31m\x90q\x1bP\xff\xfe\x80\x0e\x0f\x7f";
  std::string junk;
  for (int i = 0; i < 4000; ++i) junk += static_cast<char>((i * 73 + 11) & 0xFF);
  Receive(junk + "\r\n" + hostile);
  Visit({});
  EXPECT_EQ(Row(Terminal.screenY).substr(0, 4), "\x1b[2J");  // ESC is a cell like any other
  ScriptOnEmpty(RenderThenLeave);
  RunTerminal();  // drawn again, the window open: render what the screen holds
  std::string out = renderedWhileOpen;
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 0x1b) {
      ASSERT_EQ(out[i + 1], '[') << "only the renderer's own CSI sequences";
      i += 2;
      while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
      continue;
    }
    ASSERT_GE(c, 0x20) << "control byte " << int(c) << " at " << i;
    ASSERT_NE(c, 0x7F);
  }
}

TEST_F(TerminalTest, SpeedLabelOnTheBottomFrame) {
  struct Case {
    int index;
    const char* shown;
  } cases[] = {{4, "1200"}, {0, "00"},    {1, "00"},   {2, " 300"},
               {7, "9600"}, {8, "19200"}, {9, "38400"}};
  for (const Case& c : cases) {
    Settings.BaudIndex = static_cast<uint8_t>(c.index);
    ScriptOnEmpty(ReadBottomFrameThenLeave);
    RunTerminal();
    EXPECT_EQ(seenWhileOpen.substr(0, std::strlen(c.shown)), c.shown) << "index " << c.index;
    if (std::strlen(c.shown) < 5) {  // the frame goes on behind the label
      EXPECT_NE(seenWhileOpen[std::strlen(c.shown)], '0') << "index " << c.index;
    }
  }
}

TEST_F(TerminalTest, ClockOnlyWithTheOptionFromThe101stIdleCall) {
  for (int i = 0; i < 500; ++i) IdleHook();
  EXPECT_EQ(CellText(71, 1, 8), std::string(8, ' '));
  EXPECT_EQ(IdleWaitLimitMs(), -1);  // no clock: waits may block
  UnhookIdle();
  InitTerminal();
  Terminal.ClockOn = true;
  HookIdle();
  EXPECT_GT(IdleWaitLimitMs(), 0);
  EXPECT_LE(IdleWaitLimitMs() * 101, 1000);  // the clock moves every second
  for (int i = 0; i < 100; ++i) RunIdle();
  EXPECT_EQ(CellText(71, 1, 8), std::string(8, ' '));
  RunIdle();
  EXPECT_EQ(CellText(71, 1, 8), "12:34:56");
  EXPECT_EQ(CellAttr(71, 1), 14);
  FakeClockAdvance(1000);
  for (int i = 0; i < 100; ++i) RunIdle();
  EXPECT_EQ(CellText(71, 1, 8), "12:34:56");
  RunIdle();
  EXPECT_EQ(CellText(71, 1, 8), "12:34:57");
}

TEST_F(TerminalTest, UnhookedIdleChainMovesNothing) {
  UnhookIdle();
  UnhookIdle();  // a second call does nothing
  uint8_t b = 'z';
  TestLineReceive(1, &b, 1);
  RunIdle();
  EXPECT_EQ(RxCount(1), 1);
  EXPECT_EQ(Terminal.putCount, 0u);
}

// A CLUSTER value from tavo.cfg that cannot be an address is told with its
// control characters escaped: on standard error raw they would reach the
// operator's terminal.
// A connection that drops while the window is closed is told over the entry
// screen's bottom row too (until the next key); while the window is open it
// is told in the window alone.
TEST_F(TerminalTest, ALostLineIsToldOnTheEntryScreen) {
  auto bottom = [] {
    char row[kScreenCols];
    ShownText(1, 24, kScreenCols, row);
    return std::string(row, sizeof row);
  };
  TestLineEvent(1, true, "connected to node");
  RunIdle();
  EXPECT_FALSE(PassingNoticeShown());
  TestLineEvent(1, false, "connection lost: Connection reset by peer");
  RunIdle();
  EXPECT_NE(bottom().find("Terminal: connection lost: Connection reset by peer; Alt+T connects "
                          "again"),
            std::string::npos)
      << bottom();
  RunIdle();
  ScriptKey('a');
  ReadKeyCode();
  EXPECT_FALSE(PassingNoticeShown());
  RunIdle();
  EXPECT_FALSE(PassingNoticeShown()) << "told once";
  // Lost again while the operator is in the window: told there only.
  TestLineEvent(1, true, "connected to node");
  RunIdle();
  ScriptOnEmpty([] {
    TestLineEvent(1, false, "connection closed");
    RunIdle();
    ScriptKey(Key::Esc);
    ScriptOnEmpty(nullptr);
  });
  RunTerminal();
  RunIdle();
  EXPECT_FALSE(PassingNoticeShown());
  ResetPassingNotices();
}

TEST_F(TerminalTest, AClusterValueIsToldWithItsControlsEscaped) {
  ResetSerial();
  Settings.Cluster.Assign("dx\x1b]0;x\x07\xc2\x9b:23");
  testing::internal::CaptureStderr();
  OpenSerialLink();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("CLUSTER dx\\x1B]0;x\\x07\\u009B:23: "), std::string::npos) << err;
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(err[i]);
    EXPECT_TRUE(b >= 0x20 && b != 0x7F && b != 0xC2) << "byte " << i << " of " << err;
  }
}

// A device that the rig or the CW key uses is never opened for the
// terminal, under its own name or another (a link to it); start-up says so
// once.
TEST_F(TerminalTest, ThePortOfTheRigOrTheCwKeyIsNotTaken) {
  TempDir dir;
  const std::string link = dir / "rig";
  ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
  struct Case {
    const char* what;
    std::function<void()> set;
    const char* told;
  } cases[] = {
      {"the rig on the same name",
       [] {
         Settings.RigModel = 1;
         Settings.RigDevice.Assign("/dev/null");
       },
       "terminal port COM1 (/dev/null) is the rig's port (RIGDEV); the terminal is not connected"},
      {"the rig through a link",
       [&] {
         Settings.RigModel = 1;
         Settings.RigDevice.Assign(link);
       },
       "is the rig's port (RIGDEV)"},
      {"the CW key", [] { ApplySettingsLine("CWPORT COM1"); }, "is the CW key port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetTerminal();
    ResetSettings();
    ResetStartupNotices();
    ASSERT_TRUE(SetPortDevice(PortKind::Com, 1, "/dev/null"));
    c.set();
    testing::internal::CaptureStderr();
    OpenSerialLink();
    StartSerialLink();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Terminal.usable);
    EXPECT_FALSE(Serial.Port[1].PortInstalled);
    EXPECT_NE(std::string(StartupNotices()).find(c.told), std::string::npos) << StartupNotices();
    EXPECT_EQ(err, std::string(StartupNotices())) << "told once";
  }
  // A rig reached through rigctld, or on another device, leaves the port.
  ResetTerminal();
  ResetSettings();
  ResetStartupNotices();
  ASSERT_TRUE(SetPortDevice(PortKind::Com, 1, "/dev/null"));
  Settings.RigModel = 1;
  Settings.RigDevice.Assign("/dev/zero");
  UseSerialLine(1, &TestLine);
  OpenSerialLink();
  EXPECT_TRUE(Terminal.usable);
  ResetStartupNotices();
  SetPortDevice(PortKind::Com, 1, "");
}

// A TNC that stops reading: once the kernel's buffer and the send ring are
// full, keys are refused at once (told once in the visit) instead of each
// waiting for room, and Esc leaves at once behind them.
TEST(TerminalLineTest, ThreadedKeysALineCannotTakeAreRefusedAtOnce) {
  FakeTnc tnc;
  ASSERT_TRUE(tnc.Ok());
  ResetScreenForTest();
  ResetSettings();
  ResetTerminal();
  UseKeyboard(&ScriptedKeyboard);
  ASSERT_TRUE(SetPortDevice(PortKind::Com, 1, tnc.slave));
  Settings.TncPort = 1;
  StartSerialLink();
  ASSERT_TRUE(Serial.Port[1].PortInstalled);
  // Fill the line: the last write waits for room that never comes.
  const std::string chunk(255, 'x');
  for (int i = 0; i < 10000 && Serial.ComErrorCode == 0; ++i) IWriteCOM(1, chunk);
  ASSERT_EQ(Serial.ComErrorCode, 4);
  const int queued = TxCount(1);
  for (int i = 0; i < 5; ++i) ScriptKey(static_cast<uint16_t>(0x1E61));
  ScriptKey(0x3B00);  // F1: two bytes
  ScriptKey(Key::Esc);
  auto start = std::chrono::steady_clock::now();
  RunTerminal();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(1500)) << "keys waited for room";
  EXPECT_EQ(ScriptPending(), 0);
  EXPECT_EQ(TxCount(1), queued) << "nothing half queued";
  int told = 0;
  for (int r = 1; r <= 19; ++r) {
    std::string row;
    for (int c = 0; c < 78; ++c)
      row += static_cast<char>(Terminal.screenBlock[((r - 1) * 78 + c) * 2]);
    if (row.find("the line does not take what is typed") != std::string::npos) ++told;
  }
  EXPECT_EQ(told, 1);
  ResetTerminal();
  SetPortDevice(PortKind::Com, 1, "");
}

TEST(ClusterAddress, Parsing) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    const char* service;
  } cases[] = {
      {"dxc.example.org:7300", true, "dxc.example.org", "7300"},
      {"127.0.0.1:23", true, "127.0.0.1", "23"},
      {"[::1]:7373", true, "::1", "7373"},
      {"dxc.example.org", false, "", ""},
      {":7300", false, "", ""},
      {"host:0", false, "", ""},
      {"host:65536", false, "", ""},
      {"host:73a", false, "", ""},
      {"ho st:7300", false, "", ""},
      {"host;rm:7300", false, "", ""},
      {"[::1]7373", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string host, service, why;
    EXPECT_EQ(ParseClusterAddress(c.text, host, service, why), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(service, c.service);
    } else {
      EXPECT_FALSE(why.empty()) << c.text;
    }
  }
}

}  // namespace
