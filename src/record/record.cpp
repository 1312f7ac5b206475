// QsoRecord and MemoRecord bytes, the log list's node operations and the
// pool its nodes come from, and the band, mode, power and multiplier tables.
// Every table access goes through a bounds test: records come from files
// that may be damaged or foreign.
#include "record/record.h"

#include <array>
#include <cstring>
#include <new>

#include "platform/pages.h"
#include "platform/sjis.h"

// ---- QsoRecord ------------------------------------------------------------

void EncodeRecordFields(const QsoRecord& r, uint8_t out[kQsoRecordSize]) {
  // The 16-bit fields go through unsigned values and are stored low byte first whatever the host's
  // byte order: time 1200 (04B0h) becomes B0h, 04h. The offsets are the file format, so a changed
  // field size would shift everything behind it.
  const uint16_t t = static_cast<uint16_t>(r.time);
  const uint16_t m = r.memoNo;
  out[0] = r.month;
  out[1] = r.day;
  out[2] = static_cast<uint8_t>(t & 0xFF);
  out[3] = static_cast<uint8_t>(t >> 8);
  std::memcpy(out + 4, r.call, kCallSize);
  out[14] = r.rst;
  std::memcpy(out + 15, r.rcvd, kRcvdSize);
  out[24] = r.band;
  out[25] = r.mode;
  out[26] = r.power;
  out[27] = r.newMulti;
  out[28] = r.points;
  out[29] = static_cast<uint8_t>(m & 0xFF);
  out[30] = static_cast<uint8_t>(m >> 8);
  out[31] = r.cq;
}

// The inverse of EncodeRecordFields. No value is checked here, so band, mode and power may hold
// any byte; code that uses them as an index must test the range first, as BandName and the other
// lookups do.
QsoRecord DecodeRecordFields(const uint8_t in[kQsoRecordSize]) {
  QsoRecord r;
  r.month = in[0];
  r.day = in[1];
  r.time = static_cast<int16_t>(static_cast<uint16_t>(in[2] | (in[3] << 8)));
  std::memcpy(r.call, in + 4, kCallSize);
  r.rst = in[14];
  std::memcpy(r.rcvd, in + 15, kRcvdSize);
  r.band = in[24];
  r.mode = in[25];
  r.power = in[26];
  r.newMulti = in[27];
  r.points = in[28];
  r.memoNo = static_cast<uint16_t>(in[29] | (in[30] << 8));
  r.cq = in[31];
  return r;
}

QsoRecord BlankRecord() {
  QsoRecord r;
  // Zeroes the whole object, so that no byte is left indeterminate; FreqEntryFor compares whole
  // records with memcmp.
  std::memset(&r, 0, sizeof r);
  std::memset(r.call, ' ', kCallSize);
  std::memset(r.rcvd, ' ', kRcvdSize);
  return r;
}

// Unlike BlankRecord, this leaves date, time, band, mode, power and the remaining fields as they
// were.
void ClearRecord(QsoRecord& r) {
  std::memset(r.call, ' ', kCallSize);
  std::memset(r.rcvd, ' ', kRcvdSize);
  r.memoNo = 0;
}

namespace {

// Cuts text that is too long and pads short text: "JA1" in a call field is followed by seven
// blanks, with no terminator. The field is blanked before the copy, so text must not point into
// the same field.
void SetField(char* field, std::size_t size, std::string_view text) {
  std::size_t n = text.size() < size ? text.size() : size;
  std::memset(field, ' ', size);
  // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(field, text.data(), n);
}

}  // namespace

void SetCall(QsoRecord& r, std::string_view text) {
  SetField(r.call, kCallSize, text);
}
void SetRcvd(QsoRecord& r, std::string_view text) {
  SetField(r.rcvd, kRcvdSize, text);
}

// ---- MemoRecord -----------------------------------------------------------

void EncodeMemo(const MemoRecord& m, uint8_t out[kMemoRecordSize]) {
  out[0] = m.len;
  // The rest is zeroed so that nothing stale behind the text reaches the file. The length byte
  // counts at most 255, which is just the room after it.
  std::memset(out + 1, 0, kMemoRecordSize - 1);
  std::memcpy(out + 1, m.data, m.len);
}

MemoRecord DecodeMemo(const uint8_t in[kMemoRecordSize]) {
  MemoRecord m;
  m.len = in[0];
  std::memcpy(m.data, in + 1, kMemoRecordSize - 1);
  return m;
}

// ---- Log list -------------------------------------------------------------

ShortStr<10> CallTextOf(const QsoRecord& r) {
  return CallPart(r);
}

ShortStr<10> DupeKeyOf(std::string_view callText) {
  return DupeKeyPrefix(callText);
}

QsoNode MakeNode(const QsoRecord& r) {
  QsoNode n;
  n.record = r;
  return n;
}

// Only the contact is replaced: the link stays, and no list's edits counter is raised, unlike in
// an insertion or deletion.
void SetNodeRecord(QsoNode& node, const QsoRecord& r) {
  node.record = r;
}

// ---- node pool ------------------------------------------------------------

struct NodeChunk {
  NodeChunk* prev;  // the chunk allocated before this one
  QsoNode* nodes;   // room for capacity nodes, left uninitialised
  long capacity;
  bool pages;  // nodes from AllocatePages (a reserved chunk), else operator new
};

// The one pool behind InsertNodeAfter and DeleteNodeAfter, shared by all lists that use them. Its
// live count therefore spans those lists.
NodePool Nodes;

namespace {

// A chunk with room for capacity nodes, now the newest; false when no
// memory is left.
bool AddChunk(NodePool& pool, long capacity, bool pages) {
  // The pool is touched only after both allocations have succeeded, so a failure leaves it as it
  // was.
  NodeChunk* c = new (std::nothrow) NodeChunk{pool.chunks, nullptr, capacity, pages};
  if (!c) return false;
  std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(QsoNode);
  c->nodes =
      static_cast<QsoNode*>(pages ? AllocatePages(bytes) : ::operator new(bytes, std::nothrow));
  if (!c->nodes) {
    delete c;
    return false;
  }
  pool.chunks = c;
  // The used count belongs to the newest chunk alone; from now on fresh nodes come from this one.
  pool.used = 0;
  ++pool.chunkCount;
  return true;
}

}  // namespace

bool ReserveNodes(NodePool& pool, long n) {
  // Freed nodes count as room too: with 10 of them and 5 unused places in the newest chunk, n = 15
  // needs nothing, while n = 16 adds a chunk. A large request gets one chunk of exactly n nodes.
  long room = pool.freeCount + (pool.chunks ? pool.chunks->capacity - pool.used : 0);
  if (n <= room) return true;
  if (n <= kNodesPerChunk) return AddChunk(pool, kNodesPerChunk, false);
  return AddChunk(pool, n, true);
}

QsoNode* NewNode(NodePool& pool, const QsoRecord& r) {
  QsoNode* n = pool.freeList;
  if (n) {
    // The link must be read before the node is constructed anew below, which overwrites it.
    pool.freeList = n->next;
    --pool.freeCount;
  } else {
    // Failure returns before live is raised, so the count holds only nodes really handed out.
    if ((!pool.chunks || pool.used == pool.chunks->capacity) &&
        !AddChunk(pool, kNodesPerChunk, false))
      return nullptr;
    n = pool.chunks->nodes + pool.used++;
  }
  ++pool.live;
  return new (n) QsoNode(MakeNode(r));
}

// The node's own next field becomes the free-list link, so the caller must have unlinked it and
// read next before. No destructor is run: QsoNode has to stay trivially destructible. The node
// must come from this same pool.
void FreeNode(NodePool& pool, QsoNode* n) {
  n->next = pool.freeList;
  pool.freeList = n;
  ++pool.freeCount;
  // Memory goes back only when the last live node is freed, and then all chunks go at once,
  // including a reserved one. Room for a new log must therefore be reserved after the old one is
  // emptied.
  if (--pool.live > 0) return;
  while (NodeChunk* c = pool.chunks) {
    pool.chunks = c->prev;
    if (c->pages)
      FreePages(c->nodes, static_cast<std::size_t>(c->capacity) * sizeof(QsoNode));
    else
      ::operator delete(c->nodes);
    delete c;
  }
  // Clears the free list and counters too, as they still describe the released chunks.
  pool = NodePool{};
}

QsoNode* InsertNodeAfter(LogList& list, QsoNode* prev, const QsoRecord& r) {
  if (!prev) return nullptr;
  QsoNode* n = NewNode(Nodes, r);
  if (!n) return nullptr;
  n->next = prev->next;
  prev->next = n;
  // AppendNode relies on last being exact, so inserting behind the tail must move it.
  if (list.last == prev) list.last = n;
  ++list.count;
  ++list.edits;
  return n;
}

// Needs no walk. In an empty list last is the head node, so the first contact goes through the
// same path.
QsoNode* AppendNode(LogList& list, const QsoRecord& r) {
  return InsertNodeAfter(list, list.last, r);
}

// Takes the node before the one to delete, since the list has no backward links; the head itself
// can't be deleted. Pointers to the deleted node are invalid afterwards.
bool DeleteNodeAfter(LogList& list, QsoNode* prev) {
  if (!prev || !prev->next) return false;
  QsoNode* gone = prev->next;
  prev->next = gone->next;
  if (list.last == gone) list.last = prev;
  --list.count;
  ++list.edits;
  FreeNode(Nodes, gone);
  return true;
}

// Counts from the head, which holds no contact: k = 0 is the head, and in a list of three contacts
// k = 3 is the last and k = 4 gives null. The walk is linear in k.
QsoNode* NodeK(LogList& list, long k) {
  if (k < 0) return nullptr;
  QsoNode* n = &list.head;
  while (n && k-- > 0) n = n->next;
  return n;
}

QsoNode* NodeAtPosition(LogList& list, long pos) {
  // Without this test position -1 would yield the head as if it were a contact.
  if (pos < 0) return nullptr;
  return NodeK(list, pos + 1);
}

// Each deletion raises edits, which is not set back, so the emptying shows as a change.
void ResetLogList(LogList& list) {
  while (DeleteNodeAfter(list, &list.head)) {
  }
  list.last = &list.head;
  list.count = 0;
}

// ---- Tables ---------------------------------------------------------------

const char* const BandNames[kBandTableSize] = {"1.9", "3.5", "7",   "14",   "21",   "28",
                                               "50",  "144", "430", "1200", "2400", "5600",
                                               "10G", "10",  "18",  "24"};
// Same order as BandNames, padded to four characters; an entry added to one table must be added to
// the other.
const char* const BandColumns[kBandTableSize] = {"1.9 ", "3.5 ", "7   ", "14  ", "21  ", "28  ",
                                                 "50  ", "144 ", "430 ", "1200", "2400", "5600",
                                                 "10G ", "10  ", "18  ", "24  "};

std::string_view BandName(int band) {
  return band >= 0 && band < kBandTableSize ? BandNames[band] : "";
}
std::string_view BandColumn(int band) {
  // Four blanks rather than an empty text, so a column keeps its width for an unknown band.
  return band >= 0 && band < kBandTableSize ? BandColumns[band] : "    ";
}

// The index is the mode byte stored in log files, so reordering would change the meaning of
// existing logs. The same holds for bands and powers.
const char* const ModeNames[kModeCount] = {"SSB", "CW", "FM", "AM"};

std::string_view ModeName(int mode) {
  return mode >= 0 && mode < kModeCount ? ModeNames[mode] : "";
}

const char* const PowerNames[kPowerCount] = {"1W",  "2W",   "5W",   "10W",  "20W", "25W",
                                             "50W", "100W", "200W", "500W", "1kW"};

std::string_view PowerName(int power) {
  return power >= 0 && power < kPowerCount ? PowerNames[power] : "";
}
// Reads the number as a class, not as an index into PowerNames: 0 is "P" here but "1W" there, and
// 4 or more gives an empty text.
std::string_view PowerClass(int power) {
  static const char* const kClass[4] = {"P", "L", "M", "H"};
  return power >= 0 && power < 4 ? kClass[power] : "";
}

// Two letters and a terminator each. The index is shared with MultiplierNamesUtf8: entry 22 is
// "TK" here and Tokyo there, and entries 65 to 70 are the continents.
const char MultiplierCodes[kMultiplierCount][3] = {
    "SY", "RM", "KK", "AB", "SC", "IS", "NM", "SB", "TC", "KR", "HD", "IR", "HY", "OM", "AM",
    "IT", "AT", "YM", "MG", "FS", "NI", "NN", "TK", "OH", "MY", "HJ", "OG", "KN", "CB", "ST",
    "IB", "TG", "GM", "YN", "SO", "GF", "AC", "ME", "KT", "SI", "NR", "OS", "WK", "HG", "TY",
    "FI", "IK", "OY", "SN", "YG", "TT", "HS", "KA", "TS", "EH", "KC", "FO", "SG", "NS", "TM",
    "KM", "OT", "MZ", "KG", "ON", "AS", "NA", "SA", "EU", "AF", "OC"};

std::string_view MultiplierCode(int index) {
  return index >= 0 && index < kMultiplierCount ? MultiplierCodes[index] : "";
}

// A name may take at most 10 bytes in Shift-JIS, the size of ShortStr<10>; the longest here have
// five double-byte characters and just fit.
const char* const MultiplierNamesUtf8[kMultiplierCount] = {
    "宗谷", "留萌",   "上川",       "網走",       "空知",       "石狩",     "根室",      "後志",
    "十勝", "釧路",   "日高",       "胆振",       "桧山",       "渡島",     "青森",      "岩手",
    "秋田", "山形",   "宮城",       "福島",       "新潟",       "長野",     "東京",      "大島",
    "三宅", "八丈",   "小笠原",     "神奈川",     "千葉",       "埼玉",     "茨城",      "栃木",
    "群馬", "山梨",   "静岡",       "岐阜",       "愛知",       "三重",     "京都",      "滋賀",
    "奈良", "大阪",   "和歌山",     "兵庫",       "富山",       "福井",     "石川",      "岡山",
    "島根", "山口",   "鳥取",       "広島",       "香川",       "徳島",     "愛媛",      "高知",
    "福岡", "佐賀",   "長崎",       "対馬",       "熊本",       "大分",     "宮崎",      "鹿児島",
    "沖縄", "アジア", "北アメリカ", "南アメリカ", "ヨーロッパ", "アフリカ", "オセアニア"};

namespace {

const std::array<ShortStr<10>, kMultiplierCount>& SjisNames() {
  // Converted once, at the first call, so that it also works when another file's static
  // initialiser asks for a name before this file's own have run.
  static const std::array<ShortStr<10>, kMultiplierCount> names = [] {
    std::array<ShortStr<10>, kMultiplierCount> t{};
    for (int i = 0; i < kMultiplierCount; ++i) t[i].Assign(Utf8ToSjis(MultiplierNamesUtf8[i]));
    return t;
  }();
  return names;
}

}  // namespace

// Set during static initialisation; code that may run earlier should call MultiplierName, which
// goes through SjisNames.
const ShortStr<10>* const MultiplierNames = SjisNames().data();

std::string_view MultiplierName(int index) {
  return index >= 0 && index < kMultiplierCount ? SjisNames()[index].View() : std::string_view();
}
