// The station's one log from the replicas.
#include "share/station.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/version.h"
#include "log/rules.h"
#include "platform/files.h"
#include "record/freqfile.h"
#include "share/replica.h"
#include "share/share.h"

namespace {

// The radio's frequencies this position kept beside its own log (the other
// positions' do not travel with their events): the own position is the one
// whose replica is the own log file, and entry k of the side file belongs
// to its record k when it holds the same contact.
struct OwnFrequencies {
  std::string position;
  std::string entries;
  // Gives 0 for a contact of another position, a negative index or an index past the end of the
  // side file. The sign test comes before the cast, since a negative index would turn into a huge
  // offset. Index 2 reads the third entry, from byte 2 * kFreqEntrySize, and FreqEntryFor gets the
  // record as well, so an entry of another contact gives none.
  uint64_t For(const StationContact& c) const {
    if (position.empty() || c.position != position || c.index < 0) return 0;
    const std::size_t at = std::size_t(c.index) * kFreqEntrySize;
    if (at + kFreqEntrySize > entries.size()) return 0;
    return FreqEntryFor(reinterpret_cast<const uint8_t*>(entries.data() + at), c.record);
  }
};

// Finds the own position by content: the own log is compared byte for byte with the replicas'
// images, so a log one contact longer than its replica matches none. A missing log, side file or
// store is no error here: position stays empty and For then answers 0.
OwnFrequencies OwnFrequenciesOf(const std::string& logName, const std::string& dir) {
  OwnFrequencies f;
  const std::string binName = ResolveDosName(logName + ".BIN");
  std::string own;
  if (!ReadWholeFile(binName, own) || own.empty()) return f;
  std::string logFile = binName;
  // A log reached through a symbolic link has its side file named after the real file. When
  // realpath fails the plain name stays; its result is malloc'ed, hence the free.
  if (char* real = ::realpath(binName.c_str(), nullptr)) {
    logFile = real;
    std::free(real);
  }
  if (!ReadWholeFile(ResolveDosName(FreqFileNameOf(logFile)), f.entries)) return f;
  ReplicaStore store;
  std::string err;
  if (!OpenReplicaStore(store, dir, err)) return f;
  for (const auto& [name, image] : store.positions)
    if (image.bin.size() == own.size() &&
        std::memcmp(image.bin.data(), own.data(), own.size()) == 0)
      f.position = name;
  return f;
}

}  // namespace

bool WriteStationLog(const std::string& logName, std::string& why, long& contacts) {
  std::string dir = logName + ".share";
  std::string probe;
  if (!ReadWholeFile(dir + "/state", probe) && !ReadWholeFile(dir + "/journal", probe)) {
    why = dir + " holds no shared log";
    return false;
  }
  std::vector<StationContact> all = StationContacts(dir);
  const OwnFrequencies own = OwnFrequenciesOf(logName, dir);
  std::string bin, mem, pos, frq;
  bool anyFrequency = false;
  // Score is global, so it is cleared before the first contact is scored.
  std::memset(&Score, 0, sizeof Score);
  long memos = 0;
  for (StationContact& c : all) {
    QsoRecord r = c.record;
    if (c.dupe) {
      r.newMulti = 0;
      r.points = 0;
    } else {
      MarkMultiplier(r);
      ScoreContact(r);
    }
    // The memo number a record brings along does not fit the new .mem file, so memos are numbered
    // from 1 in output order; 0 stands for no memo.
    r.memoNo = 0;
    if (!c.memo.empty()) {
      uint8_t m[kMemoRecordSize] = {};
      // One byte of the memo record goes to the length, so a longer memo is cut to kMemoRecordSize
      // - 1 bytes; behind a shorter one the record stays zero.
      std::size_t n = std::min<std::size_t>(c.memo.size(), kMemoRecordSize - 1);
      m[0] = static_cast<uint8_t>(n);
      std::memcpy(m + 1, c.memo.data(), n);
      mem.append(reinterpret_cast<const char*>(m), kMemoRecordSize);
      r.memoNo = static_cast<uint16_t>(++memos);
    }
    uint8_t out[kQsoRecordSize];
    EncodeRecord(r, out);
    bin.append(reinterpret_cast<const char*>(out), kQsoRecordSize);
    pos += c.position + "\n";
    const uint64_t hz = own.For(c);
    anyFrequency = anyFrequency || hz != 0;
    uint8_t entry[kFreqEntrySize];
    // A contact without a known frequency gets an entry too, with 0, since entry k must stay
    // beside record k.
    EncodeFreqEntry(r, hz, entry);
    frq.append(reinterpret_cast<const char*>(entry), kFreqEntrySize);
  }
  std::string base = logName + "_station";
  if (!WriteFileAtomic(base + ".bin", bin, why) || !WriteFileAtomic(base + ".mem", mem, why) ||
      !WriteFileAtomic(base + ".pos", pos, why))
    return false;
  // The frequencies beside the station log, as tavo keeps them beside a
  // log; none known, no file (an old one would only hold other contacts).
  if (anyFrequency) {
    if (!WriteFileAtomic(base + ".frq", frq, why)) return false;
  } else if (::unlink((base + ".frq").c_str()) != 0 && errno != ENOENT) {
    why = base + ".frq: " + std::strerror(errno);
    return false;
  }
  contacts = static_cast<long>(all.size());
  return true;
}

int StationMain(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s\n", VersionLine("tavo-station").c_str());
    return 0;
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf(
        "usage: tavo-station LOGNAME\n"
        "writes the station's one log from LOGNAME.share (the replicas of a\n"
        "position that shares its log): LOGNAME_station.bin, .mem and .pos\n"
        "(each contact's position), and .frq with the radio's frequencies of\n"
        "this position's own contacts when LOGNAME.frq holds them\n");
    return 0;
  }
  // A leading '-' is refused, so a mistyped option is not taken for a log name.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    std::fprintf(stderr, "usage: tavo-station LOGNAME\n");
    return 1;
  }
  std::string why;
  long n = 0;
  if (!WriteStationLog(args[0], why, n)) {
    std::fprintf(stderr, "tavo-station: %s\n", why.c_str());
    return 1;
  }
  std::printf("%s_station.bin: %ld contacts\n", args[0].c_str(), n);
  return 0;
}
