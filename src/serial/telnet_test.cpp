// The telnet filter from a table of byte streams: what is shown, what is
// answered; and the network line against a fake cluster node on 127.0.0.1.
#include "serial/telnet.h"

#include <gtest/gtest.h>

#include "platform/serialline.h"
#include "serial/driver.h"
#include "serial/serial_fixture.h"

namespace {

// Bytes are appended one at a time, so a 0 in the list stays in the string; a C string literal
// would end there.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

struct Filtered {
  std::string data, reply;
};
// Runs a stream through one fresh state, a byte per call, as the filter keeps its place between
// calls. The replies are never taken out, so they pile up in t.reply to its limit of 768 bytes.
Filtered Filter(const std::string& in) {
  TelnetState t;
  TelnetReset(t);
  Filtered f;
  for (char c : in) {
    uint8_t d;
    // d is written only when the call returns 1, so it must not be read otherwise.
    if (TelnetReceive(t, static_cast<uint8_t>(c), &d)) f.data += static_cast<char>(d);
  }
  f.reply.assign(reinterpret_cast<char*>(t.reply), static_cast<std::size_t>(t.replyLength));
  return f;
}

// Traced for IAC DO 1 before "login:": 255 moves Data to Command, 253 is kept and moves to Option,
// 1 queues 255 252 1 and returns to Data, where the text passes.
TEST(Telnet, ReceivedStreams) {
  const int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
  struct Case {
    const char* what;
    std::string in, data, reply;
  } cases[] = {
      {"plain text", "DX de JA1ZZZ\r\n", "DX de JA1ZZZ\r\n", ""},
      {"DO is refused with WONT", B({IAC, DO, 1}) + "login:", "login:", B({IAC, WONT, 1})},
      {"WILL is refused with DONT", B({IAC, WILL, 3, IAC, WILL, 1}), "",
       B({IAC, DONT, 3, IAC, DONT, 1})},
      {"WONT and DONT need no answer", B({IAC, WONT, 1, IAC, DONT, 24}), "", ""},
      {"doubled IAC is FFh", B({'a', IAC, IAC, 'b'}), B({'a', 255, 'b'}), ""},
      {"subnegotiation is never shown", B({IAC, SB, 24, 1, 'x', IAC, IAC, 'y', IAC, SE}) + "ok",
       "ok", ""},
      {"NOP and GA vanish", B({IAC, 241, 'a', IAC, 249}), "a", ""},
      {"CR NUL is CR", B({'a', '\r', 0, 'b'}), "a\rb", ""},
      {"NUL elsewhere stays data", B({'a', 0, 'b'}), B({'a', 0, 'b'}), ""},
      {"a cut-off command at the end", B({'a', IAC}), "a", ""},
  };
  for (const Case& c : cases) {
    Filtered f = Filter(c.in);
    EXPECT_EQ(f.data, c.data) << c.what;
    EXPECT_EQ(f.reply, c.reply) << c.what;
  }
}

TEST(Telnet, LongSubnegotiationIsSkippedWhole) {
  // The doubled 255 after the filler goes through SubIac back to Sub, so 'y' is skipped too; just
  // 255 240 ends the block.
  for (std::size_t length : {10u, 1024u, 1025u, 70000u}) {
    std::string in = B({255, 250, 24}) + std::string(length, 'z');
    in += B({255, 255, 'y', 255, 240}) + "visible";
    EXPECT_EQ(Filter(in).data, "visible") << length;
  }
}

TEST(Telnet, RepliesAreBoundedUnderAFlood) {
  std::string in;
  // Answering all 1000 would take 3000 bytes. Reply drops an answer that does not fit whole, so
  // 256 of them fill the 768 bytes and the size stays a multiple of 3.
  for (int i = 0; i < 1000; ++i) in += B({255, 253, i % 200});
  Filtered f = Filter(in);
  EXPECT_LE(f.reply.size(), static_cast<std::size_t>(kTelnetReplyMax));
  EXPECT_EQ(f.reply.size() % 3, 0u);
}

// Every option of a packet is answered, however many come at once: the line
// reads only what the answers leave room for.
TEST(Telnet, EveryOptionIsAnsweredOnTheLine) {
  ResetSerial();
  UseSerialLine(1, &TestLine);
  TestLineNetwork(1, true);
  SetupCOMPort(1, 4, 8, 0, 1);
  InstallInt(1);
  for (bool same : {false, true}) {
    std::string in;
    // Even i sends WILL (251), odd i DO (253). At i = 255 the option byte is itself 255, which
    // must be read as an option and not as a new IAC. The 900 bytes of answers exceed the reply
    // buffer, so they must be sent in several rounds.
    for (int i = 0; i < 300; ++i) in += B({255, i % 2 ? 253 : 251, same ? 24 : i % 256});
    in += "ok";
    std::string sent, shown;
    uint8_t buf[256];
    // The line may take fewer bytes than offered, so at advances by what it took; the limit on
    // rounds ends the loop if it stops taking any.
    for (std::size_t at = 0, rounds = 0; at < in.size() && rounds < 1000; ++rounds) {
      at += static_cast<std::size_t>(TestLineReceive(
          1, reinterpret_cast<const uint8_t*>(in.data()) + at, static_cast<int>(in.size() - at)));
      sent += TestLineSent(1);
      int n = TakeReceived(1, buf, sizeof buf);
      shown.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    }
    sent += TestLineSent(1);
    std::string want;
    // WILL is answered with DONT (254) and DO with WONT (252), in the order asked: 255 251 0 gives
    // 255 254 0, then 255 253 1 gives 255 252 1.
    for (int i = 0; i < 300; ++i) want += B({255, i % 2 ? 252 : 254, same ? 24 : i % 256});
    EXPECT_EQ(sent, want) << same;
    EXPECT_EQ(shown, "ok");
  }
  ResetSerial();
}

TEST(Telnet, Encoding) {
  uint8_t out[2];
  // out[1] is not checked here, because a one-byte result leaves it unwritten.
  EXPECT_EQ(TelnetEncode('a', out), 1);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(TelnetEncode(255, out), 2);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(TelnetEncode('\r', out), 2);
  EXPECT_EQ(out[1], '\n');
}

class Network : public ::testing::Test {
 protected:
  FakeNode node;
  void SetUp() override {
    ResetSerial();
    ASSERT_GT(node.port, 0);
  }
  void TearDown() override { ResetSerial(); }
  // The address has to be set before the port is set up and served, the order OpenSerialLink and
  // StartSerialLink also keep.
  void Start(int port) {
    UseNetworkLine(1, "127.0.0.1", std::to_string(port));
    SetupCOMPort(1, 4, 8, 0, 1);
    InstallInt(1);
  }
  // Collects over several takes until at least want bytes are there. Extra bytes from the last
  // take are returned too, so comparing the result also catches unwanted output.
  std::string Received(std::size_t want) {
    std::string got;
    uint8_t buf[256];
    WaitUntil([&] {
      int n = TakeReceived(1, buf, sizeof buf);
      got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
      return got.size() >= want;
    });
    return got;
  }
  // Each call uses up one notice, so a test must take "connecting" before it can see the next.
  std::string Notice() {
    char text[kLineNoticeMax];
    std::string s;
    WaitUntil([&] { return TakeLineNotice(1, text, sizeof text); });
    s = text;
    return s;
  }
};

TEST_F(Network, ThreadedSessionWithANode) {
  Start(node.port);
  ASSERT_TRUE(node.Accept());
  ASSERT_TRUE(WaitUntil([] { return LinePhaseOf(1) == LinePhase::Up; }));
  EXPECT_NE(Notice().find("connecting"), std::string::npos);
  EXPECT_NE(Notice().find("connected to 127.0.0.1"), std::string::npos);
  node.Send(B({255, 253, 1, 255, 251, 3}) + "login: ");
  EXPECT_EQ(Received(7), "login: ");
  EXPECT_EQ(node.Read(6), B({255, 252, 1, 255, 254, 3}));
  // The length of 8 covers six letters, CR and FFh. On the wire CR gains an LF and FFh is doubled,
  // which makes 10.
  IWriteCOM(1, std::string("JA1ZZZ\r\xff", 8));
  EXPECT_EQ(node.Read(10), std::string("JA1ZZZ\r\n\xff\xff", 10));
  node.Send("bye\r\n");
  node.Hangup();
  // Text sent just before the hangup must still be delivered.
  EXPECT_EQ(Received(5), "bye\r\n");
  EXPECT_EQ(Notice(), "connection closed");
  EXPECT_EQ(LinePhaseOf(1), LinePhase::Down);
  IWriteCOM(1, "x");
  EXPECT_EQ(Serial.ComErrorCode, 4);
  // Up again on the same port.
  RemoveInt(1);
  // The address is not given again: the port must keep it through RemoveInt, as ReconnectLine
  // relies on.
  SetupCOMPort(1, 4, 8, 0, 1);
  InstallInt(1);
  ASSERT_TRUE(node.Accept());
  ASSERT_TRUE(WaitUntil([] { return LinePhaseOf(1) == LinePhase::Up; }));
}

TEST_F(Network, ThreadedSixtyOptionsInOnePacketAreAllAnswered) {
  Start(node.port);
  ASSERT_TRUE(node.Accept());
  ASSERT_TRUE(WaitUntil([] { return LinePhaseOf(1) == LinePhase::Up; }));
  Notice();  // connecting
  Notice();  // connected
  std::string asked, want;
  for (int x = 0; x < 60; ++x) {
    asked += B({255, 253, x});
    want += B({255, 252, x});
  }
  node.Send(asked + "login: ");
  EXPECT_EQ(Received(7), "login: ");
  EXPECT_EQ(node.Read(want.size()), want);
}

TEST_F(Network, ThreadedRefusedConnectionIsTold) {
  FakeNode gone;
  // The port number comes from a listener that really had it.
  int port = gone.port;
  gone.CloseListener();  // nobody listens there any more
  Start(port);
  ASSERT_TRUE(WaitUntil([] { return LinePhaseOf(1) == LinePhase::Down; }));
  Notice();  // connecting
  std::string told = Notice();
  EXPECT_NE(told.find("cannot connect to 127.0.0.1"), std::string::npos) << told;
  EXPECT_NE(told.find("refused"), std::string::npos) << told;
}

TEST_F(Network, ThreadedStopWhileConnectingDoesNotHang) {
  // A node that never accepts: the listen queue holds the connection, so
  // the line is up at once; a stop must still be quick and clean.
  Start(node.port);
  RemoveInt(1);
  EXPECT_FALSE(LineRunning(1));
  // A line stopped on purpose ends as Closed, whereas a lost or refused one is Down.
  EXPECT_EQ(LinePhaseOf(1), LinePhase::Closed);
}

}  // namespace
