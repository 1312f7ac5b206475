// Exchange validity, points, multipliers, the score state and the
// duplicate check with its index; the DUPE notice and the F9 pop-up.
//
// The duplicate index: every node of the list in list order, and for each
// dupeKey the chain of its nodes (latest first) through an open-addressing
// table. A check looks at the nodes of one key only, so it costs the same
// with 100 or 1,000,000 contacts. The index follows appends (NoteAppendedNode)
// and is rebuilt by RecomputeScore; a list with an insert or delete it was
// not told of is indexed again before it is used, and when there is no
// memory for it the checks walk the list. The table holds the keys
// themselves, so a probe reads its slot and no node, and a rebuild asks for
// the slots of the next nodes ahead of linking them in. Its arrays grow in
// blocks and its table is sized once for the list: 12 bytes a contact and a
// table of 24 bytes a contact (a slot and a half), and loading a log never
// copies or rehashes anything.
#include "log/rules.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/pages.h"
#include "platform/sjis.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"

ScoreState Score;
DupeCheckState Dupe = {nullptr, false, nullptr, true, nullptr};
StationRules Station = {nullptr, nullptr};

namespace {

// ---- multiplier codes ------------------------------------------------------

// Index of a two-letter code, -1 for none; [first letter][second letter].
struct MultiplierCodeIndex {
  int8_t index[26][26];
  MultiplierCodeIndex() {
    std::memset(index, -1, sizeof index);
    for (int i = 0; i < kMultiplierCount; ++i)
      index[MultiplierCodes[i][0] - 'A'][MultiplierCodes[i][1] - 'A'] = static_cast<int8_t>(i);
  }
};
const MultiplierCodeIndex kCodes;

// The index of the record's exchange text (rcvd up to its first space)
// when that is a code: two letters, then a space. Read in place, since a
// rebuild asks it of every contact.
int CodeIndex(const QsoRecord& r) {
  if (r.rcvd[2] != ' ') return -1;
  unsigned a = static_cast<unsigned char>(r.rcvd[0]) - 'A';
  unsigned b = static_cast<unsigned char>(r.rcvd[1]) - 'A';
  if (a >= 26 || b >= 26) return -1;  // also a space in the first two places
  return kCodes.index[a][b];
}

// The code index of a record MarkMultiplier and ScoreContact count, else -1.
int ScorableIndex(const QsoRecord& r) {
  return r.band < kBandCount && r.mode < kModeCount ? CodeIndex(r) : -1;
}

// ---- duplicate index ------------------------------------------------------

constexpr uint32_t kNone = 0xFFFFFFFFu;

// A growing array in blocks of 65536 entries from the page allocator:
// appending never copies or doubles it, so a large log costs its entries
// and no more, and no page of a block faults on its own.
template <typename T>
struct BlockArray {
  static_assert(std::is_trivial_v<T>, "blocks come as zero bytes");
  static constexpr std::size_t kShift = 16, kBlock = std::size_t(1) << kShift;
  std::vector<T*> blocks;
  std::size_t size = 0;

  BlockArray() = default;
  BlockArray(const BlockArray&) = delete;
  BlockArray& operator=(const BlockArray&) = delete;
  ~BlockArray() { Release(); }
  T& operator[](std::size_t i) { return blocks[i >> kShift][i & (kBlock - 1)]; }
  // False when no memory is left for another block.
  bool PushBack(T v) {
    if (size == blocks.size() * kBlock) {
      T* b = static_cast<T*>(AllocatePages(kBlock * sizeof(T)));
      if (!b) return false;
      blocks.push_back(b);
    }
    (*this)[size++] = v;
    return true;
  }
  // Keeps the blocks for the entries that follow; Release gives them back.
  void Clear() { size = 0; }
  void Release() {
    for (T* b : blocks) FreePages(b, kBlock * sizeof(T));
    blocks.clear();
    blocks.shrink_to_fit();
    size = 0;
  }
};

// A dupeKey as its 10 places filled with spaces: a key never holds a space
// (it ends before the call's first one), so the filled form is the key.
struct PaddedKey {
  uint64_t lo;  // places 1..8
  uint16_t hi;  // places 9..10
  bool operator==(const PaddedKey&) const = default;
};

PaddedKey PadKey(std::string_view key) {
  char places[kCallSize];
  std::memset(places, ' ', sizeof places);
  std::memcpy(places, key.data(), std::min(key.size(), sizeof places));
  PaddedKey k;
  std::memcpy(&k.lo, places, sizeof k.lo);
  std::memcpy(&k.hi, places + sizeof k.lo, sizeof k.hi);
  return k;
}

PaddedKey KeyOfRecord(const QsoRecord& r) {
  if constexpr (std::endian::native == std::endian::little) {
    // Read for every node of a rebuild: the first eight places are tested
    // at once for the first space and the first '/' (the zero-byte test on
    // the places XOR that character; the first place is the lowest byte).
    constexpr uint64_t kSpaces = 0x2020202020202020ull;
    auto first = [](uint64_t v) -> unsigned {
      uint64_t zero = (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
      return zero ? static_cast<unsigned>(std::countr_zero(zero)) / 8 : 8;
    };
    auto firstOf = [&](uint64_t w, char c) {
      unsigned i = first(w ^ (0x0101010101010101ull * static_cast<uint8_t>(c)));
      if (i == 8) i = r.call[8] == c ? 8 : r.call[9] == c ? 9 : 10;
      return i;
    };
    uint64_t w;
    uint16_t x;
    std::memcpy(&w, r.call, sizeof w);
    std::memcpy(&x, r.call + sizeof w, sizeof x);
    unsigned space = firstOf(w, ' ');  // the length of callText
    unsigned slash = firstOf(w, '/');
    // DupeKeyPrefix: cut before the first '/' of callText at place 5 or later.
    unsigned cut = slash < space && slash >= 4 ? slash : space;
    PaddedKey k;
    uint64_t keep = cut >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * cut)) - 1;
    k.lo = (w & keep) | (kSpaces & ~keep);
    k.hi = cut >= 10 ? x : cut == 9 ? static_cast<uint16_t>((x & 0xFF) | 0x2000) : 0x2020;
    return k;
  } else {
    return PadKey(DupeKeyPrefix(CallPart(r)));
  }
}

uint64_t HashKey(PaddedKey k) {
  uint64_t h = (k.lo ^ (uint64_t{k.hi} << 29)) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

// One key of the table, its places held in the slot itself, so that a probe
// reads one slot and nothing else (the nodes lie far apart in memory).
struct Slot {
  uint64_t lo;
  uint16_t hi;
  uint16_t bands;   // bands on which a contact of the key counted (RecomputeScore)
  uint32_t latest;  // latest position + 1 of the key, 0 = free
};
static_assert(sizeof(Slot) == 16, "four slots a cache line");

struct DupeIndex {
  const LogList* list = nullptr;  // the list indexed
  long count = 0;                 // its size when last brought up to date
  const QsoNode* last = nullptr;  // its last node then
  unsigned long edits = 0;        // its edit count then
  BlockArray<QsoNode*> nodes;     // node of list position i
  BlockArray<uint32_t> prevSame;  // earlier position with the same key
  Slot* slots = nullptr;          // the table, from the page allocator
  std::size_t slotCount = 0;      // slots in the table, 0 with no table
  std::size_t keys = 0;           // distinct keys
  DupeIndex() = default;
  DupeIndex(const DupeIndex&) = delete;
  DupeIndex& operator=(const DupeIndex&) = delete;
  ~DupeIndex() { FreePages(slots, slotCount * sizeof(Slot)); }
};
DupeIndex Index;

void FreeSlots() {
  FreePages(Index.slots, Index.slotCount * sizeof(Slot));
  Index.slots = nullptr;
  Index.slotCount = 0;
}

// A table of n free slots; false (no table) when there is no memory for it.
bool NewSlots(std::size_t n) {
  FreeSlots();  // the old table goes before the new one comes
  Index.slots = static_cast<Slot*>(AllocatePages(n * sizeof(Slot)));
  Index.slotCount = Index.slots ? n : 0;
  return Index.slots != nullptr;
}

// Where a key of this hash is looked for first: the hash scaled to the
// table (its high bits decide), so the table can have any size.
std::size_t HomeSlot(uint64_t hash) {
  return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * Index.slotCount) >> 64);
}

// The slot of key: the one holding it, or the free one where it would go.
std::size_t FindSlot(PaddedKey key, uint64_t hash) {
  for (std::size_t s = HomeSlot(hash);;) {
    const Slot& e = Index.slots[s];
    if (e.latest == 0 || (e.lo == key.lo && e.hi == key.hi)) return s;
    if (++s == Index.slotCount) s = 0;
  }
}

// The table holds at most three keys for every four slots.
bool TableFull(std::size_t keys) {
  return keys * 4 > Index.slotCount * 3;
}

// Rehashes into twice the slots. False when there is no memory for them.
bool GrowSlots() {
  std::size_t oldCount = Index.slotCount;
  std::size_t cap = oldCount ? oldCount * 2 : 1024;
  Slot* old = Index.slots;
  Index.slots = static_cast<Slot*>(AllocatePages(cap * sizeof(Slot)));
  if (!Index.slots) {
    Index.slots = old;
    return false;
  }
  Index.slotCount = cap;
  for (std::size_t i = 0; i < oldCount; ++i)
    if (old[i].latest != 0) {
      PaddedKey k{old[i].lo, old[i].hi};
      Index.slots[FindSlot(k, HashKey(k))] = old[i];
    }
  FreePages(old, oldCount * sizeof(Slot));
  return true;
}

void DropIndex() {
  Index.list = nullptr;
  Index.nodes.Release();
  Index.prevSame.Release();
  FreeSlots();
  Index.keys = 0;
}

// Links node n (key k, hash h) in as the next position. False when memory
// ran out; the index is then dropped and the checks walk the list until it
// can be built again.
// *bands (when asked) is the key's slot's band set, valid until the next
// node is indexed.
bool IndexNode(QsoNode* n, PaddedKey k, uint64_t h, uint16_t** bands = nullptr) {
  if (bands) *bands = nullptr;
  if (Index.list == nullptr) return false;
  if (TableFull(Index.keys + 1) && !GrowSlots()) {
    DropIndex();
    return false;
  }
  uint32_t pos = static_cast<uint32_t>(Index.nodes.size);
  Slot& e = Index.slots[FindSlot(k, h)];
  bool newKey = e.latest == 0;
  if (!Index.nodes.PushBack(n) || !Index.prevSame.PushBack(newKey ? kNone : e.latest - 1)) {
    DropIndex();
    return false;
  }
  if (newKey) {
    ++Index.keys;
    e = Slot{k.lo, k.hi, 0, 0};
  }
  e.latest = pos + 1;
  if (bands) *bands = &e.bands;
  return true;
}

bool IndexNode(QsoNode* n) {
  PaddedKey k = KeyOfRecord(n->record);
  return IndexNode(n, k, HashKey(k));
}

void StartIndex(const LogList& list) {
  Index.list = &list;
  Index.nodes.Clear();
  Index.prevSame.Clear();
  Index.keys = 0;
  // Sized once for the list as it is, one slot and a half for every contact
  // (a key each at most), so that loading a log never rehashes; the slots
  // grow only when contacts logged later bring enough new calls.
  std::size_t want =
      std::max<std::size_t>(1024, (static_cast<std::size_t>(list.count) + 1) * 3 / 2);
  if (Index.slotCount >= want && Index.slotCount <= 2 * want) {  // the table there will do
    std::memset(static_cast<void*>(Index.slots), 0, Index.slotCount * sizeof(Slot));
    return;
  }
  if (!NewSlots(want)) DropIndex();
}

void FinishIndex(const LogList& list) {
  Index.count = list.count;
  Index.last = list.last;
  Index.edits = list.edits;
}

// Calls each(node, bands) for every node of the list in order once it is
// indexed (bands: its key's band set, null without an index). The table is far larger than the
// caches, so each probe would wait for memory: the slots of the next kAhead nodes are asked for
// ahead (prefetched) while the node kAhead before them is linked in.
template <typename Each>
void IndexEveryNode(LogList& list, Each each) {
  constexpr std::size_t kAhead = 16;  // a power of two
  struct Pending {
    QsoNode* node;
    PaddedKey key;
    uint64_t hash;
  } ring[kAhead];
  std::size_t queued = 0, done = 0;
  auto take = [&] {
    Pending& p = ring[done++ % kAhead];
    uint16_t* bands = nullptr;
    IndexNode(p.node, p.key, p.hash, &bands);
    each(p.node, bands);
  };
  for (QsoNode* n = list.head.next; n; n = n->next) {
    PaddedKey k = KeyOfRecord(n->record);
    uint64_t h = HashKey(k);
    if (Index.slotCount) __builtin_prefetch(&Index.slots[HomeSlot(h)], 1);
    if (queued - done == kAhead) take();
    ring[queued++ % kAhead] = {n, k, h};
  }
  while (done < queued) take();
}

void RebuildIndex(LogList& list) {
  StartIndex(list);
  IndexEveryNode(list, [](QsoNode*, uint16_t*) {});
  FinishIndex(list);
}

bool IndexCurrent(const LogList& list) {
  return Index.list == &list && Index.edits == list.edits && Index.count == list.count &&
         Index.last == list.last;
}

// A node of the key being checked and its list position.
struct Found {
  uint32_t pos;
  QsoNode* node;
};

// The nodes of key, latest first; false when the index held a node whose key
// has changed (it is then rebuilt by the caller).
bool NodesOfKey(std::string_view key, std::vector<Found>& out) {
  out.clear();
  if (Index.slotCount == 0) return true;
  PaddedKey k = PadKey(key);
  const Slot& e = Index.slots[FindSlot(k, HashKey(k))];
  for (uint32_t p = e.latest ? e.latest - 1 : kNone; p != kNone; p = Index.prevSame[p]) {
    if (Index.nodes[p]->dupeKey.View() != key) return false;
    out.push_back({p, Index.nodes[p]});
  }
  return true;
}

// Without an index (no memory for it): the same answer from the list itself.
void WalkKey(LogList& list, std::string_view key, std::vector<Found>& out) {
  out.clear();
  uint32_t pos = 0;
  for (QsoNode* n = list.head.next; n; n = n->next, ++pos)
    if (n->dupeKey.View() == key) out.push_back({pos, n});
  std::reverse(out.begin(), out.end());
}

void Lookup(LogList& list, std::string_view key, std::vector<Found>& out) {
  if (!IndexCurrent(list)) RebuildIndex(list);
  if (IndexCurrent(list) && NodesOfKey(key, out)) return;
  RebuildIndex(list);
  if (!IndexCurrent(list) || !NodesOfKey(key, out)) WalkKey(list, key, out);
}

// ---- screen helpers -------------------------------------------------------

void OpenTextPopup(int x1, int y1, int x2, int y2) {
  OpenPopup(x1, y1, x2, y2, "", 4, 4);
  ConsoleSetAttr(kDefaultAttr);
  ConsoleClrScr();
}

std::string Digits4(int v) {
  if (v < 0) v = 0;
  std::string s = std::to_string(v % 10000);
  return std::string(4 - s.size(), '0') + s;
}

std::string ReportText(const QsoRecord& r) {
  std::string d = std::to_string(r.rst);
  std::string t = r.mode == 1 ? d + "9" : " " + d;
  return t.substr(0, 3);
}

// The non-space places of a text field on the bottom line of the log window,
// each in its own column from x: a space leaves what is under it.
void PutPlaces(int x, const char* field, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (field[i] != ' ') PutCell(x + static_cast<int>(i), 24, 14, static_cast<uint8_t>(field[i]));
}

}  // namespace

// ---- rules ----------------------------------------------------------------

void ResetScore() {
  std::memset(&Score, 0, sizeof Score);
  Dupe = {nullptr, false, nullptr, true, nullptr};
  DropIndex();
  Index.count = 0;
  Index.last = nullptr;
  Index.edits = 0;
}

ShortStr<9> ExchangeText(const QsoRecord& r) {
  std::size_t n = 0;
  while (n < kRcvdSize && r.rcvd[n] != ' ') ++n;
  return ShortStr<9>(std::string_view(r.rcvd, n));
}

bool IsValidExchange(const QsoRecord& r) {
  return MultiplierIndex(r) >= 0;
}

int MultiplierIndex(const QsoRecord& r) {
  return CodeIndex(r);
}

bool IsScorable(const QsoRecord& r) {
  return ScorableIndex(r) >= 0;
}

bool IsCountedDupe(const QsoRecord& r) {
  return r.points == 0 && IsScorable(r);
}

namespace {

void MarkIndex(QsoRecord& r, int i) {
  r.newMulti = 0;
  if (!Score.WorkedMultis[r.band][i]) {
    Score.WorkedMultis[r.band][i] = true;
    ++Score.MultiCount[r.band];
    r.newMulti = 1;
  }
}

void ScoreIndex(QsoRecord& r, int i) {
  r.points = i < kDomesticCount ? 1 : 5;
  ++Score.BandQsos[r.band];
  Score.BandPoints[r.band] += r.points;
}

}  // namespace

void MarkMultiplier(QsoRecord& r) {
  int i = ScorableIndex(r);
  if (i >= 0) MarkIndex(r, i);  // any other record is kept as it is, adds nothing
}

void ScoreContact(QsoRecord& r) {
  int i = ScorableIndex(r);
  if (i >= 0) ScoreIndex(r, i);
}

void RecomputeScore(LogList& list) {
  std::memset(&Score, 0, sizeof Score);
  StartIndex(list);
  // MarkMultiplier and ScoreContact on each record, its code found once.
  // The station's first contact on a band counts; a later one there is a
  // dupe (record/dupes.h): kept, it scores nothing and marks nothing.
  IndexEveryNode(list, [](QsoNode* n, uint16_t* bands) {
    int i = ScorableIndex(n->record);
    if (i < 0) return;
    uint16_t bit = static_cast<uint16_t>(1u << n->record.band);
    if (bands && (*bands & bit)) {
      n->record.newMulti = 0;
      n->record.points = 0;
      ++Score.Dupes;
      return;
    }
    if (bands) *bands |= bit;
    MarkIndex(n->record, i);
    ScoreIndex(n->record, i);
  });
  FinishIndex(list);
  Dupe.LastMatch = nullptr;
  Dupe.FirstElsewhere = nullptr;
  Dupe.MatchPosition = nullptr;
  if (Station.rescore) Station.rescore(list);
}

uint32_t TotalQsos() {
  uint32_t t = 0;
  for (uint32_t v : Score.BandQsos) t += v;
  return t;
}

uint32_t TotalMultipliers() {
  uint32_t t = 0;
  for (uint32_t v : Score.MultiCount) t += v;
  return t;
}

uint32_t CurrentScore() {
  uint32_t points = 0;
  for (uint32_t v : Score.BandPoints) points += v;
  return points * TotalMultipliers();
}

void NoteAppendedNode(LogList& list, QsoNode* node) {
  if (!node) return;
  // Only a list the index is up to date with can be extended in place.
  if (Index.list == &list && Index.edits + 1 == list.edits && Index.count + 1 == list.count &&
      list.last == node && Index.slotCount != 0) {
    IndexNode(node);
    FinishIndex(list);
  }
}

namespace {

// The station's other positions, when the log is shared: their contact
// becomes the last match, with the position that logged it.
bool CheckOtherPositions(std::string_view key, uint8_t band) {
  if (!Station.findDupe) return false;
  const char* position = nullptr;
  const QsoNode* n = Station.findDupe(key, band, &position);
  if (!n) return false;
  Dupe.LastMatch = const_cast<QsoNode*>(n);
  Dupe.MatchPosition = position;
  return true;
}

}  // namespace

bool CheckDuplicate(LogList& list, const QsoRecord& r) {
  ShortStr<10> key = DupeKeyOf(CallTextOf(r).View());
  static std::vector<Found> found;
  Lookup(list, key.View(), found);
  // The list walk in order: the first node on the same band is the
  // duplicate; nodes on other bands before it mean "worked elsewhere".
  const Found* dupe = nullptr;
  const Found* elsewhere = nullptr;
  for (const Found& f : found) {  // latest first: the last assignment is the earliest
    if (f.node->record.band == r.band)
      dupe = &f;
    else
      elsewhere = &f;
  }
  Dupe.LastMatch = dupe ? dupe->node : nullptr;
  Dupe.WorkedElsewhere = elsewhere && (!dupe || elsewhere->pos < dupe->pos);
  Dupe.FirstElsewhere = Dupe.WorkedElsewhere ? elsewhere->node : nullptr;
  Dupe.MatchPosition = nullptr;
  return dupe != nullptr || CheckOtherPositions(key.View(), r.band);
}

bool CheckDuplicateInEdit(LogList& list, const QsoRecord& r, long editPos) {
  ShortStr<10> key = DupeKeyOf(CallTextOf(r).View());
  static std::vector<Found> found;
  Lookup(list, key.View(), found);
  const Found* dupe = nullptr;
  for (const Found& f : found)
    if (f.node->record.band == r.band && static_cast<long>(f.pos) != editPos) dupe = &f;
  Dupe.LastMatch = dupe ? dupe->node : nullptr;
  Dupe.WorkedElsewhere = false;
  Dupe.FirstElsewhere = nullptr;
  Dupe.MatchPosition = nullptr;
  return dupe != nullptr || CheckOtherPositions(key.View(), r.band);
}

// ---- notices --------------------------------------------------------------

void ShowDupe(const QsoRecord& r, int screenRow, bool editMode) {
  uint8_t red = editMode ? 0x40 : 0;
  PutString(7, screenRow, kDefaultAttr | red, "DUPE!!!!  ");
  if (Dupe.DupeBeep)
    Beep(750, 400);
  else
    DelayMs(400);
  PutString(7, screenRow, 13 | red, std::string_view(r.call, kCallSize));
  SaveRow(24);
  if (const QsoNode* m = Dupe.LastMatch) {
    const QsoRecord& e = m->record;
    PutString(2, 24, 14, Digits4(e.time));
    PutPlaces(7, e.call, kCallSize);
    PutString(17, 24, 14, ReportText(e));
    PutPlaces(20, e.rcvd, kRcvdSize);
    // Another position's contact: its name where the band (the same band,
    // necessarily) would stand.
    if (Dupe.MatchPosition)
      PutString(24, 24, 14, std::string(Dupe.MatchPosition).substr(0, 8));
    else
      PutString(24, 24, 14, BandName(e.band));
  }
  WaitKey();
  RestoreRow(24);
}

void MultiplierCheck(const QsoRecord& r) {
  OpenTextPopup(45, 15, 70, 18);
  int i = MultiplierIndex(r);
  if (i >= 0) {
    ConsoleWrite(MultiplierCode(i));
    ConsoleWrite(" ");
    ConsoleWriteLn(MultiplierName(i));
    bool worked = r.band < kBandCount && Score.WorkedMultis[r.band][i];
    ConsoleWrite(Utf8ToSjis(worked ? "交信済みです" : "ニューマルチです"));
  } else {
    ConsoleWrite(Utf8ToSjis("このナンバーは無効です"));
  }
  WaitKey();
  ClosePopup();
}
