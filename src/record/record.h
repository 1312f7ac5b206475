// The logged contact and the files it lives in: QsoRecord (32 bytes, the
// record of LogName.bin), MemoRecord (256 bytes, the record of LogName.mem),
// the in-memory LogList, and the fixed tables a record's codes index (bands,
// modes, power steps, multiplier codes and names). Reading and writing the
// files, the entry line and the contest rules are the log core's other files;
// the converter reads the same formats through EncodeRecord/DecodeRecord.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/text.h"

// ---- QsoRecord ------------------------------------------------------------

// Packed to the file layout, so the record has alignment 1 and its 16-bit
// fields may lie at odd addresses: take their values (int(r.memoNo)), never a
// reference or pointer to them (gtest's EXPECT_EQ binds references).

#pragma pack(push, 1)
struct QsoRecord {
  uint8_t month;     // 1..12
  uint8_t day;       // 1..31
  int16_t time;      // hour * 100 + minute
  char call[10];     // call sign, left-aligned, space filled
  uint8_t rst;       // readability * 10 + strength (no tone digit)
  char rcvd[9];      // received exchange, left-aligned, space filled
  uint8_t band;      // Band index 0..11
  uint8_t mode;      // 0 SSB, 1 CW, 2 FM, 3 AM
  uint8_t power;     // power step 0..10
  uint8_t newMulti;  // 1 for the first contact of its multiplier on its band
  uint8_t points;    // 1 or 5
  uint16_t memoNo;   // 1-based memo record number, 0 = none
  uint8_t cq;        // CQ flag when the contact was entered
};
#pragma pack(pop)
static_assert(sizeof(QsoRecord) == 32, "QsoRecord is the 32-byte record of the log file");
static_assert(offsetof(QsoRecord, time) == 2 && offsetof(QsoRecord, call) == 4 &&
                  offsetof(QsoRecord, rst) == 14 && offsetof(QsoRecord, rcvd) == 15 &&
                  offsetof(QsoRecord, band) == 24 && offsetof(QsoRecord, memoNo) == 29 &&
                  offsetof(QsoRecord, cq) == 31,
              "QsoRecord field offsets are those of the log file");

inline constexpr std::size_t kQsoRecordSize = 32;
inline constexpr std::size_t kCallSize = sizeof(QsoRecord::call);
inline constexpr std::size_t kRcvdSize = sizeof(QsoRecord::rcvd);

// The file bytes of a record, little-endian whatever the host, field by
// field.
void EncodeRecordFields(const QsoRecord& r, uint8_t out[kQsoRecordSize]);
QsoRecord DecodeRecordFields(const uint8_t in[kQsoRecordSize]);
// The same; on a little-endian host the packed record's bytes are the
// file's, copied whole (a load and a rewrite do this for every contact).
inline void EncodeRecord(const QsoRecord& r, uint8_t out[kQsoRecordSize]) {
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(out, &r, kQsoRecordSize);
  else
    EncodeRecordFields(r, out);
}
inline QsoRecord DecodeRecord(const uint8_t in[kQsoRecordSize]) {
  if constexpr (std::endian::native == std::endian::little) {
    QsoRecord r;
    std::memcpy(&r, in, kQsoRecordSize);
    return r;
  } else {
    return DecodeRecordFields(in);
  }
}

// A record with every byte 0 and both text fields all spaces.
QsoRecord BlankRecord();
// Sets call and rcvd to spaces and memoNo to 0; the rest stays.
void ClearRecord(QsoRecord& r);
// Stores text left-aligned in the field, space filled, cut to the field size.
void SetCall(QsoRecord& r, std::string_view text);
void SetRcvd(QsoRecord& r, std::string_view text);

// The received report a stored rst stands for: the logger stores some
// reports as a bare strength digit, and 8 or less means 51 + rst (8 is 59).
inline int ReportOf(uint8_t rst) {
  return rst <= 8 ? rst + 51 : rst;
}

// ---- MemoRecord -----------------------------------------------------------

// One record of the memo file: a length byte and 255 bytes of Shift-JIS text.
using MemoRecord = ShortString;
static_assert(sizeof(MemoRecord) == 256, "MemoRecord is the 256-byte record of the memo file");
inline constexpr std::size_t kMemoRecordSize = 256;

// The bytes after the text are written as 0 so that files do not depend on
// what a buffer held before.
void EncodeMemo(const MemoRecord& m, uint8_t out[kMemoRecordSize]);
MemoRecord DecodeMemo(const uint8_t in[kMemoRecordSize]);

// ---- Log list -------------------------------------------------------------

struct QsoNode;

// The two texts the duplicate check and the windows use are prefixes of
// record.call, so a node holds no copy of them: these members take no room
// and read the record of the node they belong to. With them a node is the
// record and one pointer, 40 bytes, 4 MB for 100,000 contacts.
enum class NodeText {
  Call,     // call up to its first space
  DupeKey,  // callText cut before a '/' at position 5 or later
};
template <NodeText Which>
struct NodeTextView {
  std::string_view View() const;
  operator std::string_view() const { return View(); }  // NOLINT: as ShortStr
  std::string Str() const { return std::string(View()); }
  std::size_t Length() const { return View().size(); }
  bool Empty() const { return View().empty(); }
  bool operator==(std::string_view v) const { return View() == v; }
};

struct QsoNode {
  QsoRecord record;  // the contact, byte for byte as in the file
  [[no_unique_address]] NodeTextView<NodeText::Call> callText;
  [[no_unique_address]] NodeTextView<NodeText::DupeKey> dupeKey;
  QsoNode* next = nullptr;  // following node, none for the last
};
// The views find their node at their own address.
static_assert(std::is_standard_layout_v<QsoNode> && offsetof(QsoNode, callText) == 0 &&
                  offsetof(QsoNode, dupeKey) == 0,
              "the text views of a node share the node's address");
static_assert(sizeof(QsoNode) == kQsoRecordSize + sizeof(QsoNode*),
              "a node is its record and its link");

// callText cut before its first '/' when that '/' stands at position 5 or
// later (counted from 1), else callText itself.
inline std::string_view DupeKeyPrefix(std::string_view callText) {
  std::size_t slash = callText.find('/');
  // A '/' within the first four characters is part of a prefix (KH6/...).
  if (slash != std::string_view::npos && slash + 1 >= 5) return callText.substr(0, slash);
  return callText;
}

// The characters of r.call up to (not including) the first space.
inline std::string_view CallPart(const QsoRecord& r) {
  // Read on every node by the partial check and the duplicate index: the
  // first eight bytes are tested at once for a space (the zero-byte test on
  // call XOR spaces; little-endian puts the first byte lowest).
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t w;
    std::memcpy(&w, r.call, sizeof w);
    w ^= 0x2020202020202020ull;
    uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
    if (zero) return std::string_view(r.call, static_cast<std::size_t>(std::countr_zero(zero)) / 8);
    n = sizeof w;
  }
  while (n < kCallSize && r.call[n] != ' ') ++n;
  return std::string_view(r.call, n);
}

template <NodeText Which>
std::string_view NodeTextView<Which>::View() const {
  std::string_view call = CallPart(reinterpret_cast<const QsoNode*>(this)->record);
  return Which == NodeText::Call ? call : DupeKeyPrefix(call);
}

// A head node without a contact, then one node per record in file order.
// Not copyable: `last` may point at the list's own head.
struct LogList {
  QsoNode head{};
  QsoNode* last = &head;  // the last node; the head while the log is empty
  long count = 0;         // number of nodes after the head
  // Inserts and deletes so far: what indexes over the list compare, since a
  // list emptied and filled again can match the old one in count and last
  // node (freed nodes are reused).
  unsigned long edits = 0;
  LogList() = default;
  LogList(const LogList&) = delete;
  LogList& operator=(const LogList&) = delete;
};

// CallPart and DupeKeyPrefix as values.
ShortStr<10> CallTextOf(const QsoRecord& r);
ShortStr<10> DupeKeyOf(std::string_view callText);
// A node holding r; next none.
QsoNode MakeNode(const QsoRecord& r);
// Replaces the record of a node (its texts follow it).
void SetNodeRecord(QsoNode& node, const QsoRecord& r);
// Links a new node holding r after the last node; returns it, or null
// when no memory is left.
QsoNode* AppendNode(LogList& list, const QsoRecord& r);
// Links a new heap node holding r after prev (the head inserts at the front).
QsoNode* InsertNodeAfter(LogList& list, QsoNode* prev, const QsoRecord& r);
// Unlinks and frees the node after prev; false when there is none.
bool DeleteNodeAfter(LogList& list, QsoNode* prev);
// Node k (the head is node 0), reached by following next k times; null when
// the list is shorter or k is negative.
QsoNode* NodeK(LogList& list, long k);
// The node of the contact at file position pos (0-based): node pos + 1.
QsoNode* NodeAtPosition(LogList& list, long pos);
// Frees every node and leaves the head alone (tests and start-up).
void ResetLogList(LogList& list);

// Nodes come from a pool of chunks of kNodesPerChunk: one allocation per
// chunk instead of one per contact (no allocator header per node), a freed
// node is reused by the next one needed, and a node never moves (the list
// and the duplicate index hold pointers to it). A load that knows how many
// nodes it makes reserves them as one chunk. When the pool's last node is
// freed its chunks go back to the system.
inline constexpr long kNodesPerChunk = 1024;
struct NodeChunk;
struct NodePool {
  NodeChunk* chunks = nullptr;  // newest first
  long used = 0;                // nodes handed out of the newest chunk
  QsoNode* freeList = nullptr;  // freed nodes, linked through next
  long chunkCount = 0;          // chunks held
  long live = 0;                // nodes handed out and not freed
  long freeCount = 0;           // nodes on the free list
};
// The pool of every LogList.
extern NodePool Nodes;
// A node holding r (next none), or null when no memory is left.
QsoNode* NewNode(NodePool& pool, const QsoRecord& r);
// Gives back a node of NewNode(pool, ...).
void FreeNode(NodePool& pool, QsoNode* n);
// Room for the next n nodes without a further allocation: freed nodes and
// the newest chunk's rest, else one new chunk of n (what the newest chunk
// had left then stays unused until the pool empties). False when no memory
// is left for it.
bool ReserveNodes(NodePool& pool, long n);

// ---- Tables ---------------------------------------------------------------

inline constexpr int kBandCount = 12;      // bands an operation can select
inline constexpr int kBandTableSize = 16;  // entries the band tables carry
inline constexpr int kModeCount = 4;
// The mode the message keys send in Morse; the others play voice.
inline constexpr uint8_t kModeCw = 1;
inline constexpr int kPowerCount = 11;
inline constexpr int kMultiplierCount = 71;
inline constexpr int kDomesticCount = 65;  // indexes 0..64; the rest are continents

// Trimmed band names ("1.9" .. "5600", then "10G", "10", "18", "24").
extern const char* const BandNames[kBandTableSize];
// The same names space filled to four characters for the log columns.
extern const char* const BandColumns[kBandTableSize];
// Safe forms: an index beyond the tables gives "" and four spaces.
std::string_view BandName(int band);
std::string_view BandColumn(int band);

extern const char* const ModeNames[kModeCount];
// "" for a code beyond the table.
std::string_view ModeName(int mode);

// The power steps 1 W .. 1 kW, and the class letters of codes 0..3.
extern const char* const PowerNames[kPowerCount];
std::string_view PowerName(int power);   // "" beyond the table
std::string_view PowerClass(int power);  // "P" "L" "M" "H", "" otherwise

// The 71 two-letter multiplier codes in index order.
extern const char MultiplierCodes[kMultiplierCount][3];
std::string_view MultiplierCode(int index);  // "" beyond the table
// The codes as one search string: ";"-framed, after a leading "@@@", so the
// code of index k begins at position 3k + 4 (counted from 1).
inline constexpr std::string_view kMultiplierSearch =
    "@@@;SY;RM;KK;AB;SC;IS;NM;SB;TC;KR;HD;IR;HY;OM;AM;IT;AT;YM;MG;FS;NI;NN;TK;OH;MY;HJ;OG;KN;CB;"
    "ST;IB;TG;GM;YN;SO;GF;AC;ME;KT;SI;NR;OS;WK;HG;TY;FI;IK;OY;SN;YG;TT;HS;KA;TS;EH;KC;FO;SG;NS;"
    "TM;KM;OT;MZ;KG;ON;AS;NA;SA;EU;AF;OC;";
// The area names as written in this source (UTF-8).
extern const char* const MultiplierNamesUtf8[kMultiplierCount];
// The area names in Shift-JIS (at most 10 bytes), converted once at start-up;
// kMultiplierCount entries. Code that runs before main uses MultiplierName.
extern const ShortStr<10>* const MultiplierNames;
// The same, converted on first use; "" beyond the table.
std::string_view MultiplierName(int index);
