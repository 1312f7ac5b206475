// Record bytes, memo bytes, the log list and the record tables.
#include "record/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/sjis.h"
#include "support/contact.h"

namespace {

// Each numeric field gets a nonzero value, and time (0x0839) and memoNo (0xABCD) have two
// different bytes, so a skipped field or swapped byte order shows in the encoded output. The
// eight-character call leaves two places for the space fill.
QsoRecord Sample() {
  return Qso()
      .Date(8, 21)
      .Time(0x0839)  // 2105
      .Call("JH1XYZ/7")
      .Rst(59)
      .Rcvd("SY")
      .Band(3)
      .Mode(1)
      .Power(7)
      .NewMulti(1)
      .Points(5)
      .Memo(0xABCD)
      .Cq(1);
}

// The whole-record copy of a little-endian host and the field-by-field form
// of any other host give the same bytes.
using Encoder = void (*)(const QsoRecord&, uint8_t*);
using Decoder = QsoRecord (*)(const uint8_t*);
// Both rows run through the same checks. On a little-endian host the first row is the memcpy path
// and the second the portable one; on any other host EncodeRecord and DecodeRecord forward to the
// field functions, so the rows coincide.
const struct {
  const char* name;
  Encoder encode;
  Decoder decode;
} kCodecs[] = {{"EncodeRecord", EncodeRecord, DecodeRecord},
               {"EncodeRecordFields", EncodeRecordFields, DecodeRecordFields}};

TEST(QsoRecordBytes, EncodeLaysOutEveryFieldLittleEndian) {
  for (const auto& codec : kCodecs) {
    SCOPED_TRACE(codec.name);
    uint8_t out[32];
    // 0xEE occurs nowhere in the wanted bytes, so a byte the encoder leaves unwritten cannot match
    // by chance.
    std::memset(out, 0xEE, sizeof out);
    codec.encode(Sample(), out);
    // Time 2105 is 0x0839 and lies as 39 08 at offset 2; memoNo 0xABCD lies as CD AB at the odd
    // offset 29. The call fills offsets 4 to 13 and rcvd 15 to 23, both padded with spaces.
    const uint8_t want[32] = {8,   21,  0x39, 0x08, 'J', 'H', '1', 'X',  'Y',  'Z', '/',
                              '7', ' ', ' ',  59,   'S', 'Y', ' ', ' ',  ' ',  ' ', ' ',
                              ' ', ' ', 3,    1,    7,   1,   5,   0xCD, 0xAB, 1};
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], want[i]) << "byte " << i;
  }
}

TEST(QsoRecordBytes, DecodeReadsWhatEncodeWrote) {
  for (const auto& codec : kCodecs) {
    SCOPED_TRACE(codec.name);
    uint8_t bytes[32];
    QsoRecord a = Sample();
    // -2 is 0xFFFE in 16 bits, so a decoder that treated time as unsigned or lost its high byte
    // would not bring it back.
    a.time = -2;  // signed: FE FF on disk
    codec.encode(a, bytes);
    EXPECT_EQ(bytes[2], 0xFE);
    EXPECT_EQ(bytes[3], 0xFF);
    QsoRecord b = codec.decode(bytes);
    // Comparing raw memory is valid here because the packed record has no padding bytes.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(int(b.time), -2);
    // The top bit of 0xABCD is set, so this also fails if memoNo is ever read as a signed value.
    EXPECT_EQ(int(b.memoNo), 0xABCD);
    EXPECT_EQ(std::string(b.call, 10), "JH1XYZ/7  ");
  }
}

TEST(QsoRecordFields, ClearRecordTouchesOnlyCallRcvdAndMemo) {
  QsoRecord r = Sample();
  ClearRecord(r);
  EXPECT_EQ(std::string(r.call, 10), std::string(10, ' '));
  EXPECT_EQ(std::string(r.rcvd, 9), std::string(9, ' '));
  EXPECT_EQ(int(r.memoNo), 0);
  // A second, untouched Sample supplies the expected values; none of those compared is 0, so a
  // ClearRecord that wiped the whole record would fail here.
  QsoRecord s = Sample();
  EXPECT_EQ(int(r.time), int(s.time));
  EXPECT_EQ(r.rst, s.rst);
  EXPECT_EQ(r.band, s.band);
  EXPECT_EQ(r.power, s.power);
  EXPECT_EQ(r.points, s.points);
  EXPECT_EQ(r.cq, s.cq);
}

TEST(QsoRecordFields, SetCallCutsAndFills) {
  QsoRecord r = BlankRecord();
  // Thirteen characters go into a ten-byte field. rst sits directly behind call, so a copy that
  // ran over would put 'K' into it instead of leaving BlankRecord's 0.
  SetCall(r, "ABCDEFGHIJKLM");
  EXPECT_EQ(std::string(r.call, 10), "ABCDEFGHIJ");
  EXPECT_EQ(r.rst, 0);  // the field after call is untouched
  SetRcvd(r, "");
  EXPECT_EQ(std::string(r.rcvd, 9), std::string(9, ' '));
}

TEST(MemoRecordBytes, LengthByteThenTextThenZeros) {
  // The length is passed explicitly: two double-byte Shift-JIS characters, a space and "QRP" make
  // 4 + 1 + 3 = 8 bytes.
  MemoRecord m(std::string_view("\x93\x8c\x8b\x9e QRP", 8));
  uint8_t out[256];
  std::memset(out, 0xEE, sizeof out);
  EncodeMemo(m, out);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(std::memcmp(out + 1, "\x93\x8c\x8b\x9e QRP", 8), 0);
  for (int i = 9; i < 256; ++i) ASSERT_EQ(out[i], 0) << "byte " << i;
  MemoRecord back = DecodeMemo(out);
  EXPECT_EQ(back.View(), m.View());
}

TEST(MemoRecordBytes, DecodeTakesTheLengthByteUpTo255) {
  uint8_t in[256];
  // The pattern makes each text byte depend on its offset, so a shift by one is visible. At counts
  // from 1, so At(1) is in[1], 'b', and At(255) is the final byte of the record, 'a' + 21 = 'v'.
  for (int i = 0; i < 256; ++i) in[i] = static_cast<uint8_t>('a' + i % 26);
  in[0] = 255;
  MemoRecord m = DecodeMemo(in);
  EXPECT_EQ(m.Length(), 255u);
  EXPECT_EQ(m.At(1), 'a' + 1);
  EXPECT_EQ(m.At(255), 'a' + 255 % 26);
}

TEST(QsoNodeTexts, CallTextAndDupeKey) {
  // The cut depends on where the first '/' stands. In "ABCD/P" it is at position 5 and the key
  // becomes "ABCD"; in "ABC/P" it is at position 4 and counts as part of a prefix, so the key
  // stays whole. "JA1ABCDEFG" fills the field and has no space to end it.
  struct Case {
    const char* call;
    const char* callText;
    const char* key;
  } cases[] = {
      {"JH1XYZ/7", "JH1XYZ/7", "JH1XYZ"},
      {"JH1XYZ", "JH1XYZ", "JH1XYZ"},
      {"JH1XYZ/QRP", "JH1XYZ/QRP", "JH1XYZ"},
      {"KH6/JH1XYZ", "KH6/JH1XYZ", "KH6/JH1XYZ"},
      {"ABCD/P", "ABCD/P", "ABCD"},
      {"ABC/P", "ABC/P", "ABC/P"},
      {"/JA1", "/JA1", "/JA1"},
      {"JA1ABCDEFG", "JA1ABCDEFG", "JA1ABCDEFG"},
      {"", "", ""},
      {"JA1 X", "JA1", "JA1"},
  };
  for (const Case& c : cases) {
    QsoRecord r = BlankRecord();
    SetCall(r, c.call);
    QsoNode n = MakeNode(r);
    EXPECT_EQ(n.callText.View(), c.callText) << c.call;
    EXPECT_EQ(n.dupeKey.View(), c.key) << c.call;
    EXPECT_EQ(n.next, nullptr);
  }
}

// CallPart tests eight bytes as one word on a little-endian host and the last two one by one, so
// both paths need covering. A '!' becomes 1 after the XOR and can be flagged falsely when a borrow
// from a real space below it arrives; the result is still right because the lowest flag wins.
TEST(QsoNodeTexts, TheCallEndsAtTheFirstSpaceWhateverTheBytesBeforeAndAfter) {
  // Bytes next to a space in value (0x21 is a space + 1, 0xA0 a space with
  // the top bit, 0x00 and 0xFF) must not be taken for one, nor hide one.
  const char fills[] = {'A', '!', '\x01', '\x00', '\xA0', '\x80', '\xFF', '\x1F'};
  for (char before : fills) {
    for (char after : fills) {
      // The upper bound is included on purpose: with space == kCallSize no space is written at
      // all, and the text must be the full ten characters.
      for (std::size_t space = 0; space <= kCallSize; ++space) {
        QsoRecord r = BlankRecord();
        for (std::size_t i = 0; i < kCallSize; ++i)
          r.call[i] = i < space ? before : i == space ? ' ' : after;
        QsoNode n = MakeNode(r);
        ASSERT_EQ(n.callText.Length(), space) << int(before) << " " << int(after);
        // The view must point into this node's own record, since a node keeps no copy of its
        // texts.
        ASSERT_EQ(n.callText.View().data(), n.record.call);
      }
    }
  }
}

TEST(QsoNodeTexts, SetNodeRecordDerivesTheTextsAgain) {
  QsoRecord r = BlankRecord();
  SetCall(r, "JA1AAA/1");
  QsoNode n = MakeNode(r);
  SetCall(r, "JR2BBB");
  SetNodeRecord(n, r);
  EXPECT_EQ(n.callText.View(), "JR2BBB");
  EXPECT_EQ(n.dupeKey.View(), "JR2BBB");
}

// The time serves as a tag by which the list tests recognise a node.
QsoRecord WithTime(int t) {
  return Qso().Time(t);
}

// Position p is node p + 1, so position -1 would land on node 0, the head. It must give null
// instead, because the head holds no contact.
TEST(LogListNodes, EmptyListIsTheHeadAlone) {
  LogList list;
  EXPECT_EQ(list.last, &list.head);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(NodeK(list, 0), &list.head);
  EXPECT_EQ(NodeAtPosition(list, 0), nullptr);
  EXPECT_EQ(NodeAtPosition(list, -1), nullptr);
  EXPECT_FALSE(DeleteNodeAfter(list, &list.head));
}

TEST(LogListNodes, AppendKeepsFileOrderLastAndCount) {
  LogList list;
  for (int i = 0; i < 5; ++i) {
    QsoNode* n = AppendNode(list, WithTime(100 + i));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(list.last, n);
  }
  EXPECT_EQ(list.count, 5);
  for (int p = 0; p < 5; ++p) {
    ASSERT_NE(NodeAtPosition(list, p), nullptr);
    EXPECT_EQ(int(NodeAtPosition(list, p)->record.time), 100 + p);
    EXPECT_EQ(NodeAtPosition(list, p), NodeK(list, p + 1));
  }
  EXPECT_EQ(NodeAtPosition(list, 5), nullptr);
  EXPECT_EQ(list.last->next, nullptr);
  // LogList has no destructor that frees nodes, so a test has to empty its list to return them to
  // the shared pool.
  ResetLogList(list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.last, &list.head);
  EXPECT_EQ(list.head.next, nullptr);
}

TEST(LogListNodes, InsertAndDeleteKeepLastAndCountInStep) {
  LogList list;
  AppendNode(list, WithTime(1));
  AppendNode(list, WithTime(3));
  InsertNodeAfter(list, NodeAtPosition(list, 0), WithTime(2));
  InsertNodeAfter(list, &list.head, WithTime(0));
  EXPECT_EQ(list.count, 4);
  // Neither insert was at the end, so the order is now 0, 1, 2, 3 and last must still be the node
  // with time 3.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(int(NodeAtPosition(list, p)->record.time), p);
  EXPECT_EQ(int(list.last->record.time), 3);

  // Deleting the last node moves the last-node reference back.
  EXPECT_TRUE(DeleteNodeAfter(list, NodeAtPosition(list, 2)));
  EXPECT_EQ(int(list.last->record.time), 2);
  EXPECT_EQ(list.count, 3);
  // Inserting after the last node makes the new node the last.
  QsoNode* n = InsertNodeAfter(list, list.last, WithTime(9));
  EXPECT_EQ(list.last, n);
  EXPECT_FALSE(DeleteNodeAfter(list, list.last));
  // Deleting after the head removes the first contact each time until none is left; removing the
  // final one must set last back to the head.
  while (DeleteNodeAfter(list, &list.head)) {
  }
  EXPECT_EQ(list.last, &list.head);
  EXPECT_EQ(list.count, 0);
}

// ---- node pool ------------------------------------------------------------

QsoRecord WithCall(long i) {
  // The modulo keeps the time within its 16-bit field for large i. The number in the call
  // identifies the node, and fits the ten characters up to eight digits.
  return Qso().Time(static_cast<int>(i % 2400)).Call("JA" + std::to_string(i));
}

TEST(NodePoolTest, ChunksFillFreedNodesComeBackAndTheLastFreeReturnsTheChunks) {
  NodePool pool;  // its own pool: the lists of other tests do not count
  // 2 * 1024 + 10 = 2058 nodes: two full chunks and ten nodes of a third, which leaves the newest
  // chunk with room to spare.
  const long n = kNodesPerChunk * 2 + 10;
  std::vector<QsoNode*> nodes;
  for (long i = 0; i < n; ++i) {
    QsoNode* q = NewNode(pool, WithCall(i));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->next, nullptr);
    nodes.push_back(q);
  }
  EXPECT_EQ(pool.chunkCount, 3);
  EXPECT_EQ(pool.live, n);
  // Every node is its own and none was overwritten by a later one.
  std::set<QsoNode*> distinct(nodes.begin(), nodes.end());
  EXPECT_EQ(static_cast<long>(distinct.size()), n);
  // callText is compared in place. The view finds its node through its own address, so a copy of
  // the view alone would read unrelated memory.
  for (long i = 0; i < n; i += 97) EXPECT_EQ(nodes[i]->callText, "JA" + std::to_string(i));

  // Freed nodes are the next ones handed out, and no chunk is added.
  std::set<QsoNode*> freed;
  // This picks seven nodes, 5, 305 and so on to 1805, which come from the two older, full chunks.
  for (long i = 5; i < n; i += 300) {
    FreeNode(pool, nodes[i]);
    freed.insert(nodes[i]);
  }
  EXPECT_EQ(pool.freeCount, static_cast<long>(freed.size()));
  std::set<QsoNode*> reused;
  // Exactly as many nodes are taken as were freed, and comparing sets leaves the order of reuse
  // open.
  for (std::size_t k = 0; k < freed.size(); ++k) reused.insert(NewNode(pool, WithCall(-1)));
  EXPECT_EQ(reused, freed);
  EXPECT_EQ(pool.freeCount, 0);
  EXPECT_EQ(pool.chunkCount, 3);
  // The next node after that comes from the newest chunk.
  QsoNode* more = NewNode(pool, WithCall(n));
  EXPECT_EQ(freed.count(more), 0u);
  EXPECT_EQ(pool.chunkCount, 3);

  // Freeing everything hands the chunks back (an ASan build sees the rest).
  for (QsoNode* q : reused) FreeNode(pool, q);
  // Nodes in freed are the same ones as in reused and have just been given back; freeing them here
  // again would return them twice.
  for (long i = 0; i < n; ++i)
    if (!freed.count(nodes[i])) FreeNode(pool, nodes[i]);
  // Only more is still out, and that single node keeps all three chunks allocated.
  EXPECT_EQ(pool.live, 1);
  EXPECT_EQ(pool.chunkCount, 3);
  FreeNode(pool, more);
  EXPECT_EQ(pool.live, 0);
  EXPECT_EQ(pool.chunkCount, 0);
  // The free list runs through nodes inside the chunks, so it has to be emptied when they are
  // released or the next NewNode would hand out freed memory.
  EXPECT_EQ(pool.freeList, nullptr);
  // And it starts again from nothing.
  QsoNode* again = NewNode(pool, WithCall(1));
  EXPECT_EQ(pool.chunkCount, 1);
  FreeNode(pool, again);
}

TEST(NodePoolTest, ListsShareThePoolAndNodesNeverMove) {
  LogList a, b;
  // A copy of the counters, because Nodes serves every list and may already have nodes in use; the
  // checks on live below are relative to it.
  const NodePool before = Nodes;
  std::vector<QsoNode*> first;
  for (long i = 0; i < 50; ++i) first.push_back(AppendNode(a, WithCall(i)));
  // Many more nodes after them, in both lists: the first ones stay where
  // they are with their contents.
  for (long i = 0; i < 3 * kNodesPerChunk; ++i) AppendNode(i % 2 ? a : b, WithCall(1000 + i));
  for (long i = 0; i < 50; ++i) {
    EXPECT_EQ(NodeAtPosition(a, i), first[i]);
    EXPECT_EQ(first[i]->callText, "JA" + std::to_string(i));
  }
  EXPECT_EQ(Nodes.live, before.live + a.count + b.count);
  // A node deleted from one list is reused by the other.
  QsoNode* gone = NodeAtPosition(a, 10);
  ASSERT_TRUE(DeleteNodeAfter(a, NodeAtPosition(a, 9)));
  // gone is used only as an address here: its node has been given back, and after this call it
  // belongs to b and holds JA7.
  EXPECT_EQ(AppendNode(b, WithCall(7)), gone);
  EXPECT_EQ(b.last->callText, "JA7");
  // Emptying one list leaves the other whole.
  ResetLogList(a);
  EXPECT_EQ(Nodes.live, before.live + b.count);
  long k = 0;
  // Walking the links counts the nodes independently of b.count, so a chain broken by resetting a
  // would show.
  for (QsoNode* q = b.head.next; q; q = q->next) ++k;
  EXPECT_EQ(k, b.count);
  EXPECT_EQ(b.last->callText, "JA7");
  ResetLogList(b);
  EXPECT_EQ(Nodes.live, before.live);
}

TEST(QsoNodeTexts, TheTextsFollowTheRecordTheyAreRead) {
  QsoNode n = MakeNode(WithCall(1));
  // The literal is exactly ten characters, so it fills call without a terminator or padding.
  std::memcpy(n.record.call, "JH1XYZ/QRP", kCallSize);  // changed in place
  EXPECT_EQ(n.callText.View(), "JH1XYZ/QRP");
  EXPECT_EQ(n.dupeKey.View(), "JH1XYZ");
  // A copy reads its own record, not the one it was copied from.
  QsoNode copy = n;
  // Changing the original after the copy tells the two apart: a copy still tied to n would now
  // read "W1AW".
  SetCall(n.record, "W1AW");
  EXPECT_EQ(copy.callText.View(), "JH1XYZ/QRP");
  EXPECT_EQ(n.callText.View(), "W1AW");
}

TEST(RecordTables, BandsBothFormsAndTheEntriesBehindIndex11) {
  const char* trimmed[16] = {"1.9", "3.5",  "7",    "14",   "21",  "28", "50", "144",
                             "430", "1200", "2400", "5600", "10G", "10", "18", "24"};
  // The loop runs to kBandTableSize, past the twelve selectable bands, because the entries at 12
  // to 15 must have names too.
  for (int i = 0; i < kBandTableSize; ++i) {
    EXPECT_EQ(BandName(i), trimmed[i]);
    std::string col = trimmed[i];
    col.resize(4, ' ');
    EXPECT_EQ(BandColumn(i), col);
  }
  for (int i : {-1, 16, 200, 255}) {
    EXPECT_EQ(BandName(i), "") << i;
    EXPECT_EQ(BandColumn(i), "    ") << i;
  }
}

TEST(RecordTables, ModesAndPowerWithSafeAccess) {
  const char* modes[] = {"SSB", "CW", "FM", "AM", "", ""};
  // 4 is the first code past the table and 255 the largest a mode byte can hold.
  const int modeCodes[] = {0, 1, 2, 3, 4, 255};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ModeName(modeCodes[i]), modes[i]) << modeCodes[i];
  const char* powers[] = {"1W",  "2W",   "5W",   "10W",  "20W", "25W",
                          "50W", "100W", "200W", "500W", "1kW", ""};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(PowerName(i), powers[i]) << i;
  const char* classes[] = {"P", "L", "M", "H", ""};
  // Class letters exist only for codes 0 to 3, so 4 gives "" although it is still a valid power
  // step with a name.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PowerClass(i), classes[i]) << i;
}

TEST(RecordTables, SearchStringHoldsEveryCodeAtPosition3kPlus4) {
  std::string built = "@@@;";
  for (int k = 0; k < kMultiplierCount; ++k) {
    ASSERT_EQ(MultiplierCode(k).size(), 2u);
    built += std::string(MultiplierCode(k)) + ";";
    std::string framed = std::string(";").append(MultiplierCode(k)).append(";");
    // find gives the first match, counted from 0. For k = 1, ";RM;" is found at index 6, so
    // position 7 = 3 * 1 + 4. A code listed twice would be found at its earlier place and fail for
    // the later index.
    EXPECT_EQ(kMultiplierSearch.find(framed) + 1, std::size_t(3 * k + 4)) << MultiplierCode(k);
  }
  EXPECT_EQ(kMultiplierSearch, built);
  EXPECT_EQ(MultiplierCode(0), "SY");
  EXPECT_EQ(MultiplierCode(kDomesticCount - 1), "ON");
  EXPECT_EQ(MultiplierCode(kDomesticCount), "AS");
  EXPECT_EQ(MultiplierCode(70), "OC");
  EXPECT_EQ(MultiplierCode(71), "");
}

TEST(RecordTables, MultiplierNamesAreShiftJis) {
  EXPECT_EQ(MultiplierName(0), "\x8f\x40\x92\x4a");                           // SY
  EXPECT_EQ(MultiplierName(22), "\x93\x8c\x8b\x9e");                          // TK
  EXPECT_EQ(MultiplierName(66), "\x96\x6b\x83\x41\x83\x81\x83\x8a\x83\x4a");  // NA, 10 bytes
  for (int i = 0; i < kMultiplierCount; ++i) {
    std::string_view n = MultiplierName(i);
    EXPECT_FALSE(n.empty()) << i;
    EXPECT_LE(n.size(), 10u) << i;
    // No trail byte of a double-byte Shift-JIS character is 0x3F, so a '?' found here cannot be
    // half of a valid character.
    EXPECT_EQ(n.find('?'), std::string_view::npos) << i;  // nothing lost in conversion
    EXPECT_EQ(SjisToUtf8(n), MultiplierNamesUtf8[i]) << i;
    // The table filled at start-up and the function that converts on first use must agree for each
    // index.
    EXPECT_EQ(MultiplierNames[i].View(), n) << i;
  }
  EXPECT_EQ(MultiplierName(71), "");
  EXPECT_EQ(MultiplierName(-1), "");
}

}  // namespace
