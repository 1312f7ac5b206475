// The link thread and the NATS client calls. Only this file speaks to the
// NATS library.
#include "share/link.h"

#include <nats/nats.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/idle.h"
#include "share/replica.h"

namespace {

// How long the stream keeps message ids for de-duplication: longer than
// any contest, so a republish after a long outage is still recognised.
constexpr int64_t kDuplicateWindowNs = 7LL * 24 * 3600 * 1000000000LL;
// The link thread blocks in a publish for up to this long, so rereads and presence steps wait
// behind it.
constexpr int64_t kPublishWaitMs = 3000;
// Used twice: as the library's own wait between reconnect attempts, and as the link thread's pause
// after a failed step.
constexpr int kRetryMs = 1000;
constexpr int64_t kStreamHeartbeatNs = 1'000'000'000;

// An event waiting to be sent. The seq goes into the message id, and data is published exactly as
// LinkSend received it.
struct Outgoing {
  uint64_t seq;
  std::string data;
};

// Shared by three sides: the link thread, the callbacks on the library's threads, and the callers
// of the public functions. The mutex guards all fields except the atomic one. The condition
// variable wakes only the link thread; the logger's side is woken with IdleWake.
struct LinkShared {
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  bool running = false;
  // The front stays here until the stream has acknowledged it, so a failed publish is repeated
  // with the same event and the order holds.
  std::deque<Outgoing> outbox;
  std::vector<LinkItem> inbox;
  std::deque<std::string> rereads;
  bool changed = false;  // a connection event the thread should look at
  bool holding = false;  // nothing sent: the stream has newer events of this position
  uint64_t reached = 0;  // the last stream sequence handed over (live read)
  // A copy of the outbox size, set under the mutex at every change of the outbox, so that
  // LinkWaiting can read it without locking.
  std::atomic<std::size_t> waiting{0};
  // Presence: who was heard when, and this position's own announcement.
  struct Heard {
    int band, mode;
    std::chrono::steady_clock::time_point at;
  };
  // Keyed by position name. The own announcements come back through the wildcard subscription and
  // are not filtered out in OnHere.
  std::map<std::string, Heard> heard;
  bool listening = false;  // subscribed and connected since listenFrom
  bool settled = false;    // listened for a whole announce period
  std::chrono::steady_clock::time_point listenFrom, lastAnnounce;
  int hereBand = 0, hereMode = 0;
  bool hereSet = false;      // the logger has told its band and mode
  bool announceDue = false;  // announce before the period is up
  // When a refusal was last told, by the sender's printable name. OnHere uses it to limit repeats.
  std::map<std::string, std::chrono::steady_clock::time_point> refusedTold;
};
LinkShared L;
std::thread Worker;
LinkConfig Cfg;

// Takes the mutex itself, which is not recursive: calling this with L.mu held would deadlock. Code
// that already holds the lock pushes into the inbox directly.
void Hand(LinkItem item) {
  {
    std::lock_guard<std::mutex> lock(L.mu);
    L.inbox.push_back(std::move(item));
  }
  IdleWake();
}

// Under L.mu: who is present now into the queue, so that the changes reach
// the logger in the order they happened. IdleWake after the lock.
void HandPresenceLocked() {
  // The item carries the complete list, not a difference, so the receiver can replace what it
  // knew. An empty list is a valid message: nobody is heard.
  LinkItem item{};
  item.kind = LinkItem::Present;
  item.settled = L.settled;
  for (const auto& [name, h] : L.heard) item.present.push_back({name, h.band, h.mode});
  L.inbox.push_back(std::move(item));
}

// Locks through Hand, so it must be called without L.mu.
void HandStatus(LinkItem::Kind kind, std::string text) {
  LinkItem item{};
  item.kind = kind;
  item.text = std::move(text);
  Hand(std::move(item));
}

// The JetStream error code is added only when there is one, for instance " (10037)" after the
// status text.
std::string StatusText(natsStatus s, jsErrCode code = static_cast<jsErrCode>(0)) {
  std::string t = natsStatus_GetText(s);
  if (code != 0) t += " (" + std::to_string(static_cast<int>(code)) + ")";
  return t;
}

// Runs on a library thread. The empty, unsettled presence list is queued before the Down item, so
// the logger gets them in that order.
void OnDisconnected(natsConnection*, void*) {
  {
    // Nobody can be heard now: who was present is no longer known.
    std::lock_guard<std::mutex> lock(L.mu);
    L.listening = L.settled = false;
    L.heard.clear();
    HandPresenceLocked();
  }
  HandStatus(LinkItem::Down, "connection lost");
}
// Runs on a library thread. Listening starts afresh, because announcements sent during the outage
// were missed and the list must be built again from nothing.
void OnReconnected(natsConnection*, void*) {
  {
    std::lock_guard<std::mutex> lock(L.mu);
    // Ends the link thread's wait. Its deadline was worked out while not listening and could be up
    // to an hour away.
    L.changed = true;
    L.listening = true;
    L.settled = false;
    L.listenFrom = std::chrono::steady_clock::now();
    L.announceDue = true;
  }
  L.cv.notify_all();
  HandStatus(LinkItem::Up, "");
}

// Only printable ASCII of a name that came from the network.
std::string Printable(std::string_view s, std::size_t max = 40) {
  // Works byte by byte: a two-byte UTF-8 character becomes two question marks. The limit counts
  // bytes of output, and the rest is cut without a sign.
  std::string out;
  for (char c : s) {
    if (out.size() >= max) break;
    out += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return out;
}

// One message of the stream into an item; false when it was refused.
bool ItemFromMsg(natsMsg* msg, LinkItem& item, uint64_t& streamSeq) {
  // Stays 0 when the message has no stream metadata. Stream sequences start at 1, so 0 cannot be
  // mistaken for a real one.
  streamSeq = 0;
  jsMsgMetaData* meta = nullptr;
  if (natsMsg_GetMetaData(&meta, msg) == NATS_OK && meta) {
    streamSeq = meta->Sequence.Stream;
    jsMsgMetaData_Destroy(meta);
  }
  const char* subject = natsMsg_GetSubject(msg);
  // The view points into the message, so the callers may destroy it only after this function has
  // returned.
  std::string_view data(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
  std::string why;
  item = LinkItem{};
  if (!DecodeEvent(data, subject ? subject : "", Cfg.shareName, item.event, why)) {
    item.kind = LinkItem::Refused;
    std::string subj = subject ? subject : "";
    std::string prefix = SubjectPrefixOf(Cfg.shareName);
    // Without the common prefix only the sender's part of the subject is left for the text. A
    // subject that does not start with it is shown whole.
    if (subj.compare(0, prefix.size(), prefix) == 0) subj = subj.substr(prefix.size());
    item.text = "event from " + Printable(subj) + " refused: " + why;
    item.streamSeq = streamSeq;
    return false;
  }
  item.kind = LinkItem::Event;
  item.streamSeq = streamSeq;
  return true;
}

// The live read, on a library thread. Refused messages are handed over as well, as Refused items,
// so the result of ItemFromMsg is not needed here.
void OnStreamMsg(natsConnection*, natsSubscription*, natsMsg* msg, void*) {
  LinkItem item;
  uint64_t seq = 0;
  ItemFromMsg(msg, item, seq);
  natsMsg_Destroy(msg);
  {
    std::lock_guard<std::mutex> lock(L.mu);
    // Only ever raised, and also for refused messages. Rereads leave it alone, since they deliver
    // old sequences again.
    if (seq > L.reached) L.reached = seq;
  }
  Hand(std::move(item));
}

// A presence message: checked like an event, then the position heard now.
void OnHere(natsConnection*, natsSubscription*, natsMsg* msg, void*) {
  // Runs on a library thread. The message is decoded and destroyed before the lock is taken, and
  // the wake-ups follow after it is released.
  const char* subject = natsMsg_GetSubject(msg);
  std::string subj = subject ? subject : "";
  std::string_view data(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
  Presence p;
  std::string why;
  bool ok = DecodePresence(data, subj, Cfg.shareName, p, why);
  natsMsg_Destroy(msg);
  const auto now = std::chrono::steady_clock::now();
  bool wake = false, announce = false;
  {
    std::lock_guard<std::mutex> lock(L.mu);
    if (!ok) {
      // Told at most once a minute for each sender, so that a faulty
      // position announcing every few seconds does not fill the log.
      std::string prefix = PresencePrefixOf(Cfg.shareName);
      if (subj.compare(0, prefix.size(), prefix) == 0) subj = subj.substr(prefix.size());
      subj = Printable(subj);
      auto told = L.refusedTold.find(subj);
      // The time is renewed only when a refusal is told, not when one is swallowed: refusals at 0,
      // 20 and 65 seconds are told at 0 and 65.
      if (told != L.refusedTold.end() && now - told->second < std::chrono::minutes(1)) return;
      // Bounds the memory that changing sender names can take. Forgetting the times costs no more
      // than a refusal told again early.
      if (L.refusedTold.size() > 64) L.refusedTold.clear();
      L.refusedTold[subj] = now;
      LinkItem item{};
      item.kind = LinkItem::Refused;
      item.text = "presence from " + subj + " refused: " + why;
      L.inbox.push_back(std::move(item));
      wake = true;
    } else if (!L.listening) {
      // A message still under way when the connection broke must not refill the list that
      // OnDisconnected has just emptied.
      return;
    } else if (p.gone) {
      // A farewell from a position that was not listed changes nothing and hands nothing over.
      wake = L.heard.erase(p.position) > 0;
      if (wake) HandPresenceLocked();
    } else {
      auto it = L.heard.find(p.position);
      bool fresh = it == L.heard.end();
      // The logger hears only of a newcomer or a changed band or mode. The test for fresh must
      // come first, since the iterator may be the end of the map.
      wake = fresh || it->second.band != p.band || it->second.mode != p.mode;
      // Done for a repeated announcement too: the new time is what keeps PresenceStep from
      // removing the position.
      L.heard[p.position] = {p.band, p.mode, now};
      if (wake) HandPresenceLocked();
      // A position that has just come learns at once who is there.
      if (fresh && Cfg.announce && p.position != Cfg.position) {
        L.announceDue = announce = true;
        L.changed = true;
      }
    }
  }
  if (wake) IdleWake();
  if (announce) L.cv.notify_all();
}

// Who is present: those not heard for kPresentForMs gone, the own
// announcement sent when due. The time of the next step.
std::chrono::steady_clock::time_point PresenceStep(natsConnection* nc) {
  using std::chrono::milliseconds;
  // Called by the link thread at the start of each pass of its loop. Without anything due the
  // result is an hour away, and the thread sleeps until then unless woken.
  const auto now = std::chrono::steady_clock::now();
  auto next = now + std::chrono::hours(1);
  std::string data;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(L.mu);
    bool changed = false;
    for (auto it = L.heard.begin(); it != L.heard.end();) {
      // Counted from the last announcement heard, so a position that vanished without a farewell
      // drops out by itself.
      auto until = it->second.at + milliseconds(kPresentForMs);
      if (now >= until) {
        it = L.heard.erase(it);
        changed = true;
      } else {
        next = std::min(next, until);
        ++it;
      }
    }
    if (L.listening && !L.settled) {
      // One whole announce period and a second of slack: a position that announces on schedule has
      // been heard by then.
      auto settle = L.listenFrom + milliseconds(kAnnounceEveryMs + 1000);
      if (now >= settle) {
        // Counts as a change even when nobody was heard, so the logger learns that the empty list
        // can now be relied on as complete.
        L.settled = changed = true;
      } else {
        next = std::min(next, settle);
      }
    }
    if (changed) {
      HandPresenceLocked();
      wake = true;
    }
    if (Cfg.announce && L.hereSet && L.listening) {
      auto due = L.lastAnnounce + milliseconds(kAnnounceEveryMs);
      // Brings the announcement forward, but to no less than a second after the previous one. With
      // the last at 10.0 s and band changes at 10.2 and 10.5, a single message goes out at 11.0
      // with the newest band.
      if (L.announceDue) due = std::min(due, L.lastAnnounce + milliseconds(1000));
      if (now >= due) {
        // Encoded under the lock, as band and mode may change at any time, and published below
        // without it, so that callers never wait for the network.
        data = EncodePresence({Cfg.position, L.hereBand, L.hereMode, false});
        L.lastAnnounce = now;
        L.announceDue = false;
        due = now + milliseconds(kAnnounceEveryMs);
      }
      next = std::min(next, due);
    }
  }
  if (wake) IdleWake();
  // Empty data means nothing was due. This is a plain publish that the stream does not store or
  // acknowledge; a lost one is made good by the next period.
  if (!data.empty())
    natsConnection_Publish(nc, PresenceSubjectOf(Cfg.shareName, Cfg.position).c_str(), data.data(),
                           static_cast<int>(data.size()));
  return next;
}

// Subscribed to the station's presence subjects (the client subscribes
// again after a reconnect by itself).
natsSubscription* ListenForPresence(natsConnection* nc) {
  // Returns null when the subscription fails; Run then carries on with the events. The caller owns
  // the subscription and must destroy it.
  natsSubscription* sub = nullptr;
  std::string all = PresencePrefixOf(Cfg.shareName) + "*";
  if (natsConnection_Subscribe(&sub, nc, all.c_str(), OnHere, nullptr) != NATS_OK) return nullptr;
  std::lock_guard<std::mutex> lock(L.mu);
  // Set after subscribing. Messages that arrive before this point are dropped by OnHere, and their
  // senders are heard at their next announcement.
  L.listening = true;
  L.settled = false;
  L.listenFrom = std::chrono::steady_clock::now();
  return sub;
}

// The stop: the others are told at once that this position has gone.
void AnnounceGone(natsConnection* nc) {
  // Must run while the connection is still open. Nothing is sent when this position could not have
  // announced itself.
  std::string data;
  {
    std::lock_guard<std::mutex> lock(L.mu);
    if (!Cfg.announce || !L.hereSet || !L.listening) return;
    data = EncodePresence({Cfg.position, L.hereBand, L.hereMode, true});
  }
  natsConnection_Publish(nc, PresenceSubjectOf(Cfg.shareName, Cfg.position).c_str(), data.data(),
                         static_cast<int>(data.size()));
  // A publish only fills a buffer. This waits up to half a second for the server's answer, because
  // Run closes the connection right after.
  natsConnection_FlushTimeout(nc, 500);
}

bool ReadCredsFile(const std::string& path, std::string& text, std::string& why) {
  if (!ReadWholeFile(path, text)) {
    why = "cannot read the credentials file " + path;
    return false;
  }
  return true;
}

// The connection options of the configuration; false with why (never a
// secret in it).
natsOptions* MakeOptions(const LinkConfig& c, bool reconnect, int timeoutMs, std::string& why) {
  // The caller owns the returned options and must destroy them; every failing path here does so
  // itself. The link thread asks for reconnecting, the one-off read of a position does not.
  natsOptions* opts = nullptr;
  if (natsOptions_Create(&opts) != NATS_OK) {
    why = "out of memory";
    return nullptr;
  }
  std::vector<const char*> urls;
  for (const std::string& u : c.urls) urls.push_back(u.c_str());
  natsStatus s = natsOptions_SetServers(opts, urls.data(), static_cast<int>(urls.size()));
  if (s != NATS_OK) {
    why = "server list: " + StatusText(s);
    natsOptions_Destroy(opts);
    return nullptr;
  }
  natsOptions_SetName(opts, ("tavo " + c.position).c_str());
  natsOptions_SetTimeout(opts, timeoutMs);
  natsOptions_SetAllowReconnect(opts, reconnect);
  // Minus one means no limit: after any outage, however long, the client keeps trying.
  natsOptions_SetMaxReconnect(opts, -1);
  natsOptions_SetReconnectWait(opts, kRetryMs);
  // A server that vanished without closing the connection is noticed through unanswered pings,
  // even when no events flow.
  natsOptions_SetPingInterval(opts, 5000);
  // These callbacks write to L, so the separate connection of ReadPositionFromStream must not get
  // them.
  if (reconnect) {
    natsOptions_SetDisconnectedCB(opts, OnDisconnected, nullptr);
    natsOptions_SetReconnectedCB(opts, OnReconnected, nullptr);
  }
  if (!c.credsPath.empty()) {
    std::string text;
    if (!ReadCredsFile(c.credsPath, text, why)) {
      natsOptions_Destroy(opts);
      return nullptr;
    }
    std::string user, password;
    // The content decides the kind of file, not its name. For a .creds file the library gets the
    // path and reads the file itself.
    if (IsCredsFile(text)) {
      s = natsOptions_SetUserCredentialsFromFiles(opts, c.credsPath.c_str(), nullptr);
    } else if (ReadUserPassword(text, user, password)) {
      s = natsOptions_SetUserInfo(opts, user.c_str(), password.c_str());
    } else {
      why = "the credentials file " + c.credsPath +
            " is neither a .creds file nor a user/password file";
      natsOptions_Destroy(opts);
      return nullptr;
    }
    // The secret is no longer needed here.
    std::fill(password.begin(), password.end(), '\0');
    std::fill(text.begin(), text.end(), '\0');
    if (s != NATS_OK) {
      why = "credentials " + c.credsPath + ": " + StatusText(s);
      natsOptions_Destroy(opts);
      return nullptr;
    }
  }
  return opts;
}

// The stream of the station, created when it does not exist.
bool EnsureStream(jsCtx* js, const LinkConfig& c, std::string& why) {
  // An existing stream is accepted as it is: the settings below apply only when this call creates
  // it.
  std::string stream = StreamNameOf(c.shareName);
  jsStreamInfo* si = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_GetStreamInfo(&si, js, stream.c_str(), nullptr, &code);
  if (s == NATS_OK) {
    jsStreamInfo_Destroy(si);
    return true;
  }
  // Either sign of a missing stream is enough to go on and create it. Any other failure is
  // reported, and Run tries again later.
  if (s != NATS_NOT_FOUND && code != JSStreamNotFoundErr) {
    why = "stream " + stream + ": " + StatusText(s, code);
    return false;
  }
  jsStreamConfig cfg;
  jsStreamConfig_Init(&cfg);
  std::string subjects = SubjectPrefixOf(c.shareName) + "*";
  const char* subj[] = {subjects.c_str()};
  cfg.Name = stream.c_str();
  cfg.Subjects = subj;
  cfg.SubjectsLen = 1;
  cfg.Storage = js_FileStorage;
  cfg.Discard = js_DiscardNew;  // a full server refuses new events; it never drops old ones
  cfg.Duplicates = kDuplicateWindowNs;
  cfg.MaxMsgSize = static_cast<int32_t>(kMaxEventBytes);
  // One or two configured addresses give a single copy of the stream; three or more give three
  // copies, which needs a cluster of that size.
  cfg.Replicas = c.urls.size() >= 3 ? 3 : 1;
  code = static_cast<jsErrCode>(0);
  s = js_AddStream(&si, js, &cfg, nullptr, &code);
  if (s == NATS_OK) {
    jsStreamInfo_Destroy(si);
    return true;
  }
  // Another position may have created it at the same moment.
  if (js_GetStreamInfo(&si, js, stream.c_str(), nullptr, &code) == NATS_OK) {
    jsStreamInfo_Destroy(si);
    return true;
  }
  why = "cannot create stream " + stream + ": " + StatusText(s, code);
  return false;
}

// The stream sequence of a subject's last message, 0 when it has none.
bool LastOfSubject(jsCtx* js, const LinkConfig& c, const std::string& subject, uint64_t& streamSeq,
                   ShareEvent* event, std::string& why) {
  // The result true with 0 means the subject is empty, while false means the question could not be
  // answered. The event is filled only when the caller passes one.
  streamSeq = 0;
  natsMsg* msg = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s =
      js_GetLastMsg(&msg, js, StreamNameOf(c.shareName).c_str(), subject.c_str(), nullptr, &code);
  if (s == NATS_NOT_FOUND || code == 10037 /* no message found */) return true;
  if (s != NATS_OK) {
    why = "reading " + subject + ": " + StatusText(s, code);
    return false;
  }
  streamSeq = natsMsg_GetSequence(msg);
  if (event) {
    std::string w;
    std::string_view data(natsMsg_GetData(msg),
                          static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
    // A last message that does not decode gets event sequence 0, while streamSeq still shows that
    // the subject has a message.
    if (!DecodeEvent(data, subject, c.shareName, *event, w)) event->seq = 0;
  }
  natsMsg_Destroy(msg);
  return true;
}

// Every message of subject up to its last one, in stream order.
bool ReadSubject(jsCtx* js, const LinkConfig& c, const std::string& subject, int timeoutMs,
                 const std::function<void(natsMsg*)>& each, std::string& why) {
  // The end is fixed before reading starts, so events stored meanwhile cannot prolong the read.
  uint64_t last = 0;
  if (!LastOfSubject(js, c, subject, last, nullptr, why)) return false;
  // An empty subject is a success. Subscribing to it would only wait for a message until the time
  // is up.
  if (last == 0) return true;
  jsSubOptions so;
  jsSubOptions_Init(&so);
  // An ordered consumer needs no acknowledgements, and the library makes it again at a gap, so
  // messages come in stream order.
  so.Ordered = true;
  so.Config.DeliverPolicy = js_DeliverAll;
  std::string stream = StreamNameOf(c.shareName);
  so.Stream = stream.c_str();
  natsSubscription* sub = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_SubscribeSync(&sub, js, subject.c_str(), nullptr, &so, &code);
  if (s != NATS_OK) {
    why = "reading " + subject + ": " + StatusText(s, code);
    return false;
  }
  // One deadline for the whole read, not for each message: with 30 seconds allowed and 29 used,
  // the next message has one second left.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool ok = true;
  for (;;) {
    natsMsg* msg = nullptr;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      why = "reading " + subject + ": timed out";
      ok = false;
      break;
    }
    s = natsSubscription_NextMsg(&msg, sub, left);
    if (s != NATS_OK) {
      why = "reading " + subject + ": " + StatusText(s);
      ok = false;
      break;
    }
    uint64_t seq = 0;
    jsMsgMetaData* meta = nullptr;
    if (natsMsg_GetMetaData(&meta, msg) == NATS_OK && meta) {
      seq = meta->Sequence.Stream;
      jsMsgMetaData_Destroy(meta);
    }
    // The message is only lent to the callback; it is destroyed on the next line.
    each(msg);
    natsMsg_Destroy(msg);
    // The sequence is that of the whole stream, so a subject's numbers have gaps. With last 120,
    // messages 40, 97 and 120 are read and the third ends the loop. A message beyond last ends it
    // too.
    if (seq >= last) break;
  }
  natsSubscription_Unsubscribe(sub);
  natsSubscription_Destroy(sub);
  return ok;
}

bool StopAsked() {
  std::lock_guard<std::mutex> lock(L.mu);
  return L.stop;
}

// Waits up to ms or until something for the thread happens.
void Pause(int ms) {
  // A new event in the outbox does not end the wait, so a failing server is retried at the set
  // pace however many events are queued. A change made before the call ends it at once.
  std::unique_lock<std::mutex> lock(L.mu);
  L.cv.wait_for(lock, std::chrono::milliseconds(ms), [] { return L.stop || L.changed; });
  L.changed = false;
}

// Works off the requests on the link thread. Each is removed before its read, so a request for the
// same position made during the read is queued again.
void DoRereads(jsCtx* js) {
  for (;;) {
    std::string position;
    {
      std::lock_guard<std::mutex> lock(L.mu);
      if (L.rereads.empty() || L.stop) return;
      position = L.rereads.front();
      L.rereads.pop_front();
    }
    std::string why;
    ReadSubject(
        js, Cfg, SubjectOf(Cfg.shareName, position), 30000,
        [](natsMsg* msg) {
          LinkItem item;
          uint64_t seq = 0;
          ItemFromMsg(msg, item, seq);
          // Lets the receiver tell old messages read again from the live ones, which may arrive in
          // between.
          item.fromReread = true;
          Hand(std::move(item));
        },
        why);
    // Closes the reread and comes after all its messages. An empty text means it was complete;
    // otherwise the text says why it stopped.
    LinkItem done{};
    done.kind = LinkItem::Reread;
    done.text = why;
    done.event.position = position;
    Hand(std::move(done));
  }
}

// Sends what waits, one at a time in order. False when the link must be
// given up for a while (a failure told).
bool SendWaiting(jsCtx* js, bool& told) {
  for (;;) {
    Outgoing out;
    {
      std::lock_guard<std::mutex> lock(L.mu);
      // Gives way to a waiting reread after the current event. The wait in Run sees the request
      // and lets the loop come round at once.
      if (L.stop || L.outbox.empty() || !L.rereads.empty()) return true;
      out = L.outbox.front();
    }
    jsPubOptions po;
    jsPubOptions_Init(&po);
    // Makes repeating harmless: when the event was stored but the answer got lost, the stream
    // recognises the id, does not store it again, and still acknowledges it.
    std::string id = MessageIdOf(Cfg.position, out.seq);
    po.MsgId = id.c_str();
    po.MaxWait = kPublishWaitMs;
    jsPubAck* ack = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    std::string subject = SubjectOf(Cfg.shareName, Cfg.position);
    natsStatus s = js_Publish(&ack, js, subject.c_str(), out.data.data(),
                              static_cast<int>(out.data.size()), &po, &code);
    if (s != NATS_OK) {
      // One Down for a run of failures. The flag lives in Run, so it lasts over the retries until
      // an event is stored.
      if (!told) HandStatus(LinkItem::Down, "event " + id + " not stored: " + StatusText(s, code));
      told = true;
      return false;
    }
    jsPubAck_Destroy(ack);
    // Stored again after a failure told as down (a cluster electing a new
    // leader answers "no responders" while still connected): up again.
    if (told) HandStatus(LinkItem::Up, "");
    told = false;
    {
      std::lock_guard<std::mutex> lock(L.mu);
      // The lock was free during the publish, and LinkAdopt may have emptied or the logger
      // refilled the queue. Only the event just stored may be removed.
      if (!L.outbox.empty() && L.outbox.front().seq == out.seq) L.outbox.pop_front();
      L.waiting = L.outbox.size();
    }
    LinkItem item{};
    item.kind = LinkItem::Acked;
    item.seq = out.seq;
    Hand(std::move(item));
  }
}

// The body of the link thread: connect, listen for presence, then loop. Each pass does the
// presence step, opens the stream if that is still to do, serves rereads, sends what waits and
// sleeps.
void Run() {
  std::string why;
  natsOptions* opts = MakeOptions(Cfg, true, 2000, why);
  if (!opts) {
    HandStatus(LinkItem::Down, why);
    return;
  }
  natsConnection* nc = nullptr;
  std::string lastTold;
  // The library reconnects only a connection that once stood, so the first one is retried here.
  while (!StopAsked()) {
    natsStatus s = natsConnection_Connect(&nc, opts);
    if (s == NATS_OK) break;
    nc = nullptr;
    std::string text = "no server: " + StatusText(s);
    // The same reason is told once, not at every attempt.
    if (text != lastTold) HandStatus(LinkItem::Down, text);
    lastTold = text;
    Pause(kRetryMs);
  }
  jsCtx* js = nullptr;
  natsSubscription* sub = nullptr;
  natsSubscription* hereSub = nc ? ListenForPresence(nc) : nullptr;
  bool told = false;
  bool ready = false;
  while (nc && !StopAsked()) {
    // First in the pass, before the steps that can fail and start over, so presence goes on while
    // the stream is in trouble.
    auto nextPresence = PresenceStep(nc);
    if (!ready) {
      if (!js && natsConnection_JetStream(&js, nc, nullptr) != NATS_OK) js = nullptr;
      uint64_t ownStreamLast = 0;
      ShareEvent ownLast;
      std::string w;
      if (js && EnsureStream(js, Cfg, w) &&
          LastOfSubject(js, Cfg, SubjectOf(Cfg.shareName, Cfg.position), ownStreamLast, &ownLast,
                        w)) {
        // With 41 as the last own event known here and 45 in the stream, sending is held and the
        // item carries 45. An equal or lower number in the stream is normal: the rest is still to
        // be sent.
        if (ownStreamLast != 0 && ownLast.seq > Cfg.ownLast) {
          // Another machine has logged under this position's name: sending
          // would reuse its sequence numbers. The logger decides.
          LinkItem item{};
          item.kind = LinkItem::Stale;
          item.seq = ownLast.seq;
          item.text = "the stream holds newer events of " + Cfg.position;
          // Hand locks by itself, so it has to come before the lock below.
          Hand(std::move(item));
          std::lock_guard<std::mutex> lock(L.mu);
          // Stops only the sending; reading goes on. LinkAdopt lifts it, and so does a new
          // StartLink.
          L.holding = true;
        }
        jsSubOptions so;
        jsSubOptions_Init(&so);
        so.Ordered = true;
        // The server's heartbeat on a quiet stream: a consumer lost with a
        // server of a cluster is noticed at the second one missed and made
        // again on another, so a position reads on within seconds.
        so.Config.Heartbeat = kStreamHeartbeatNs;
        std::string stream = StreamNameOf(Cfg.shareName);
        so.Stream = stream.c_str();
        uint64_t from;
        {
          std::lock_guard<std::mutex> lock(L.mu);
          from = L.reached;
        }
        // With 120 already handed over, reading starts at 121. With 0 no start is set, and the
        // consumer delivers the stream from its beginning.
        if (from > 0) {
          so.Config.DeliverPolicy = js_DeliverByStartSequence;
          so.Config.OptStartSeq = from + 1;
        }
        // Covers all positions, so the events sent from here come back through the live read as
        // well.
        std::string all = SubjectPrefixOf(Cfg.shareName) + "*";
        jsErrCode code = static_cast<jsErrCode>(0);
        natsStatus s =
            js_Subscribe(&sub, js, all.c_str(), OnStreamMsg, nullptr, nullptr, &so, &code);
        if (s == NATS_OK) {
          // No limit on queued messages. With the default one the library would drop messages when
          // a long stream arrives faster than it is handled.
          natsSubscription_SetPendingLimits(sub, -1, -1);
          ready = true;
          HandStatus(LinkItem::Up, "");
        } else {
          w = "reading the stream: " + StatusText(s, code);
        }
      }
      if (!ready) {
        if (w != lastTold) HandStatus(LinkItem::Down, w);
        lastTold = w;
        Pause(kRetryMs);
        continue;
      }
      lastTold.clear();
    }
    DoRereads(js);
    bool holding;
    {
      std::lock_guard<std::mutex> lock(L.mu);
      holding = L.holding;
    }
    if (!holding && !SendWaiting(js, told)) {
      // The event is still at the front of the outbox, so the next pass sends the same one again.
      Pause(kRetryMs);
      continue;
    }
    // A request made while the thread was busy is not lost: the condition looks at the queues
    // under the lock before sleeping. The deadline is the next presence step.
    std::unique_lock<std::mutex> lock(L.mu);
    L.cv.wait_until(lock, nextPresence, [] {
      return L.stop || L.changed || (!L.outbox.empty()) || !L.rereads.empty();
    });
    L.changed = false;
  }
  // The farewell needs the open connection. After it come the subscriptions, then the JetStream
  // context, and the connection they depend on last.
  if (nc) AnnounceGone(nc);
  if (hereSub) {
    natsSubscription_Unsubscribe(hereSub);
    natsSubscription_Destroy(hereSub);
  }
  if (sub) {
    natsSubscription_Unsubscribe(sub);
    natsSubscription_Destroy(sub);
  }
  if (js) jsCtx_Destroy(js);
  if (nc) {
    natsConnection_Close(nc);
    natsConnection_Destroy(nc);
  }
  natsOptions_Destroy(opts);
}

}  // namespace

// Does nothing until StopLink has joined the previous thread, even if that thread has already
// ended by itself, for instance over unreadable credentials.
void StartLink(const LinkConfig& config) {
  if (Worker.joinable()) return;
  Cfg = config;
  {
    // The outbox is not cleared, so events queued before the start are sent once the link is up.
    std::lock_guard<std::mutex> lock(L.mu);
    L.stop = false;
    L.holding = false;
    L.running = true;
    // The caller's last handled stream sequence; the live read begins after it.
    L.reached = config.startAfter;
    L.changed = false;
    L.heard.clear();
    L.listening = L.settled = L.announceDue = false;
    L.refusedTold.clear();
  }
  Worker = std::thread([] {
    Run();
    std::lock_guard<std::mutex> lock(L.mu);
    L.running = false;
  });
}

// Returns at once. LinkRunning tells when the thread has ended, so a caller can keep working until
// then.
void RequestLinkStop() {
  {
    std::lock_guard<std::mutex> lock(L.mu);
    L.stop = true;
  }
  L.cv.notify_all();
}

// Joins before taking the lock, because the thread needs it to finish. A network call in progress
// delays the return. Events not yet stored leave the outbox here.
void StopLink() {
  RequestLinkStop();
  if (Worker.joinable()) Worker.join();
  std::lock_guard<std::mutex> lock(L.mu);
  L.outbox.clear();
  L.inbox.clear();
  L.rereads.clear();
  L.waiting = 0;
}

bool LinkRunning() {
  std::lock_guard<std::mutex> lock(L.mu);
  return L.running;
}

// The order of the calls is the order of sending; the sequence numbers are not checked. Works
// without a running link too: the event then waits.
void LinkSend(uint64_t seq, std::string data) {
  {
    std::lock_guard<std::mutex> lock(L.mu);
    L.outbox.push_back({seq, std::move(data)});
    L.waiting = L.outbox.size();
  }
  L.cv.notify_all();
}

// The logger's answer to a Stale item. What was queued under the old numbering is dropped, so the
// logger has to queue again whatever is still to be sent.
void LinkAdopt(uint64_t ownLast) {
  {
    std::lock_guard<std::mutex> lock(L.mu);
    L.outbox.clear();
    L.waiting = 0;
    L.holding = false;
    L.changed = true;
    Cfg.ownLast = ownLast;
  }
  L.cv.notify_all();
}

void LinkReread(const std::string& position) {
  {
    std::lock_guard<std::mutex> lock(L.mu);
    // A position already waiting is not queued twice; the one read will cover both requests.
    for (const std::string& p : L.rereads)
      if (p == position) return;
    L.rereads.push_back(position);
  }
  L.cv.notify_all();
}

void LinkTake(std::vector<LinkItem>& out, std::size_t max) {
  out.clear();
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(L.mu);
    // With 250 items and a maximum of 100, three calls return 100, 100 and 50. The first two ask
    // for another idle step.
    if (L.inbox.size() <= max) {
      out.swap(L.inbox);
    } else {
      auto cut = L.inbox.begin() + static_cast<long>(max);
      out.assign(std::make_move_iterator(L.inbox.begin()), std::make_move_iterator(cut));
      L.inbox.erase(L.inbox.begin(), cut);
      more = true;
    }
  }
  // The rest is taken at the next idle step, which comes at once.
  if (more) IdleWake();
}

void LinkSetHere(int band, int mode) {
  {
    std::lock_guard<std::mutex> lock(L.mu);
    // Repeated calls with the same values cost nothing and send nothing, so the logger may call
    // this as often as it likes.
    if (L.hereSet && L.hereBand == band && L.hereMode == mode) return;
    L.hereSet = true;
    L.hereBand = band;
    L.hereMode = mode;
    L.announceDue = true;
    L.changed = true;
  }
  L.cv.notify_all();
}

std::size_t LinkWaiting() {
  return L.waiting.load();
}

// Looks for the marker anywhere in the text, so lines before it do no harm.
bool IsCredsFile(const std::string& text) {
  return text.find("BEGIN NATS USER JWT") != std::string::npos;
}

// Accepts two forms: lines with the keys user and password in any order, or exactly two bare
// lines, the user first. Blank lines and lines starting with # are skipped.
bool ReadUserPassword(const std::string& text, std::string& user, std::string& password) {
  user.clear();
  password.clear();
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Also true at the very end, so a last line without a newline is taken. Then at becomes size + 1
  // and the loop stops.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    std::size_t lead = line.find_first_not_of(" \t");
    line = lead == std::string::npos ? "" : line.substr(lead);
    if (!line.empty() && line[0] != '#') lines.push_back(line);
    at = end + 1;
  }
  // For "user = op1" the key is 4 characters long, the separators are skipped up to index 7, and
  // the value is "op1". Upper and lower case of the key do not matter.
  auto keyed = [](const std::string& line, const char* key, std::string& value) {
    std::size_t n = std::strlen(key);
    if (line.size() <= n || strncasecmp(line.c_str(), key, n) != 0) return false;
    std::size_t k = n;
    while (k < line.size() &&
           (line[k] == ' ' || line[k] == '\t' || line[k] == ':' || line[k] == '='))
      ++k;
    // A separator must follow the key, so "username x" is not read as the key user.
    if (k == n) return false;
    value = line.substr(k);
    return !value.empty();
  };
  bool anyKey = false;
  for (const std::string& line : lines) {
    std::string v;
    if (keyed(line, "user", v)) {
      user = v;
      anyKey = true;
    } else if (keyed(line, "password", v)) {
      password = v;
      anyKey = true;
    }
  }
  // A single keyed line rules out the bare form, so a file with only a user line fails instead of
  // being misread.
  if (!anyKey && lines.size() == 2) {
    user = lines[0];
    password = lines[1];
  }
  return !user.empty() && !password.empty();
}

// Blanks around an address and empty entries are dropped: "a, b,," gives "a" and "b".
std::vector<std::string> SplitUrls(const std::string& value) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= value.size()) {
    std::size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    std::string u = value.substr(at, end - at);
    std::size_t a = u.find_first_not_of(" \t"), b = u.find_last_not_of(" \t");
    if (a != std::string::npos) out.push_back(u.substr(a, b - a + 1));
    at = end + 1;
  }
  return out;
}

std::string UrlForDisplay(const std::string& url) {
  std::size_t scheme = url.find("://");
  std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  std::size_t at = url.find('@', start);
  std::size_t slash = url.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && at > slash)) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

// Reads one position over a connection of its own and blocks the caller. The timeout is given to
// the connection and again to the read, so the whole call can take longer than timeoutMs.
bool ReadPositionFromStream(const LinkConfig& config, const std::string& position, int timeoutMs,
                            std::vector<ShareEvent>& events, std::string& why) {
  events.clear();
  LinkConfig c = config;
  natsOptions* opts = MakeOptions(c, false, timeoutMs, why);
  if (!opts) return false;
  natsConnection* nc = nullptr;
  natsStatus s = natsConnection_Connect(&nc, opts);
  natsOptions_Destroy(opts);
  if (s != NATS_OK) {
    why = "no server: " + StatusText(s);
    return false;
  }
  jsCtx* js = nullptr;
  bool ok = natsConnection_JetStream(&js, nc, nullptr) == NATS_OK;
  if (ok) {
    jsStreamInfo* si = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    s = js_GetStreamInfo(&si, js, StreamNameOf(c.shareName).c_str(), nullptr, &code);
    if (s == NATS_OK) {
      jsStreamInfo_Destroy(si);
      LinkConfig saved = Cfg;
      Cfg = c;
      ok = ReadSubject(
          js, c, SubjectOf(c.shareName, position), timeoutMs,
          [&](natsMsg* msg) {
            LinkItem item;
            uint64_t seq = 0;
            // Events that do not decode are left out of the result without a word.
            if (ItemFromMsg(msg, item, seq)) events.push_back(std::move(item.event));
          },
          why);
      Cfg = saved;
    } else if (s != NATS_NOT_FOUND && code != JSStreamNotFoundErr) {
      why = "stream: " + StatusText(s, code);
      ok = false;
    }
    jsCtx_Destroy(js);
  }
  natsConnection_Close(nc);
  natsConnection_Destroy(nc);
  return ok;
}
