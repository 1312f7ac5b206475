// The sharing state, the journal, the station's rules and the top-row field.
#include "share/share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "log/change.h"
#include "log/entry.h"
#include "log/loop.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/notices.h"
#include "record/dupes.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "share/link.h"
#include "share/replica.h"

namespace {

constexpr char kJournalName[] = "journal";
constexpr char kTellName[] = "share.log";
// Kept while this log lacks contacts the stream keeps of the position: the
// next start holds from the beginning and reads the position back again.
constexpr char kHeldName[] = "held";
constexpr int kSaveEveryMs = 1000;
constexpr long kCompactJournalBytes = 1 << 20;
// Events applied in one idle step at most, so that a catch-up of many
// leaves keys answered between its steps.
constexpr std::size_t kEventsPerIdleStep = 4000;

struct FileStamp {
  bool exists = false;
  off_t size = 0;
  ino_t ino = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

struct SharingState {
  bool on = false;
  bool up = false;
  bool holding = false;  // the stream holds newer own events: nothing sent
  std::string position, shareName, dir;
  std::string binPath, memPath;
  ReplicaStore store;
  uint64_t lastSeq = 0;      // last own sequence number used
  uint64_t acked = 0;        // last own sequence number the server stored
  uint64_t mirrorSaved = 0;  // own mirror's applied seq as saved on disk
  int journalFd = -1;
  long journalBytes = 0;
  FileStamp binStamp, memStamp;
  bool retryFiles = false;  // the last journal write failed
  bool opKnown = false;     // the log core told what the next change is
  ShareOp op = ShareOp::Sync;
  std::map<std::string, std::map<uint64_t, std::pair<ShareEvent, uint64_t>>> held;
  std::set<std::string> rereading;
  std::vector<ShareEvent> ownFromStream;  // while holding: this position's events read back
  std::set<std::string> gapTold;
  std::size_t damagedBin = SIZE_MAX;  // the damaged own record last told
  std::size_t damagedMem = SIZE_MAX;
  uint64_t refused = 0;
  bool replicasChanged = false;
  bool redrawDue = false;
  int64_t lastSaveMs = 0;
  std::string fieldShown;
  LinkConfig link;
  std::vector<PresentPosition> present;  // as the link last heard them
};
SharingState S;
// The operator declined to rebuild the log from the stream: sharing stays
// off for this run, so that the empty log never stands for the position.
bool RebuildDeclined = false;
std::string DeclinedWhat;  // "RUN1's 3 contacts", for the notice

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
int64_t SteadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

FileStamp StampOf(const std::string& path) {
  FileStamp f;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.size = st.st_size;
  f.ino = st.st_ino;
  f.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return f;
}

std::vector<uint8_t> ReadRecords(const std::string& path, std::size_t recSize) {
  std::string data;
  if (!ReadWholeFile(path, data)) return {};
  data.resize(data.size() / recSize * recSize);  // a cut-off tail is not a record yet
  return std::vector<uint8_t>(data.begin(), data.end());
}

std::string ShareDirOf(std::string_view logName) {
  return std::string(logName) + ".share";
}

// Two lines over the bottom of the screen until the next key (which goes
// on to whoever reads it); holds nothing.
void ShareNotice(const std::string& first, const std::string& second) {
  const int y1 = kScreenRows - 1;
  SaveRow(y1);
  SaveRow(kScreenRows);
  PutString(1, y1, 14, std::string(80, ' '));
  PutString(1, kScreenRows, 14, std::string(80, ' '));
  PutString(2, y1, 14, first.substr(0, 78));
  PutString(2, kScreenRows, 14, second.substr(0, 78));
  PassOverScreen(1, y1, 80, kScreenRows, 60000);
  RestoreRow(kScreenRows);
  RestoreRow(y1);
}

// Records compared without the new-multiplier mark and the points, which
// the station's rescoring may set differently on another machine.
std::string ContactKey(const uint8_t* rec) {
  std::string k(reinterpret_cast<const char*>(rec), kQsoRecordSize);
  k[27] = k[28] = 0;
  return k;
}

// The contacts of `stream` that `own` does not hold (as a multiset).
std::size_t ContactsLacking(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& own) {
  std::map<std::string, long> have;
  for (std::size_t off = 0; off + kQsoRecordSize <= own.size(); off += kQsoRecordSize)
    ++have[ContactKey(own.data() + off)];
  std::size_t lacking = 0;
  for (std::size_t off = 0; off + kQsoRecordSize <= stream.size(); off += kQsoRecordSize) {
    auto it = have.find(ContactKey(stream.data() + off));
    if (it == have.end() || it->second == 0)
      ++lacking;
    else
      --it->second;
  }
  return lacking;
}

// ---- the station's view of the rules ----------------------------------

struct StationEntry {
  const std::string* position;
  long index;
  QsoRecord record;
  QsoNode* node = nullptr;  // the own log's node, none for another position's
};

bool EarlierThan(const StationEntry& a, const StationEntry& b) {
  if (StationOrderBefore(a.record, *a.position, b.record, *b.position)) return true;
  if (StationOrderBefore(b.record, *b.position, a.record, *a.position)) return false;
  if (*a.position != *b.position) return *a.position < *b.position;
  return a.index < b.index;
}

std::string DupeIndexKey(const QsoRecord& r) {
  std::string k(DupeKeyPrefix(CallPart(r)));
  k += '\0';
  k += static_cast<char>(r.band);
  return k;
}

// Other positions' first contact of each station and band.
struct RemoteFirst {
  const std::string* position;
  QsoRecord record;
};
std::unordered_map<std::string, RemoteFirst> RemoteIndex;
QsoNode RemoteMatch;
std::string RemoteMatchPosition;

std::vector<StationEntry> RemoteEntries() {
  std::vector<StationEntry> out;
  for (auto& [name, image] : S.store.positions) {
    if (name == S.position) continue;
    std::size_t n = image.bin.size() / kQsoRecordSize;
    for (std::size_t k = 0; k < n; ++k)
      out.push_back(
          {&name, static_cast<long>(k), DecodeRecord(image.bin.data() + k * kQsoRecordSize)});
  }
  return out;
}

void RebuildRemoteIndex() {
  RemoteIndex.clear();
  for (const StationEntry& e : RemoteEntries()) {
    std::string key = DupeIndexKey(e.record);
    auto it = RemoteIndex.find(key);
    if (it == RemoteIndex.end() ||
        EarlierThan(e, StationEntry{it->second.position, 0, it->second.record}))
      RemoteIndex[key] = {e.position, e.record};
  }
}

const QsoNode* FindRemoteDupe(std::string_view key, uint8_t band, const char** position) {
  std::string k(key);
  k += '\0';
  k += static_cast<char>(band);
  auto it = RemoteIndex.find(k);
  if (it == RemoteIndex.end()) return nullptr;
  RemoteMatch = MakeNode(it->second.record);
  RemoteMatchPosition = *it->second.position;
  *position = RemoteMatchPosition.c_str();
  return &RemoteMatch;
}

// The score state over the station: every position's contacts in station
// order; a later contact of a station already counted on its band (by any
// position) is a dupe: it scores nothing, gives no multiplier and is
// counted among the dupes only. The own log's marks and points become the
// station's as well, so that what a contact was given when it was logged
// is what every later rewrite writes.
void StationRescore(LogList& own) {
  std::vector<StationEntry> all = RemoteEntries();
  long k = 0;
  for (QsoNode* n = own.head.next; n; n = n->next) all.push_back({&S.position, k++, n->record, n});
  std::sort(all.begin(), all.end(), EarlierThan);
  std::memset(&Score, 0, sizeof Score);
  DupeSieve sieve;
  for (StationEntry& e : all) {
    QsoRecord& r = e.node ? e.node->record : e.record;
    if (sieve.IsDupe(r)) {
      ++Score.Dupes;
      r.newMulti = 0;
      r.points = 0;
      continue;
    }
    MarkMultiplier(r);
    ScoreContact(r);
  }
}

// ---- the journal ------------------------------------------------------

bool JournalAppend(const std::string& line, bool sync, std::string& err) {
  std::string data = line + "\n";
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(S.journalFd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = std::string("journal: ") + std::strerror(n < 0 ? errno : ENOSPC);
      // A partial line is cut back off, so the journal stays readable.
      off_t end = ::lseek(S.journalFd, 0, SEEK_END);
      if (end >= static_cast<off_t>(done))
        (void)::ftruncate(S.journalFd, end - static_cast<off_t>(done));
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (sync && ::fdatasync(S.journalFd) != 0) {
    err = std::string("journal: ") + std::strerror(errno);
    return false;
  }
  S.journalBytes += static_cast<long>(data.size());
  return true;
}

// Reads the journal: the acknowledged number and the events after it.
void ReadJournal(const std::string& path, uint64_t& acked, std::vector<ShareEvent>& events) {
  acked = 0;
  events.clear();
  std::string data;
  if (!ReadWholeFile(path, data)) return;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t end = data.find('\n', at);
    if (end == std::string::npos) break;  // a line cut off by a crash was never synced
    std::string_view line(data.data() + at, end - at);
    at = end + 1;
    if (line.size() > 2 && line[0] == 'A' && line[1] == ' ') {
      uint64_t v = 0;
      for (char c : line.substr(2))
        if (c >= '0' && c <= '9') v = v * 10 + static_cast<uint64_t>(c - '0');
      acked = std::max(acked, v);
      continue;
    }
    ShareEvent e;
    std::string why;
    if (DecodeEvent(line, "", S.shareName, e, why) && e.position == S.position)
      events.push_back(std::move(e));
  }
}

bool OpenJournal(std::string& err) {
  std::string path = S.dir + "/" + kJournalName;
  S.journalFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (S.journalFd < 0) {
    err = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  S.journalBytes = ::fstat(S.journalFd, &st) == 0 ? static_cast<long>(st.st_size) : 0;
  return true;
}

// Once everything is stored by the server and the mirror is on disk, the
// journal starts again from one line.
void CompactJournal() {
  if (S.journalBytes < kCompactJournalBytes || S.acked != S.lastSeq || S.mirrorSaved != S.lastSeq)
    return;
  std::string err;
  std::string path = S.dir + "/" + kJournalName;
  if (!WriteFileAtomic(path, "A " + std::to_string(S.acked) + "\n", err)) return;
  ::close(S.journalFd);
  OpenJournal(err);
}

// ---- own changes ------------------------------------------------------

PositionImage& Mirror() {
  PositionImage& m = S.store.positions[S.position];
  m.name = S.position;
  return m;
}

ShareOp GuessOp(const std::vector<uint8_t>& oldBin, const FileRun& bin, const FileRun& mem) {
  if (!bin.present) return mem.present ? ShareOp::Memo : ShareOp::Sync;
  uint64_t oldLen = oldBin.size() / kQsoRecordSize;
  uint64_t n = bin.bytes.size() / kQsoRecordSize;
  if (bin.length == oldLen + 1 && bin.at == oldLen && n == 1) return ShareOp::Log;
  if (bin.length == oldLen + 1) return ShareOp::Insert;
  if (bin.length + 1 == oldLen) return ShareOp::Delete;
  if (bin.length == oldLen && n == 1) return ShareOp::Edit;
  if (bin.length == oldLen && n > 1) {
    // Every record of the run on one band or one mode: a band or mode run.
    bool oneBand = true, oneMode = true;
    for (uint64_t k = 0; k < n; ++k) {
      QsoRecord r = DecodeRecord(bin.bytes.data() + k * kQsoRecordSize);
      QsoRecord f = DecodeRecord(bin.bytes.data());
      oneBand = oneBand && r.band == f.band;
      oneMode = oneMode && r.mode == f.mode;
    }
    if (oneBand) return ShareOp::Band;
    if (oneMode) return ShareOp::Mode;
  }
  return ShareOp::Sync;
}

void Journalled(ShareEvent& e) {
  e.position = S.position;
  e.seq = S.lastSeq + 1;
  e.millis = NowMillis();
  std::string data = EncodeEvent(e);
  std::string err;
  if (!JournalAppend(data, true, err)) {
    if (!S.retryFiles) ShareTell("not journalled, kept in the log and tried again: " + err);
    S.retryFiles = true;
    return;
  }
  std::string why;
  if (!ApplyEvent(Mirror(), e, why)) ShareTell("own event " + std::to_string(e.seq) + ": " + why);
  S.lastSeq = e.seq;
  S.link.ownLast = S.lastSeq;
  if (!S.holding) LinkSend(e.seq, std::move(data));
}

// The own file as it may be sent: its records up to the first changed one
// that the others would refuse (a damaged record), then the mirror's from
// there on. The others would refuse the event that carried it and wait
// for it for good; so it and what follows it stay here until it is mended.
// `bad` is that record's index, or SIZE_MAX when every record is sound.
std::vector<uint8_t> Sendable(const std::vector<uint8_t>& mirror, std::vector<uint8_t> file,
                              std::size_t recSize, bool (*sound)(const uint8_t*),
                              std::size_t& bad) {
  bad = SIZE_MAX;
  for (std::size_t off = 0; off + recSize <= file.size(); off += recSize) {
    bool same = off + recSize <= mirror.size() &&
                std::memcmp(mirror.data() + off, file.data() + off, recSize) == 0;
    if (same || sound(file.data() + off)) continue;
    bad = off / recSize;
    file.resize(off);
    if (mirror.size() > off)
      file.insert(file.end(), mirror.begin() + static_cast<long>(off), mirror.end());
    break;
  }
  return file;
}

bool RecordSound(const uint8_t* rec) {
  return IsSharedRecordSound(rec);
}
bool MemoSound(const uint8_t* rec) {
  return IsSharedMemoSound(rec);
}

// Tells once for each damaged record found, and when none is left.
void TellDamaged(std::size_t badBin, std::size_t badMem) {
  if (badBin == S.damagedBin && badMem == S.damagedMem) return;
  S.damagedBin = badBin;
  S.damagedMem = badMem;
  if (badBin == SIZE_MAX && badMem == SIZE_MAX) {
    ShareTell("no damaged record left: the log is sent whole");
    return;
  }
  std::string what = badBin != SIZE_MAX ? "Contact " + std::to_string(badBin + 1) + " of the log"
                                        : "Memo " + std::to_string(badMem + 1);
  ShareTell(what + " is damaged: it and what follows are not sent until it is mended");
  ShareNotice(what + " is damaged: it and what follows are not sent.",
              "Mend or delete it in the edit mode; the rest goes out then.");
}

// The own files compared with the mirror; the difference journalled and sent.
void CheckOwnFiles(bool force) {
  FileStamp b = StampOf(S.binPath), m = StampOf(S.memPath);
  if (!force && !S.retryFiles && b == S.binStamp && m == S.memStamp) return;
  if (S.holding) return;
  S.retryFiles = false;
  PositionImage& mirror = Mirror();
  std::size_t badBin, badMem;
  std::vector<uint8_t> bin = Sendable(mirror.bin, ReadRecords(S.binPath, kQsoRecordSize),
                                      kQsoRecordSize, RecordSound, badBin);
  std::vector<uint8_t> mem = Sendable(mirror.mem, ReadRecords(S.memPath, kMemoRecordSize),
                                      kMemoRecordSize, MemoSound, badMem);
  TellDamaged(badBin, badMem);
  std::vector<FileRun> binRuns = DiffFile(mirror.bin, bin, kQsoRecordSize, kMaxRecordsPerEvent);
  std::vector<FileRun> memRuns = DiffFile(mirror.mem, mem, kMemoRecordSize, kMaxMemosPerEvent);
  if (binRuns.size() <= 1 && memRuns.size() <= 1) {
    if (!binRuns.empty() || !memRuns.empty()) {
      ShareEvent e;
      if (!binRuns.empty()) e.bin = binRuns[0];
      if (!memRuns.empty()) e.mem = memRuns[0];
      e.op = S.opKnown ? S.op : GuessOp(mirror.bin, e.bin, e.mem);
      Journalled(e);
    }
  } else {
    for (FileRun& run : binRuns) {
      ShareEvent e;
      e.bin = std::move(run);
      e.op = ShareOp::Sync;
      Journalled(e);
      if (S.retryFiles) return;
    }
    for (FileRun& run : memRuns) {
      ShareEvent e;
      e.mem = std::move(run);
      e.op = ShareOp::Memo;
      Journalled(e);
      if (S.retryFiles) return;
    }
  }
  if (!S.retryFiles) {
    S.binStamp = b;
    S.memStamp = m;
  }
  S.opKnown = false;
}

// The log core's word that the own log changed (after it was stored): the
// files are compared at once, so the change leaves before the next key.
void OnOwnChange(const LogChange& c) {
  static const ShareOp ops[] = {ShareOp::Sync,   ShareOp::Log,  ShareOp::Edit, ShareOp::Insert,
                                ShareOp::Delete, ShareOp::Band, ShareOp::Mode, ShareOp::Memo};
  std::size_t k = static_cast<std::size_t>(c.kind);
  S.op = k < sizeof ops / sizeof ops[0] ? ops[k] : ShareOp::Sync;
  S.opKnown = true;
  CheckOwnFiles(false);
}

// ---- events of the others ---------------------------------------------

void Refuse(const std::string& text) {
  ++S.refused;
  ShareTell(text);
}

void NoteStreamReached(uint64_t streamSeq) {
  if (streamSeq > S.store.streamReached) S.store.streamReached = streamSeq;
}

// The stream position that may be saved: before the first event held back.
uint64_t SavableReached() {
  uint64_t r = S.store.streamReached;
  for (auto& [name, events] : S.held)
    for (auto& [seq, held] : events)
      if (held.second > 0 && held.second - 1 < r) r = held.second - 1;
  return r;
}

void ApplyHeld(const std::string& name) {
  auto hit = S.held.find(name);
  if (hit == S.held.end()) return;
  PositionImage& image = S.store.positions[name];
  image.name = name;
  auto& events = hit->second;
  while (!events.empty() && events.begin()->first <= image.applied + 1) {
    auto first = events.begin();
    if (first->first == image.applied + 1) {
      std::string why;
      if (ApplyEvent(image, first->second.first, why)) {
        S.replicasChanged = true;
      } else {
        Refuse("event " + MessageIdOf(name, first->first) + " refused: " + why);
        // Refused for good: what follows cannot be applied either until
        // the position's log is read again.
        events.erase(first);
        break;
      }
    }
    events.erase(events.begin());
  }
  if (events.empty()) S.held.erase(hit);
}

void TakeEvent(LinkItem& item) {
  ShareEvent& e = item.event;
  if (!item.fromReread) NoteStreamReached(item.streamSeq);
  if (e.position == S.position) {
    // Our own, known already; read back while the stream is ahead of us.
    if (S.holding && item.fromReread) S.ownFromStream.push_back(std::move(e));
    return;
  }
  PositionImage& image = S.store.positions[e.position];
  image.name = e.position;
  if (e.seq <= image.applied) return;  // applied already
  std::string name = e.position;
  uint64_t seq = e.seq;
  S.held[name][seq] = {std::move(e), item.fromReread ? 0 : item.streamSeq};
  ApplyHeld(name);
  auto hit = S.held.find(name);
  // Once a re-read has not closed a gap, the stream lacks those events:
  // it is not read again for every later event (told once).
  if (hit != S.held.end() && !hit->second.empty() && !S.rereading.count(image.name) &&
      !S.gapTold.count(image.name)) {
    // A gap: the position's subject is read again from the stream.
    S.rereading.insert(image.name);
    LinkReread(image.name);
  }
}

// Another machine logged under this position's name (or the share
// directory was lost): what the stream holds of the position becomes the
// mirror, and the own files' difference from it is sent on with the next
// numbers, so no number is used twice and the others see the files as they
// are here.
void AdoptOwnFromStream() {
  PositionImage image;
  image.name = S.position;
  std::string why;
  for (const ShareEvent& e : S.ownFromStream) {
    if (e.seq <= image.applied) continue;
    if (!ApplyEvent(image, e, why)) {
      ShareTell("this position's events in the stream cannot be read back: " + why);
      return;  // still holding: nothing is sent that could be misread
    }
  }
  S.ownFromStream.clear();
  // The own files would be sent as the position's log from here on: when
  // they lack contacts the stream keeps of it (a log started empty or
  // another machine's log under this name), sending them would take those
  // contacts out of every replica. Nothing is sent; the stream keeps them.
  std::size_t lacking = ContactsLacking(image.bin, ReadRecords(S.binPath, kQsoRecordSize));
  if (lacking > 0) {
    std::string err;
    WriteFileAtomic(S.dir + "/" + kHeldName, "held\n", err);
    std::string what = std::to_string(lacking) + " of " + S.position + "'s contacts";
    ShareTell("nothing is sent: this log lacks " + what +
              " that the stream keeps; move the log and its .share folder aside, restart and "
              "answer Y, or set another STATION");
    ShareNotice("Sharing holds: this log lacks " + what + "; nothing is sent.",
                "Move log and .share folder aside, restart and answer Y, or change STATION.");
    return;  // still holding
  }
  image.dirty = true;
  Mirror() = image;
  S.lastSeq = image.applied;
  S.acked = image.applied;
  std::string err;
  JournalAppend("A " + std::to_string(S.acked), true, err);
  S.holding = false;
  LinkAdopt(S.lastSeq);
  S.mirrorSaved = 0;
  ::unlink((S.dir + "/" + kHeldName).c_str());
  CheckOwnFiles(true);
  ShareTell("this position's log was taken from the stream up to " + std::to_string(S.lastSeq));
}

void TakeItems() {
  std::vector<LinkItem> items;
  LinkTake(items, kEventsPerIdleStep);
  for (LinkItem& item : items) {
    switch (item.kind) {
      case LinkItem::Event:
        TakeEvent(item);
        break;
      case LinkItem::Acked:
        if (item.seq > S.acked) {
          S.acked = item.seq;
          std::string err;
          JournalAppend("A " + std::to_string(S.acked), false, err);
        }
        break;
      case LinkItem::Up:
        if (!S.up) ShareTell("link up");
        S.up = true;
        break;
      case LinkItem::Down:
        if (S.up || !item.text.empty()) ShareTell("link: " + item.text);
        S.up = false;
        break;
      case LinkItem::Refused:
        if (item.streamSeq) NoteStreamReached(item.streamSeq);
        Refuse(item.text);
        break;
      case LinkItem::Reread: {
        std::string name = item.event.position;
        S.rereading.erase(name);
        if (name == S.position) {
          if (S.holding) AdoptOwnFromStream();
          break;
        }
        auto hit = S.held.find(name);
        if (hit != S.held.end() && !hit->second.empty() && !S.gapTold.count(name)) {
          S.gapTold.insert(name);
          ShareTell("events of " + name + " after " +
                    std::to_string(S.store.positions[name].applied) +
                    " are missing from the stream");
        }
        break;
      }
      case LinkItem::Present:
        S.present = std::move(item.present);
        break;
      case LinkItem::Stale:
        if (!S.holding) {
          S.holding = true;
          ShareTell(item.text + ": this position's events are read back from the stream");
          S.ownFromStream.clear();
          S.rereading.insert(S.position);
          LinkReread(S.position);
        }
        break;
    }
  }
}

void SaveIfDue(bool now) {
  bool dirty = false;
  for (auto& [name, image] : S.store.positions) dirty = dirty || image.dirty;
  if (!dirty && SavableReached() == 0) return;
  int64_t t = SteadyMillis();
  if (!now && t - S.lastSaveMs < kSaveEveryMs) {
    SetIdleWaitLimit(ShareIdle, kSaveEveryMs);
    return;
  }
  uint64_t reached = S.store.streamReached;
  S.store.streamReached = SavableReached();
  std::string err;
  uint64_t mirrorApplied = Mirror().applied;
  if (!dirty && S.store.streamReached == reached && S.lastSaveMs != 0) {
    S.store.streamReached = reached;
    SetIdleWaitLimit(ShareIdle, 0);
    return;
  }
  if (!SaveReplicaStore(S.store, err))
    ShareTell("replicas not saved: " + err);
  else
    S.mirrorSaved = mirrorApplied;
  S.store.streamReached = reached;
  S.lastSaveMs = t;
  SetIdleWaitLimit(ShareIdle, 0);
  CompactJournal();
}

// The positions heard in the last seconds, this one always among them.
int PositionsPresent() {
  int n = static_cast<int>(S.present.size());
  for (const PresentPosition& p : S.present)
    if (p.position == S.position) return n;
  return n + 1;
}

StationRules TheStation = {FindRemoteDupe, StationRescore};

}  // namespace

// ---- settings and start-up --------------------------------------------

bool SharingWanted() {
  return !Settings.ShareUrls.Empty();
}

bool ShareSettingsValid(std::string& why) {
  if (!SharingWanted()) return false;
  if (!IsPositionName(Settings.Station.View())) {
    why = "STATION must name this position (letters and digits, at most 8)";
    return false;
  }
  if (!IsShareName(Settings.ShareName.View())) {
    why = "SHARENAME must name the station log (letters, digits, - and _, at most 32)";
    return false;
  }
  std::vector<std::string> urls = SplitUrls(Settings.ShareUrls.Str());
  if (urls.empty()) {
    why = "SHARE names no server";
    return false;
  }
  for (const std::string& u : urls) {
    if (u.rfind("nats://", 0) != 0 && u.rfind("tls://", 0) != 0) {
      why = "SHARE: " + UrlForDisplay(u) + " is not a nats:// or tls:// URL";
      return false;
    }
  }
  return true;
}

namespace {

LinkConfig ConfigFromSettings() {
  LinkConfig c;
  c.urls = SplitUrls(Settings.ShareUrls.Str());
  c.credsPath = Settings.ShareCreds.Str();
  c.shareName = Settings.ShareName.Str();
  c.position = Settings.Station.Str();
  return c;
}

}  // namespace

void ShareTell(std::string_view line) {
  if (S.dir.empty()) return;
  std::string path = S.dir + "/" + kTellName;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return;
  ClockDateTime t = ClockNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  std::string out = stamp;
  for (char c : line) out += (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) ? c : '?';
  out += '\n';
  ssize_t n = ::write(fd, out.data(), out.size());
  (void)n;
  ::close(fd);
}

std::vector<FileRun> DiffFile(const std::vector<uint8_t>& oldFile,
                              const std::vector<uint8_t>& newFile, std::size_t recSize,
                              std::size_t maxRecords) {
  std::vector<FileRun> runs;
  uint64_t oldLen = oldFile.size() / recSize, newLen = newFile.size() / recSize;
  uint64_t common = std::min(oldLen, newLen);
  uint64_t first = 0;
  while (first < common && std::memcmp(oldFile.data() + first * recSize,
                                       newFile.data() + first * recSize, recSize) == 0)
    ++first;
  uint64_t end = newLen;  // one past the last record to send
  while (end > first && end <= common &&
         std::memcmp(oldFile.data() + (end - 1) * recSize, newFile.data() + (end - 1) * recSize,
                     recSize) == 0)
    --end;
  if (first == newLen && oldLen == newLen) return runs;
  if (end < first) end = first;
  uint64_t length = oldLen;
  uint64_t at = first;
  do {
    uint64_t n = std::min<uint64_t>(end - at, maxRecords);
    FileRun run;
    run.present = true;
    run.at = at;
    run.bytes.assign(newFile.begin() + static_cast<long>(at * recSize),
                     newFile.begin() + static_cast<long>((at + n) * recSize));
    at += n;
    length = std::max(length, at);
    run.length = at >= end ? newLen : length;
    runs.push_back(std::move(run));
  } while (at < end);
  return runs;
}

std::string ShareFieldText(bool up, int positions, std::size_t waiting) {
  std::string w = waiting > 9999 ? "9999" : std::to_string(waiting);
  std::string t =
      std::string(up ? "UP" : "DN") + std::to_string(std::min(positions, 99)) + "p " + w + "w";
  if (t.size() < kShareFieldWidth) t.resize(kShareFieldWidth, ' ');
  return t.substr(0, kShareFieldWidth);
}

void ShowShareField() {
  if (!S.on) return;
  std::string t = ShareFieldText(S.up && !S.holding, PositionsPresent(), LinkWaiting());
  PutString(kShareFieldCol, 1, S.up && !S.holding ? 10 : 12, t);
  S.fieldShown = t;
}

ShareStatus SharingStatus() {
  return {S.on, S.up, S.on ? PositionsPresent() : 0, LinkWaiting(), S.lastSeq, S.refused};
}

void ShareIdle() {
  if (!S.on) return;
  if (Run.CurrentEntry.band < kBandCount && Run.CurrentEntry.mode < kModeCount)
    LinkSetHere(Run.CurrentEntry.band, Run.CurrentEntry.mode);
  CheckOwnFiles(false);
  TakeItems();
  if (S.replicasChanged) {
    S.replicasChanged = false;
    RebuildRemoteIndex();
    RecomputeScore(Log);
    S.redrawDue = true;
  }
  // The windows are drawn again once no pop-up covers them.
  if (S.redrawDue && PopupDepth() == 0) {
    S.redrawDue = false;
    UpdateScore();
    if (!Entry.EditMode) ShowMultipliers(Run.CurrentEntry);
  }
  SaveIfDue(false);
  std::string t = ShareFieldText(S.up && !S.holding, PositionsPresent(), LinkWaiting());
  if (t != S.fieldShown) ShowShareField();
}

void StartSharing(std::string_view logName) {
  std::string why;
  if (!ShareSettingsValid(why)) return;  // told at start-up
  if (RebuildDeclined) {
    ShareNotice("Sharing off this run: the stream keeps " + DeclinedWhat + ".",
                "To share, restart with this log empty and answer Y, or set another STATION.");
    return;
  }
  S = SharingState();
  S.position = Settings.Station.Str();
  S.shareName = Settings.ShareName.Str();
  S.dir = ShareDirOf(logName);
  S.binPath = LogFile.filePath.empty() ? LogFileNameOf(logName) : LogFile.filePath;
  S.memPath = LogFile.memPath.empty() ? std::string(logName) + ".mem" : LogFile.memPath;
  std::string err;
  if (!OpenReplicaStore(S.store, S.dir, err) && S.store.dir.empty()) {
    StartupNotice(("tavo: sharing is off: " + err + "\n").c_str());
    return;
  }
  if (!err.empty()) ShareTell(err);
  if (!OpenJournal(err)) {
    StartupNotice(("tavo: sharing is off: " + err + "\n").c_str());
    return;
  }
  S.on = true;
  PositionImage& mirror = Mirror();
  S.mirrorSaved = mirror.applied;
  // The journal: what the server has not acknowledged is sent again, what
  // the mirror lacks (a crash before it was saved) applied to it.
  std::vector<ShareEvent> journal;
  ReadJournal(S.dir + "/" + kJournalName, S.acked, journal);
  S.lastSeq = std::max(mirror.applied, S.acked);
  S.link = ConfigFromSettings();
  for (ShareEvent& e : journal) {
    if (e.seq == mirror.applied + 1) {
      std::string w;
      if (!ApplyEvent(mirror, e, w)) ShareTell("journal event " + std::to_string(e.seq) + ": " + w);
    }
    S.lastSeq = std::max(S.lastSeq, e.seq);
  }
  S.link.ownLast = S.lastSeq;
  S.link.startAfter = S.store.streamReached;
  // Held at the last run: nothing goes out until this position's events
  // have been read back and the log holds every contact of them.
  struct stat held {};
  S.holding = ::stat((S.dir + "/" + kHeldName).c_str(), &held) == 0;
  StartLink(S.link);
  if (S.holding) {
    S.rereading.insert(S.position);
    LinkReread(S.position);
    journal.clear();
  }
  for (ShareEvent& e : journal)
    if (e.seq > S.acked) LinkSend(e.seq, EncodeEvent(e));
  // Changes made while sharing was not running (or before a crash).
  CheckOwnFiles(true);
  Station = TheStation;
  RebuildRemoteIndex();
  RecomputeScore(Log);
  UpdateScore();
  // The multipliers window was drawn from this log alone: the first idle
  // step draws it with the station's figures (once no pop-up covers it).
  S.redrawDue = true;
  AddIdleHandler(ShareIdle);
  AddLogObserver(OnOwnChange);
  RegisterExitHandler(ShareExitHandler);
  ShareTell("sharing " + S.shareName + " as " + S.position);
  ShowShareField();
}

void StopSharing() {
  if (!S.on) return;
  // The exit's own rewrite is sent too: the server is given up to two
  // seconds to store what waits (it stays in the journal otherwise, and
  // goes at the next start).
  CheckOwnFiles(false);
  int64_t until = SteadyMillis() + 2000;
  while (S.up && LinkWaiting() > 0 && SteadyMillis() < until) {
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  TakeItems();
  SaveIfDue(true);
  StopLink();
  RemoveIdleHandler(ShareIdle);
  RemoveLogObserver(OnOwnChange);
  Station = StationRules{};
  if (S.journalFd >= 0) ::close(S.journalFd);
  S.journalFd = -1;
  S.on = false;
}

void ShareExitHandler() {
  RequestLinkStop();
}

// ---- the replaced machine ---------------------------------------------

void OfferRebuild(std::string_view logName) {
  std::string why;
  if (!ShareSettingsValid(why)) return;
  std::string bin = LogFileNameOf(logName);
  FileStamp b = StampOf(bin);
  struct stat st {};
  if ((b.exists && b.size > 0) || ::stat(ShareDirOf(logName).c_str(), &st) == 0) return;
  LinkConfig c = ConfigFromSettings();
  std::vector<ShareEvent> events;
  if (!ReadPositionFromStream(c, c.position, 3000, events, why)) return;
  PositionImage image;
  image.name = c.position;
  for (const ShareEvent& e : events) {
    if (e.seq <= image.applied) continue;
    if (!ApplyEvent(image, e, why)) return;
  }
  if (image.bin.empty()) return;
  long contacts = static_cast<long>(image.bin.size() / kQsoRecordSize);
  OpenPopup(10, 8, 70, 13, "", 4, 4);
  ConsoleClrScr();
  ConsoleWriteAt(3, 2,
                 "The station's stream holds " + std::to_string(contacts) + " contacts of " +
                     c.position + ".");
  ConsoleWriteAt(3, 3, "Rebuild this position's log from it? (Y/N)");
  uint16_t key = WaitKey();
  ClosePopup();
  char ch = static_cast<char>(key & 0xFF);
  if (ch != 'Y' && ch != 'y') {
    // The position logs as a single station for this run; the stream,
    // and so every replica, keeps what it holds of the position.
    RebuildDeclined = true;
    DeclinedWhat = c.position + "'s " + std::to_string(contacts) + " contacts";
    return;
  }
  std::string err;
  std::string binData(image.bin.begin(), image.bin.end()),
      memData(image.mem.begin(), image.mem.end());
  if (!WriteFileAtomic(bin, binData, err) ||
      !WriteFileAtomic(std::string(logName) + ".mem", memData, err)) {
    StartupNotice(("tavo: the log could not be rebuilt: " + err + "\n").c_str());
    return;
  }
  ReplicaStore store;
  if (!OpenReplicaStore(store, ShareDirOf(logName), err)) return;
  store.positions[image.name] = image;
  store.positions[image.name].dirty = true;
  SaveReplicaStore(store, err);
  std::string journal = ShareDirOf(logName) + "/" + kJournalName;
  WriteFileAtomic(journal, "A " + std::to_string(image.applied) + "\n", err);
}

// ---- the station's one log --------------------------------------------

std::vector<StationContact> StationContacts(const std::string& shareDir) {
  ReplicaStore store;
  std::string err;
  std::vector<StationContact> out;
  if (!OpenReplicaStore(store, shareDir, err)) return out;
  std::vector<StationEntry> all;
  for (auto& [name, image] : store.positions) {
    std::size_t n = image.bin.size() / kQsoRecordSize;
    for (std::size_t k = 0; k < n; ++k)
      all.push_back(
          {&name, static_cast<long>(k), DecodeRecord(image.bin.data() + k * kQsoRecordSize)});
  }
  std::sort(all.begin(), all.end(), EarlierThan);
  DupeSieve sieve;
  for (const StationEntry& e : all) {
    StationContact c;
    c.position = *e.position;
    c.index = e.index;
    c.record = e.record;
    c.dupe = sieve.IsDupe(e.record);
    const PositionImage& image = store.positions[*e.position];
    unsigned m = e.record.memoNo;
    if (m > 0 && m * kMemoRecordSize <= image.mem.size()) {
      const uint8_t* rec = image.mem.data() + (m - 1) * kMemoRecordSize;
      c.memo.assign(reinterpret_cast<const char*>(rec + 1), rec[0]);
    }
    out.push_back(std::move(c));
  }
  return out;
}
