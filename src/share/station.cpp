// The station's one log from the replicas.
#include "share/station.h"

#include <cstdio>
#include <cstring>

#include "base/version.h"
#include "log/rules.h"
#include "share/replica.h"
#include "share/share.h"

bool WriteStationLog(const std::string& logName, std::string& why, long& contacts) {
  std::string dir = logName + ".share";
  std::string probe;
  if (!ReadWholeFile(dir + "/state", probe) && !ReadWholeFile(dir + "/journal", probe)) {
    why = dir + " holds no shared log";
    return false;
  }
  std::vector<StationContact> all = StationContacts(dir);
  std::string bin, mem, pos;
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
    r.memoNo = 0;
    if (!c.memo.empty()) {
      uint8_t m[kMemoRecordSize] = {};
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
  }
  std::string base = logName + "-station";
  if (!WriteFileAtomic(base + ".bin", bin, why) || !WriteFileAtomic(base + ".mem", mem, why) ||
      !WriteFileAtomic(base + ".pos", pos, why))
    return false;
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
        "position that shares its log): LOGNAME-station.bin, .mem and .pos\n");
    return 0;
  }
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
  std::printf("%s-station.bin: %ld contacts\n", args[0].c_str(), n);
  return 0;
}
