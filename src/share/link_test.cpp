// The link against a real nats-server with JetStream on a loopback port,
// started by the test: the stream created, events sent and acknowledged,
// de-duplicated by message id, read by another position, refused when bad,
// and the credentials files.
#include "share/link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nats/nats.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "share/event.h"
#include "support/loopback.h"
#include "support/tempdir.h"

namespace {

struct NatsServer {
  pid_t pid = -1;
  int port = 0;
  explicit NatsServer(const std::string& store) {
    port = FreePort();
    pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::string p = std::to_string(port);
      ::execlp("nats-server", "nats-server", "-js", "-a", "127.0.0.1", "-p", p.c_str(), "-sd",
               store.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Listening(port) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~NatsServer() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::string Url() const { return "nats://127.0.0.1:" + std::to_string(port); }
};

// Takes items until pred holds for what was taken, or the deadline.
template <typename Pred>
bool TakeUntil(std::vector<LinkItem>& all, Pred pred, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    std::vector<LinkItem> some;
    LinkTake(some);
    for (auto& i : some) all.push_back(std::move(i));
    if (pred(all)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string Event(const std::string& position, uint64_t seq) {
  ShareEvent e;
  e.position = position;
  e.seq = seq;
  e.op = ShareOp::Memo;
  e.mem.present = true;
  e.mem.length = seq;
  e.mem.at = seq - 1;
  e.mem.bytes.assign(kMemoRecordSize, 0);
  return EncodeEvent(e);
}

int Count(const std::vector<LinkItem>& items, LinkItem::Kind kind) {
  int n = 0;
  for (const auto& i : items) n += i.kind == kind;
  return n;
}

TEST(ShareLinkThreaded, SendsInOrderDeduplicatesAndReadsTheStream) {
  TempDir dir;
  NatsServer server(dir / "store");
  ASSERT_TRUE(Listening(server.port));
  LinkConfig c;
  c.urls = {server.Url()};
  c.shareName = "T1";
  c.position = "RUN1";
  StartLink(c);
  LinkSend(1, Event("RUN1", 1));
  LinkSend(2, Event("RUN1", 2));
  // Sent again, as after a crash before the acknowledgement was saved.
  LinkSend(2, Event("RUN1", 2));
  std::vector<LinkItem> items;
  ASSERT_TRUE(TakeUntil(items, [](auto& v) { return Count(v, LinkItem::Acked) == 3; }));
  EXPECT_EQ(LinkWaiting(), 0u);
  StopLink();

  // Another position reads them from the stream's start: the doubled one
  // was dropped by the server.
  c.position = "MULT2";
  StartLink(c);
  items.clear();
  ASSERT_TRUE(TakeUntil(items, [](auto& v) { return Count(v, LinkItem::Event) >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<LinkItem> more;
  LinkTake(more);
  for (auto& i : more) items.push_back(std::move(i));
  std::vector<uint64_t> seqs, streamSeqs;
  for (auto& i : items)
    if (i.kind == LinkItem::Event) {
      seqs.push_back(i.event.seq);
      streamSeqs.push_back(i.streamSeq);
    }
  EXPECT_EQ(seqs, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(streamSeqs, (std::vector<uint64_t>{1, 2}));
  StopLink();

  // Started again from where it had reached, nothing comes twice.
  c.startAfter = 2;
  StartLink(c);
  items.clear();
  LinkSend(1, Event("MULT2", 1));
  ASSERT_TRUE(TakeUntil(items, [](auto& v) { return Count(v, LinkItem::Event) >= 1; }));
  for (auto& i : items)
    if (i.kind == LinkItem::Event) {
      EXPECT_EQ(i.event.position, "MULT2");
      EXPECT_EQ(i.streamSeq, 3u);
    }
  StopLink();
}

TEST(ShareLinkThreaded, BadEventsOnTheStreamAreRefusedAndTheRereadEnds) {
  TempDir dir;
  NatsServer server(dir / "store");
  LinkConfig c;
  c.urls = {server.Url()};
  c.shareName = "T2";
  c.position = "RUN1";
  StartLink(c);
  // The event names another position than its subject's (the server's
  // permissions would stop this; a server without users does not).
  LinkSend(1, Event("MULT2", 1));
  std::vector<LinkItem> items;
  ASSERT_TRUE(TakeUntil(items, [](auto& v) { return Count(v, LinkItem::Refused) >= 1; }));
  for (auto& i : items) {
    if (i.kind == LinkItem::Refused) {
      EXPECT_NE(i.text.find("another position's subject"), std::string::npos) << i.text;
    }
  }
  LinkReread("RUN1");
  ASSERT_TRUE(TakeUntil(items, [](auto& v) { return Count(v, LinkItem::Reread) >= 1; }));
  StopLink();
}

// Drops the share's stream, or makes it again as the link does, through a
// connection of the test's own (as another position would).
bool StreamOp(const std::string& url, const std::string& shareName, bool make) {
  natsConnection* nc = nullptr;
  if (natsConnection_ConnectTo(&nc, url.c_str()) != NATS_OK) return false;
  jsCtx* js = nullptr;
  bool ok = natsConnection_JetStream(&js, nc, nullptr) == NATS_OK;
  std::string stream = StreamNameOf(shareName);
  if (ok && make) {
    jsStreamConfig cfg;
    jsStreamConfig_Init(&cfg);
    std::string subjects = SubjectPrefixOf(shareName) + "*";
    const char* subj[] = {subjects.c_str()};
    cfg.Name = stream.c_str();
    cfg.Subjects = subj;
    cfg.SubjectsLen = 1;
    jsStreamInfo* si = nullptr;
    ok = js_AddStream(&si, js, &cfg, nullptr, nullptr) == NATS_OK;
    if (si) jsStreamInfo_Destroy(si);
  } else if (ok) {
    ok = js_DeleteStream(js, stream.c_str(), nullptr, nullptr) == NATS_OK;
  }
  if (js) jsCtx_Destroy(js);
  natsConnection_Destroy(nc);
  return ok;
}

// Still connected, an event the server does not store (no stream answers,
// as while a cluster elects a new leader) tells the link down; once events
// are stored again it is up, with no reconnection in between.
TEST(ShareLinkThreaded, StoredAgainAfterAFailedPublishIsUp) {
  TempDir dir;
  NatsServer server(dir / "store");
  ASSERT_TRUE(Listening(server.port));
  LinkConfig c;
  c.urls = {server.Url()};
  c.shareName = "T4";
  c.position = "RUN2";
  StartLink(c);
  LinkSend(1, Event("RUN2", 1));
  std::vector<LinkItem> items;
  ASSERT_TRUE(TakeUntil(items, [](auto& v) { return Count(v, LinkItem::Acked) == 1; }));
  ASSERT_TRUE(StreamOp(server.Url(), c.shareName, false));
  items.clear();
  LinkSend(2, Event("RUN2", 2));
  ASSERT_TRUE(TakeUntil(items, [](auto& v) { return Count(v, LinkItem::Down) >= 1; }));
  bool notStored = false;
  for (auto& i : items)
    if (i.kind == LinkItem::Down) notStored |= i.text.find("not stored") != std::string::npos;
  EXPECT_TRUE(notStored);
  EXPECT_EQ(Count(items, LinkItem::Acked), 0);
  ASSERT_TRUE(StreamOp(server.Url(), c.shareName, true));
  items.clear();
  ASSERT_TRUE(TakeUntil(items, [](auto& v) { return Count(v, LinkItem::Acked) == 1; }));
  // The last word on the link's state is up.
  LinkItem::Kind last = LinkItem::Down;
  for (auto& i : items)
    if (i.kind == LinkItem::Up || i.kind == LinkItem::Down) last = i.kind;
  EXPECT_EQ(last, LinkItem::Up);
  EXPECT_EQ(LinkWaiting(), 0u);
  StopLink();
}

TEST(ShareLinkThreaded, NoServerIsToldAndNothingWaitsOnIt) {
  LinkConfig c;
  c.urls = {"nats://127.0.0.1:" + std::to_string(FreePort())};
  c.shareName = "T3";
  c.position = "RUN1";
  auto t0 = std::chrono::steady_clock::now();
  StartLink(c);
  LinkSend(1, Event("RUN1", 1));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  std::vector<LinkItem> items;
  ASSERT_TRUE(TakeUntil(items, [](auto& v) { return Count(v, LinkItem::Down) >= 1; }));
  EXPECT_EQ(LinkWaiting(), 1u);
  StopLink();
}

TEST(ShareCredentials, UserPasswordFilesAndUrls) {
  std::string u, p;
  EXPECT_TRUE(ReadUserPassword("user RUN1\npassword s3cret\n", u, p));
  EXPECT_EQ(u, "RUN1");
  EXPECT_EQ(p, "s3cret");
  EXPECT_TRUE(ReadUserPassword("# station\nuser: MULT2\npassword = two words\n", u, p));
  EXPECT_EQ(u, "MULT2");
  EXPECT_EQ(p, "two words");
  EXPECT_TRUE(ReadUserPassword("RUN1\ns3cret\n", u, p));
  EXPECT_FALSE(ReadUserPassword("just one line\n", u, p));
  EXPECT_FALSE(ReadUserPassword("user RUN1\n", u, p));
  EXPECT_TRUE(IsCredsFile("-----BEGIN NATS USER JWT-----\nabc\n------END NATS USER JWT------\n"));
  EXPECT_EQ(SplitUrls(" nats://a:4222 , tls://b:4222,,"),
            (std::vector<std::string>{"nats://a:4222", "tls://b:4222"}));
  EXPECT_EQ(UrlForDisplay("nats://run1:s3cret@host:4222"), "nats://host:4222");
  EXPECT_EQ(UrlForDisplay("nats://host:4222"), "nats://host:4222");
}

}  // namespace
