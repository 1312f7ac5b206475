// The event's wire form and its strict reading.
#include "share/event.h"

#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Shared by events and presence messages, so raising it makes the readers here refuse both kinds
// from senders still on the old number.
constexpr int kEventVersion = 1;

// Indexed by the value of ShareOp: ShareOpName writes the name at that index and DecodeEvent turns
// the index it finds back into the enum. The order must match the enum, so a new operation goes at
// the same place in both.
const char* const kOpNames[] = {"log", "edit", "insert", "delete", "band", "mode", "memo", "sync"};
constexpr int kOpCount = sizeof kOpNames / sizeof kOpNames[0];

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes at a time as one 24-bit number and cuts it into four 6-bit digits. The bytes
// 05 68 65 give the digits 1, 22, 33, 37, which is "BWhl". A 32-byte record becomes 44 characters
// ending in one '=', a 256-byte memo 344 ending in two.
std::string Base64(const uint8_t* p, std::size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n; i += 3) {
    uint32_t v = static_cast<uint32_t>(p[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(p[i + 1]) << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += i + 1 < n ? kB64[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kB64[v & 63] : '=';
  }
  return out;
}

int B64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Canonical base64 only (padding where due, nothing else).
bool Unbase64(std::string_view s, std::vector<uint8_t>& out) {
  out.clear();
  // An empty text passes here and gives no bytes; ReadRun then refuses it because the size is not
  // that of a record.
  if (s.size() % 4 != 0) return false;
  out.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[i + k];
      // Padding counts only in the last group and only as its third or fourth character. An '='
      // anywhere else falls to the branch below, where B64Value gives -1 for it.
      if (c == '=' && i + 4 == s.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if (pad > 0 || (v[k] = B64Value(c)) < 0) {
        // Once padding has begun, no digit may follow: "QQ=A" stops here at the 'A'.
        return false;
      }
    }
    uint32_t w = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                 (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    out.push_back(static_cast<uint8_t>(w >> 16));
    // One '=' leaves two bytes of the group, two leave one.
    if (pad < 2) out.push_back(static_cast<uint8_t>(w >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(w));
  }
  return true;
}

bool IsCallChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '?' || c == '.' ||
         c == '#' || c == '*';
}
bool IsExchangeChar(char c) {
  return (c >= 'A' && c <= 'Z') || c == '#';
}

// Characters of `ok` from the start, then spaces to the end.
template <typename Pred>
bool LeftAligned(const char* p, std::size_t n, Pred ok, bool mayBeEmpty) {
  // k stops at the first space. For "JH1XYZ" and spaces it stops at 6 and the rest is blank; for
  // "JH1X Z" it stops at 4 and the Z behind the gap fails the second loop.
  std::size_t k = 0;
  while (k < n && p[k] != ' ') {
    if (!ok(p[k])) return false;
    ++k;
  }
  if (k == 0 && !mayBeEmpty) return false;
  for (; k < n; ++k)
    if (p[k] != ' ') return false;
  return true;
}

// The first byte is the text's length and the text follows it. The length is at most 255, so the
// last byte read is still inside a 256-byte record. Bytes behind the text are not looked at, and
// those from 0x80 up pass.
bool IsMemoSound(const uint8_t* rec) {
  unsigned n = rec[0];
  for (unsigned k = 1; k <= n; ++k)
    if (rec[k] < 0x20 || rec[k] == 0x7F) return false;
  return true;
}

json RunJson(const FileRun& run, std::size_t size) {
  // Made an array explicitly, since a default json value is null and ReadRun insists on an array
  // even for a run without records, such as a plain cut of the file.
  json recs = json::array();
  for (std::size_t off = 0; off + size <= run.bytes.size(); off += size)
    recs.push_back(Base64(run.bytes.data() + off, size));
  return json{{"len", run.length}, {"at", run.at}, {"recs", std::move(recs)}};
}

bool Fail(std::string& why, const char* text) {
  why = text;
  return false;
}

// The parser keeps a whole number without a minus sign as unsigned. So -3, 3.0 and a number too
// large for 64 bits all fail here, before get<uint64_t> could convert them.
bool IsCount(const json& j) {
  return j.is_number_unsigned();
}

bool ReadRun(const json& j, std::size_t size, std::size_t maxRecords, bool bin, FileRun& run,
             std::string& why) {
  if (!j.is_object() || j.size() != 3 || !j.contains("len") || !j.contains("at") ||
      !j.contains("recs"))
    return Fail(why, "malformed file change");
  // j is const, and reading a missing key of a const object is undefined, so the contains checks
  // above must come first. With the size of exactly 3 they also rule out extra fields.
  const json& len = j["len"];
  const json& at = j["at"];
  const json& recs = j["recs"];
  if (!IsCount(len) || !IsCount(at) || !recs.is_array()) return Fail(why, "malformed file change");
  if (recs.size() > maxRecords) return Fail(why, "too many records");
  run.present = true;
  run.length = len.get<uint64_t>();
  run.at = at.get<uint64_t>();
  // Far beyond any log: a position claiming more is not believed.
  constexpr uint64_t kMaxFileRecords = 1ull << 26;
  if (run.length > kMaxFileRecords || run.at > kMaxFileRecords)
    return Fail(why, "record index out of range");
  run.bytes.clear();
  run.bytes.reserve(recs.size() * size);
  std::vector<uint8_t> one;
  for (const json& r : recs) {
    // The size is checked before the content, because the record checks below take a bare pointer
    // and read a whole record from it.
    if (!r.is_string() || !Unbase64(r.get_ref<const std::string&>(), one) || one.size() != size)
      return Fail(why, "malformed record");
    if (bin ? !IsSharedRecordSound(one.data()) : !IsMemoSound(one.data()))
      return Fail(why, bin ? "record out of range" : "memo with control bytes");
    run.bytes.insert(run.bytes.end(), one.begin(), one.end());
  }
  return true;
}

}  // namespace

bool IsPositionName(std::string_view s) {
  if (s.empty() || s.size() > kMaxPositionName) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool IsShareName(std::string_view s) {
  if (s.empty() || s.size() > kMaxShareName) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

// The names are pasted in unchecked. IsShareName and IsPositionName allow no '.', which separates
// the parts of a NATS subject, and no wildcard, so names that pass them cannot change the
// subject's structure.
std::string StreamNameOf(std::string_view shareName) {
  return "TAVO_" + std::string(shareName);
}
std::string SubjectPrefixOf(std::string_view shareName) {
  return "tavo." + std::string(shareName) + ".";
}
std::string SubjectOf(std::string_view shareName, std::string_view position) {
  return SubjectPrefixOf(shareName) + std::string(position);
}

// The "?" for a value outside the table is not an operation name, so DecodeEvent refuses an event
// that carries it.
const char* ShareOpName(ShareOp op) {
  int k = static_cast<int>(op);
  return k >= 0 && k < kOpCount ? kOpNames[k] : "?";
}

// The dash keeps the ids apart: without it RUN1 with 13 and RUN11 with 3 would both be "RUN113".
std::string MessageIdOf(std::string_view position, uint64_t seq) {
  return std::string(position) + "-" + std::to_string(seq);
}

bool IsSharedMemoSound(const uint8_t rec[kMemoRecordSize]) {
  return IsMemoSound(rec);
}

bool IsSharedRecordSound(const uint8_t rec[kQsoRecordSize]) {
  QsoRecord r = DecodeRecord(rec);
  if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > 31) return false;
  // A time typed on the entry line may be any number up to 2400.
  if (r.time < 0 || r.time > 2400) return false;
  // A call is required, while the received exchange may be blank.
  if (!LeftAligned(r.call, kCallSize, IsCallChar, false)) return false;
  if (!LeftAligned(r.rcvd, kRcvdSize, IsExchangeChar, true)) return false;
  // The report is split into its two decimal digits: 59 gives 5 and 9 and passes, 60 fails on the
  // first digit and 50 on the second.
  int readability = r.rst / 10, strength = r.rst % 10;
  if (readability < 1 || readability > 5 || strength < 1) return false;
  if (r.band >= kBandCount || r.mode >= kModeCount || r.power >= kPowerCount) return false;
  if (r.newMulti > 1 || r.points > 5 || r.cq > 1) return false;
  return true;
}

// Checks nothing itself; the limits are applied by DecodeEvent. A full load fits them: 2048
// records of 47 characters with quotes and comma, plus 96 memos of 347, is about 130,000 of the
// 262,144 bytes allowed.
std::string EncodeEvent(const ShareEvent& e) {
  json j{{"v", kEventVersion},
         {"pos", e.position},
         {"seq", e.seq},
         {"op", ShareOpName(e.op)},
         {"ms", e.millis}};
  if (e.bin.present) j["bin"] = RunJson(e.bin, kQsoRecordSize);
  if (e.mem.present) j["mem"] = RunJson(e.mem, kMemoRecordSize);
  return j.dump();
}

bool DecodeEvent(std::string_view data, std::string_view subject, std::string_view shareName,
                 ShareEvent& e, std::string& why) {
  // The fields are filled as the checks go on, so after a false return e may be partly set and is
  // not to be used.
  e = ShareEvent();
  if (data.size() > kMaxEventBytes) return Fail(why, "oversized event");
  // With the last argument false a syntax error gives a discarded value instead of an exception.
  json j = json::parse(data.begin(), data.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Fail(why, "malformed event");
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    if (k != "v" && k != "pos" && k != "seq" && k != "op" && k != "ms" && k != "bin" && k != "mem")
      return Fail(why, "unknown field");
  }
  if (!j.contains("v") || !j["v"].is_number_integer() || j["v"].get<int64_t>() != kEventVersion)
    return Fail(why, "unknown event version");
  if (!j.contains("pos") || !j["pos"].is_string() || !j.contains("seq") || !IsCount(j["seq"]) ||
      !j.contains("op") || !j["op"].is_string() || !j.contains("ms") ||
      !j["ms"].is_number_integer())
    return Fail(why, "malformed event");
  e.position = j["pos"].get<std::string>();
  if (!IsPositionName(e.position)) return Fail(why, "bad position name");
  // The position is written inside the event as well as in the subject, and the two must agree, so
  // an event saying RUN1 is refused on the subject of MULT2.
  if (!subject.empty() && subject != SubjectOf(shareName, e.position))
    return Fail(why, "event on another position's subject");
  e.seq = j["seq"].get<uint64_t>();
  if (e.seq == 0) return Fail(why, "sequence number 0");
  const std::string& op = j["op"].get_ref<const std::string&>();
  int k = 0;
  while (k < kOpCount && op != kOpNames[k]) ++k;
  if (k == kOpCount) return Fail(why, "unknown operation");
  e.op = static_cast<ShareOp>(k);
  e.millis = j["ms"].get<int64_t>();
  if (j.contains("bin") &&
      !ReadRun(j["bin"], kQsoRecordSize, kMaxRecordsPerEvent, true, e.bin, why))
    return false;
  if (j.contains("mem") &&
      !ReadRun(j["mem"], kMemoRecordSize, kMaxMemosPerEvent, false, e.mem, why))
    return false;
  return true;
}

// Starts with "tavo-here." and not "tavo.", so no presence subject falls under SubjectPrefixOf.
std::string PresencePrefixOf(std::string_view shareName) {
  return "tavo-here." + std::string(shareName) + ".";
}
std::string PresenceSubjectOf(std::string_view shareName, std::string_view position) {
  return PresencePrefixOf(shareName) + std::string(position);
}

std::string EncodePresence(const Presence& p) {
  json j = {{"v", kEventVersion}, {"pos", p.position}, {"band", p.band}, {"mode", p.mode}};
  // Written only when true; the reader takes a missing "gone" as false.
  if (p.gone) j["gone"] = true;
  return j.dump();
}

bool DecodePresence(std::string_view data, std::string_view subject, std::string_view shareName,
                    Presence& p, std::string& why) {
  p = Presence();
  if (data.size() > kMaxPresenceBytes) return Fail(why, "oversized presence");
  json j = json::parse(data.begin(), data.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Fail(why, "malformed presence");
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    if (k != "v" && k != "pos" && k != "band" && k != "mode" && k != "gone")
      return Fail(why, "unknown field");
  }
  if (!j.contains("v") || !j["v"].is_number_integer() || j["v"].get<int64_t>() != kEventVersion)
    return Fail(why, "unknown presence version");
  if (!j.contains("pos") || !j["pos"].is_string() || !j.contains("band") ||
      !j["band"].is_number_integer() || !j.contains("mode") || !j["mode"].is_number_integer() ||
      (j.contains("gone") && !j["gone"].is_boolean()))
    return Fail(why, "malformed presence");
  p.position = j["pos"].get<std::string>();
  if (!IsPositionName(p.position)) return Fail(why, "bad position name");
  // Unlike in DecodeEvent, an empty subject gets no exception here.
  if (subject != PresenceSubjectOf(shareName, p.position))
    return Fail(why, "presence on another position's subject");
  // Read as 64 bits and compared before narrowing: 4294967299 cut to 32 bits would pass as band 3.
  int64_t band = j["band"].get<int64_t>(), mode = j["mode"].get<int64_t>();
  if (band < 0 || band >= kBandCount) return Fail(why, "band out of range");
  if (mode < 0 || mode >= kModeCount) return Fail(why, "mode out of range");
  p.band = static_cast<int>(band);
  p.mode = static_cast<int>(mode);
  p.gone = j.contains("gone") && j["gone"].get<bool>();
  return true;
}
