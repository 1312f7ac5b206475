// Sharing one station log: from Enter at one position (the contact synced
// to its log, the event journalled and synced, published) to the contact
// in every other position's dupe check, median and p99, with 2 and 16
// positions on one nats-server and on a cluster of three (one process per
// position, all on this machine); the CPU time and wake-ups of an idle
// position's link; the catch-up of a position that was off for 10,000
// station contacts, and the rebuild of 10,000 own contacts from the stream.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "share/event.h"
#include "share/link.h"
#include "share/replica.h"
#include "share/share.h"
#include "support/loopback.h"

namespace {

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

std::string Root;

// Servers: one, or three in a cluster. Returns the SHARE URL list.
std::vector<pid_t> Servers;
std::string StartServers(int n, const std::string& tag) {
  std::vector<int> ports, cports;
  for (int k = 0; k < n; ++k) {
    ports.push_back(FreePort());
    cports.push_back(FreePort());
  }
  std::string urls;
  for (int k = 0; k < n; ++k) {
    std::string conf = Root + "/" + tag + std::to_string(k) + ".conf";
    std::string text = "server_name: " + tag + std::to_string(k) +
                       "\nlisten: 127.0.0.1:" + std::to_string(ports[k]) +
                       "\njetstream { store_dir: " + Root + "/" + tag + std::to_string(k) + " }\n";
    if (n > 1) {
      text += "cluster { name: b" + tag + ", listen: 127.0.0.1:" + std::to_string(cports[k]) +
              ", routes: [";
      for (int j = 0; j < n; ++j)
        if (j != k) text += "nats-route://127.0.0.1:" + std::to_string(cports[j]) + ", ";
      text.resize(text.size() - 2);
      text += "] }\n";
    }
    std::string err;
    WriteFileAtomic(conf, text, err);
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("nats-server", "nats-server", "-c", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    Servers.push_back(pid);
    urls += (urls.empty() ? "" : ",") + std::string("nats://127.0.0.1:") + std::to_string(ports[k]);
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int p : ports)
    while (!Listening(p) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return urls;
}

void StopServers() {
  for (pid_t p : Servers) {
    ::kill(p, SIGKILL);
    ::waitpid(p, nullptr, 0);
  }
  Servers.clear();
}

LinkConfig Config(const std::string& urls, const std::string& name, const std::string& position) {
  LinkConfig c;
  c.urls = SplitUrls(urls);
  c.shareName = name;
  c.position = position;
  return c;
}

std::vector<uint8_t> Contact(int k) {
  QsoRecord r = BlankRecord();
  r.month = 8;
  r.day = 20;
  r.time = static_cast<int16_t>(1200 + k % 60);
  char call[11];
  std::snprintf(call, sizeof call, "JA%dX%04d", k % 10, k % 10000);
  SetCall(r, call);
  SetRcvd(r, "TK");
  r.rst = 59;
  r.band = static_cast<uint8_t>(k % 6);
  r.mode = 1;
  r.power = 7;
  r.points = 1;
  std::vector<uint8_t> out(kQsoRecordSize);
  EncodeRecord(r, out.data());
  return out;
}

bool WaitUp(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::vector<LinkItem> items;
  while (std::chrono::steady_clock::now() < end) {
    LinkTake(items);
    for (auto& i : items)
      if (i.kind == LinkItem::Up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A receiving position: tells readyFd once its link reads the stream,
// then applies every event of the sender and writes, for each, the
// sequence number and the moment its contact was in the dupe check, to fd.
[[noreturn]] void Receiver(const std::string& urls, const std::string& name, int k, int count,
                           int fd, int readyFd) {
  StartLink(Config(urls, name, "R" + std::to_string(k)));
  // Up is the first item that matters: nothing is sent before every
  // receiver is reading, so no other item can come ahead of it.
  char up = WaitUp(30000) ? 'u' : 'x';
  (void)!::write(readyFd, &up, 1);
  ::close(readyFd);
  PositionImage image;
  image.name = "SEND";
  std::unordered_set<std::string> dupeIndex;
  int got = 0;
  std::vector<LinkItem> items;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (got < count && std::chrono::steady_clock::now() < end) {
    LinkTake(items);
    for (auto& i : items) {
      if (i.kind != LinkItem::Event || i.event.position != "SEND") continue;
      std::string why;
      if (!ApplyEvent(image, i.event, why)) {
        continue;
      }
      const uint8_t* rec = image.bin.data() + image.bin.size() - kQsoRecordSize;
      QsoRecord r = DecodeRecord(rec);
      dupeIndex.insert(std::string(DupeKeyPrefix(CallPart(r))) + char(r.band));
      int64_t t[2] = {static_cast<int64_t>(i.event.seq), NowNs()};
      (void)!::write(fd, t, sizeof t);
      ++got;
    }
    if (items.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (got < count) std::fprintf(stderr, "receiver %d: %d of %d events\n", k, got, count);
  StopLink();
  ::_exit(0);
}

void Latency(const std::string& urls, int positions, const char* what) {
  std::string name = "LAT" + std::to_string(::getpid());
  constexpr int kContacts = 200;
  int pipefd[2], readyfd[2];
  if (::pipe(pipefd) != 0 || ::pipe(readyfd) != 0) return;
  std::vector<pid_t> kids;
  for (int k = 1; k < positions; ++k) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipefd[0]);
      ::close(readyfd[0]);
      Receiver(urls, name, k, kContacts, pipefd[1], readyfd[1]);
    }
    kids.push_back(pid);
  }
  ::close(pipefd[1]);
  ::close(readyfd[1]);
  StartLink(Config(urls, name, "SEND"));
  if (!WaitUp(30000)) {
    std::printf("%s: no link\n", what);
    return;
  }
  // The first Enter only once every receiver reads the stream: a position
  // still starting would add its start-up to the figure, which measures
  // the path of a contact between running positions (catch-up is below).
  // A new stream on a cluster just started can take seconds to get its
  // leaders, during which the servers answer nothing.
  int ready = 0;
  char c;
  while (ready < positions - 1 && ::read(readyfd[0], &c, 1) == 1)
    if (c == 'u') ++ready;
  ::close(readyfd[0]);
  if (ready < positions - 1)
    std::printf("%s: %d of %d receivers without a link\n", what, positions - 1 - ready,
                positions - 1);
  std::string dir = Root + "/" + name;
  ::mkdir(dir.c_str(), 0755);
  int logFd = ::open((dir + "/log.bin").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  int journalFd = ::open((dir + "/journal").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<uint8_t> mirror, file;
  std::vector<int64_t> enter(kContacts + 1);
  for (int k = 1; k <= kContacts; ++k) {
    enter[k] = NowNs();
    std::vector<uint8_t> rec = Contact(k);
    (void)!::write(logFd, rec.data(), rec.size());
    ::fdatasync(logFd);
    file.insert(file.end(), rec.begin(), rec.end());
    ShareEvent e;
    e.position = "SEND";
    e.seq = static_cast<uint64_t>(k);
    e.op = ShareOp::Log;
    e.millis = enter[k] / 1000000;
    e.bin = DiffFile(mirror, file, kQsoRecordSize, kMaxRecordsPerEvent)[0];
    mirror = file;
    std::string data = EncodeEvent(e);
    std::string line = data + "\n";
    (void)!::write(journalFd, line.data(), line.size());
    ::fdatasync(journalFd);
    LinkSend(e.seq, std::move(data));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<double> ms;
  int64_t t[2];
  while (::read(pipefd[0], t, sizeof t) == sizeof t)
    if (t[0] >= 1 && t[0] <= kContacts) ms.push_back((t[1] - enter[t[0]]) / 1e6);
  for (pid_t p : kids) ::waitpid(p, nullptr, 0);
  ::close(pipefd[0]);
  StopLink();
  ::close(logFd);
  ::close(journalFd);
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) {
    std::printf("%s: nothing arrived\n", what);
    return;
  }
  std::printf("%-44s median %6.2f ms  p99 %6.2f ms  (%zu arrivals)\n", what, ms[ms.size() / 2],
              ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.size());
}

// An idle position announcing itself, with `others` more positions of the
// station announcing themselves too (each a process of its own).
void Idle(const std::string& urls, int others) {
  std::vector<pid_t> kids;
  for (int k = 0; k < others; ++k) {
    pid_t kid = ::fork();
    if (kid == 0) {
      StartLink(Config(urls, "IDLE", "P" + std::to_string(k + 2)));
      LinkSetHere(k % kBandCount, 1);
      std::this_thread::sleep_for(std::chrono::seconds(14));
      StopLink();
      ::_exit(0);
    }
    kids.push_back(kid);
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    StartLink(Config(urls, "IDLE", "RUN1"));
    LinkSetHere(3, 1);
    WaitUp(10000);
    rusage a{}, b{};
    ::getrusage(RUSAGE_SELF, &a);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ::getrusage(RUSAGE_SELF, &b);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu =
        (b.ru_utime.tv_sec - a.ru_utime.tv_sec + b.ru_stime.tv_sec - a.ru_stime.tv_sec) +
        (b.ru_utime.tv_usec - a.ru_utime.tv_usec + b.ru_stime.tv_usec - a.ru_stime.tv_usec) / 1e6;
    long switches = (b.ru_nvcsw - a.ru_nvcsw) + (b.ru_nivcsw - a.ru_nivcsw);
    std::string what = "idle position's link (10 s, " + std::to_string(others + 1) + " present)";
    std::printf("%-44s %.3f %% of a core, %.1f wake-ups/s\n", what.c_str(), 100.0 * cpu / secs,
                switches / secs);
    StopLink();
    ::_exit(0);
  }
  ::waitpid(pid, nullptr, 0);
  for (pid_t kid : kids) ::waitpid(kid, nullptr, 0);
}

void CatchUpAndRebuild(const std::string& urls) {
  constexpr int kCount = 10000;
  // 10,000 events of one position on the stream.
  StartLink(Config(urls, "CATCH", "RUN1"));
  WaitUp(10000);
  std::vector<uint8_t> mirror, file;
  std::vector<LinkItem> items;
  for (int k = 1; k <= kCount; ++k) {
    std::vector<uint8_t> rec = Contact(k);
    file.insert(file.end(), rec.begin(), rec.end());
    ShareEvent e;
    e.position = "RUN1";
    e.seq = static_cast<uint64_t>(k);
    e.bin = DiffFile(mirror, file, kQsoRecordSize, kMaxRecordsPerEvent)[0];
    mirror = file;
    LinkSend(e.seq, EncodeEvent(e));
  }
  auto sent = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (LinkWaiting() > 0 && std::chrono::steady_clock::now() < sent)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (LinkWaiting() > 0) {
    std::printf("catch-up: %zu events not stored\n", LinkWaiting());
    StopLink();
    return;
  }
  StopLink();

  // A position that was off reads them all, applies and saves them.
  auto t0 = std::chrono::steady_clock::now();
  StartLink(Config(urls, "CATCH", "MULT2"));
  PositionImage image;
  image.name = "RUN1";
  uint64_t applied = 0;
  while (applied < kCount) {
    LinkTake(items);
    for (auto& i : items) {
      std::string why;
      if (i.kind == LinkItem::Event && ApplyEvent(image, i.event, why)) ++applied;
    }
    if (items.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(60)) break;
  }
  ReplicaStore store;
  std::string err;
  OpenReplicaStore(store, Root + "/catch.share", err);
  store.positions["RUN1"] = image;
  SaveReplicaStore(store, err);
  double catchUp = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  StopLink();
  std::printf("%-44s %.3f s (%llu applied, saved)\n", "catch-up of 10,000 station contacts",
              catchUp, static_cast<unsigned long long>(applied));

  // A replaced machine rebuilds its 10,000 contacts.
  t0 = std::chrono::steady_clock::now();
  std::vector<ShareEvent> events;
  std::string why;
  ReadPositionFromStream(Config(urls, "CATCH", "RUN1"), "RUN1", 60000, events, why);
  PositionImage own;
  own.name = "RUN1";
  for (const ShareEvent& e : events) ApplyEvent(own, e, why);
  WriteFileAtomic(Root + "/rebuilt.bin", std::string(own.bin.begin(), own.bin.end()), err);
  double rebuild = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-44s %.3f s (%zu contacts, %s)\n", "rebuild of 10,000 own contacts", rebuild,
              own.bin.size() / kQsoRecordSize, own.bin == file ? "byte for byte" : "DIFFERENT");
}

// Each measurement runs in a process of its own, forked before the NATS
// library is first used there: a process forked after the library has
// started its threads would not have them.
template <typename F>
void Isolated(F f) {
  pid_t pid = ::fork();
  if (pid == 0) {
    f();
    std::fflush(stdout);
    ::_exit(0);
  }
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  char tmpl[] = "/tmp/sharebenchXXXXXX";
  Root = ::mkdtemp(tmpl);
  (void)argc;
  (void)argv;
  std::string one = StartServers(1, "a");
  Isolated([&] { Latency(one, 2, "Enter to dupe check, 2 positions, 1 server"); });
  Isolated([&] { Latency(one, 16, "Enter to dupe check, 16 positions, 1 server"); });
  Isolated([&] { Idle(one, 0); });
  Isolated([&] { Idle(one, 15); });
  Isolated([&] { CatchUpAndRebuild(one); });
  StopServers();
  std::string three = StartServers(3, "c");
  // The first stream on a new cluster waits for its leaders to be chosen.
  Isolated([&] { Latency(three, 2, "(the same on a cluster just started)"); });
  Isolated([&] { Latency(three, 2, "Enter to dupe check, 2 positions, cluster of 3"); });
  Isolated([&] { Latency(three, 16, "Enter to dupe check, 16 positions, cluster of 3"); });
  StopServers();
  std::string cmd = "rm -rf " + Root;
  return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
