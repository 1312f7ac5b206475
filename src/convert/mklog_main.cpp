// tavo-mklog: writes a log file and a memo file through the log core's own
// record encoders, from a plain description on standard input. The converter's
// end-to-end tests make their logs with it, so that the files are those the
// logger writes and not a copy of the layout.
//
//   tavo-mklog NAME.BIN NAME.MEM < description
//
// One line per record, in file order:
//   Q month day time call rst rcvd band mode power newMulti points memoNo cq
// ("-" for an empty call or rcvd), and one line per memo record, in order:
//   M text            (UTF-8, stored as Shift-JIS)
// Lines starting with '#' and empty lines are skipped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/sjis.h"
#include "record/record.h"

namespace {

bool Put(std::FILE* f, const uint8_t* bytes, std::size_t n) {
  return std::fwrite(bytes, 1, n, f) == n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tavo-mklog NAME.BIN NAME.MEM < description\n");
    return 2;
  }
  std::FILE* bin = std::fopen(argv[1], "wb");
  std::FILE* mem = std::fopen(argv[2], "wb");
  if (!bin || !mem) {
    std::perror("tavo-mklog");
    return 1;
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(std::cin, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("M", 0) == 0) {
      MemoRecord m(Utf8ToSjis(line.size() > 2 ? std::string_view(line).substr(2) : ""));
      uint8_t out[kMemoRecordSize];
      EncodeMemo(m, out);
      if (!Put(mem, out, sizeof out)) return 1;
      continue;
    }
    std::istringstream in(line);
    std::string tag, call, rcvd;
    long v[11];
    in >> tag >> v[0] >> v[1] >> v[2] >> call >> v[3] >> rcvd;
    for (int i = 4; i < 11; ++i) in >> v[i];
    if (tag != "Q" || !in) {
      std::fprintf(stderr, "tavo-mklog: line %d is not a record\n", lineNo);
      return 2;
    }
    QsoRecord r = BlankRecord();
    r.month = static_cast<uint8_t>(v[0]);
    r.day = static_cast<uint8_t>(v[1]);
    r.time = static_cast<int16_t>(v[2]);
    SetCall(r, call == "-" ? "" : call);
    r.rst = static_cast<uint8_t>(v[3]);
    SetRcvd(r, rcvd == "-" ? "" : rcvd);
    r.band = static_cast<uint8_t>(v[4]);
    r.mode = static_cast<uint8_t>(v[5]);
    r.power = static_cast<uint8_t>(v[6]);
    r.newMulti = static_cast<uint8_t>(v[7]);
    r.points = static_cast<uint8_t>(v[8]);
    r.memoNo = static_cast<uint16_t>(v[9]);
    r.cq = static_cast<uint8_t>(v[10]);
    uint8_t out[kQsoRecordSize];
    EncodeRecord(r, out);
    if (!Put(bin, out, sizeof out)) return 1;
  }
  bool ok = std::fclose(bin) == 0;
  ok = std::fclose(mem) == 0 && ok;
  return ok ? 0 : 1;
}
