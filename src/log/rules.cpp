// Exchange validity, points, multipliers, the score state and the
// duplicate check with its index; the DUPE notice and the F9 pop-up.
//
// The duplicate index: every node of the list in list order, and for each
// dupeKey the chain of its nodes (latest first) through an open-addressing
// table. A check looks at the nodes of one key only, so it costs the same
// with 100 or 100,000 contacts. The index follows appends (NoteAppendedNode)
// and is rebuilt by RecomputeScore; a list with an insert or delete it was
// not told of is indexed again before it is used, and when there is no
// memory for it the checks walk the list. Its arrays grow in blocks and its
// table is sized once for the list: 12 bytes a contact and 8 to 16 a call,
// and loading a log never copies or rehashes anything.
#include "log/rules.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/sjis.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"

ScoreState Score;
DupeCheckState Dupe = {nullptr, false, nullptr, true};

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

int CodeIndex(std::string_view text) {
  if (text.size() != 2) return -1;
  unsigned a = static_cast<unsigned char>(text[0]) - 'A';
  unsigned b = static_cast<unsigned char>(text[1]) - 'A';
  if (a >= 26 || b >= 26) return -1;
  return kCodes.index[a][b];
}

// ---- duplicate index ------------------------------------------------------

constexpr uint32_t kNone = 0xFFFFFFFFu;

// A growing array in blocks of 4096 entries: appending never copies or
// doubles it, so a large log costs its entries and no more.
template <typename T>
struct BlockArray {
  static constexpr std::size_t kShift = 12, kBlock = std::size_t(1) << kShift;
  std::vector<std::unique_ptr<T[]>> blocks;
  std::size_t size = 0;

  T& operator[](std::size_t i) { return blocks[i >> kShift][i & (kBlock - 1)]; }
  // False when no memory is left for another block.
  bool PushBack(T v) {
    if (size == blocks.size() * kBlock) {
      std::unique_ptr<T[]> b(new (std::nothrow) T[kBlock]);
      if (!b) return false;
      blocks.push_back(std::move(b));
    }
    (*this)[size++] = v;
    return true;
  }
  // Keeps the blocks for the entries that follow; Release gives them back.
  void Clear() { size = 0; }
  void Release() {
    blocks.clear();
    blocks.shrink_to_fit();
    size = 0;
  }
};

struct DupeIndex {
  const LogList* list = nullptr;      // the list indexed
  long count = 0;                     // its size when last brought up to date
  const QsoNode* last = nullptr;      // its last node then
  unsigned long edits = 0;            // its edit count then
  BlockArray<QsoNode*> nodes;         // node of list position i
  BlockArray<uint32_t> prevSame;      // earlier position with the same key
  std::unique_ptr<uint32_t[]> slots;  // latest position + 1 of a key, 0 = free
  std::size_t slotCount = 0;          // a power of two, 0 with no table
  std::size_t keys = 0;               // distinct keys
};
DupeIndex Index;

// Slots of the table: n zeros, or none when there is no memory for them.
std::unique_ptr<uint32_t[]> NewSlots(std::size_t n) {
  return std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[n]());
}

uint32_t HashKey(std::string_view key) {
  uint32_t h = 2166136261u;
  for (char c : key) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h ^ (h >> 15);
}

// The slot of key: the one holding it, or the free one where it would go.
std::size_t FindSlot(std::string_view key) {
  std::size_t mask = Index.slotCount - 1;
  std::size_t s = HashKey(key) & mask;
  while (Index.slots[s] != 0 && Index.nodes[Index.slots[s] - 1]->dupeKey.View() != key)
    s = (s + 1) & mask;
  return s;
}

// Rehashes into twice the slots. False when there is no memory for them.
bool GrowSlots() {
  std::size_t cap = Index.slotCount ? Index.slotCount * 2 : 1024;
  std::unique_ptr<uint32_t[]> old = NewSlots(cap);
  if (!old) return false;
  old.swap(Index.slots);
  std::size_t oldCount = Index.slotCount;
  Index.slotCount = cap;
  for (std::size_t i = 0; i < oldCount; ++i)
    if (uint32_t v = old[i]) Index.slots[FindSlot(Index.nodes[v - 1]->dupeKey.View())] = v;
  return true;
}

void DropIndex() {
  Index.list = nullptr;
  Index.nodes.Release();
  Index.prevSame.Release();
  Index.slots.reset();
  Index.slotCount = 0;
  Index.keys = 0;
}

// False when memory ran out; the index is then dropped and the checks walk
// the list until it can be built again.
bool IndexNode(QsoNode* n) {
  if (Index.list == nullptr) return false;
  if ((Index.keys + 1) * 2 > Index.slotCount && !GrowSlots()) {
    DropIndex();
    return false;
  }
  uint32_t pos = static_cast<uint32_t>(Index.nodes.size);
  std::size_t s = FindSlot(n->dupeKey.View());
  bool newKey = Index.slots[s] == 0;
  if (!Index.nodes.PushBack(n) || !Index.prevSame.PushBack(newKey ? kNone : Index.slots[s] - 1)) {
    DropIndex();
    return false;
  }
  if (newKey) ++Index.keys;
  Index.slots[s] = pos + 1;
  return true;
}

void StartIndex(const LogList& list) {
  Index.list = &list;
  Index.nodes.Clear();
  Index.prevSame.Clear();
  Index.keys = 0;
  // Sized once for the list as it is, as many keys as contacts at a load of
  // at most one half, so that loading a log never rehashes; the slots grow
  // only when contacts logged later bring enough new calls.
  std::size_t want = 1024;
  while (want < 2 * (static_cast<std::size_t>(list.count) + 1)) want *= 2;
  if (want == Index.slotCount) {
    std::fill_n(Index.slots.get(), want, 0u);
    return;
  }
  Index.slots.reset();  // the old table goes before the new one comes
  Index.slots = NewSlots(want);
  Index.slotCount = Index.slots ? want : 0;
  if (!Index.slots) DropIndex();
}

void FinishIndex(const LogList& list) {
  Index.count = list.count;
  Index.last = list.last;
  Index.edits = list.edits;
}

void RebuildIndex(LogList& list) {
  StartIndex(list);
  for (QsoNode* n = list.head.next; n && IndexNode(n); n = n->next) {
  }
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
  std::size_t s = FindSlot(key);
  for (uint32_t p = Index.slots[s] ? Index.slots[s] - 1 : kNone; p != kNone;
       p = Index.prevSame[p]) {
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
  Dupe = {nullptr, false, nullptr, true};
  Index = DupeIndex{};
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
  return CodeIndex(ExchangeText(r).View());
}

bool IsScorable(const QsoRecord& r) {
  return r.band < kBandCount && r.mode < kModeCount && IsValidExchange(r);
}

void MarkMultiplier(QsoRecord& r) {
  if (!IsScorable(r)) return;  // kept as it is, adds nothing
  r.newMulti = 0;
  int i = MultiplierIndex(r);
  if (!Score.WorkedMultis[r.band][i]) {
    Score.WorkedMultis[r.band][i] = true;
    ++Score.MultiCount[r.band];
    r.newMulti = 1;
  }
}

void ScoreContact(QsoRecord& r) {
  if (!IsScorable(r)) return;
  r.points = MultiplierIndex(r) < kDomesticCount ? 1 : 5;
  ++Score.BandQsos[r.band];
  Score.BandPoints[r.band] += r.points;
}

void RecomputeScore(LogList& list) {
  std::memset(&Score, 0, sizeof Score);
  StartIndex(list);
  for (QsoNode* n = list.head.next; n; n = n->next) {
    MarkMultiplier(n->record);
    ScoreContact(n->record);
    IndexNode(n);
  }
  FinishIndex(list);
  Dupe.LastMatch = nullptr;
  Dupe.FirstElsewhere = nullptr;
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
  return dupe != nullptr;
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
  return dupe != nullptr;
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
