// Fuzz target of the export texts: any 32 bytes as a record, the rest as its
// memo text. A record is either left out (DamageOf) or gives one Cabrillo
// line of printable ASCII in the template's columns and one ADIF record
// whose every field length is the byte count of its value; a memo's NOTES
// are UTF-8 without control characters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "export/lines.h"
#include "platform/sjis.h"

namespace {

void Check(bool ok, const char* what, const std::string& text) {
  if (ok) return;
  std::fprintf(stderr, "export: %s: %s\n", what, text.c_str());
  std::abort();
}

bool Printable(std::string_view s) {
  for (char c : s)
    if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) return false;
  return true;
}

bool CleanUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    uint32_t cp;
    int len = DecodeUtf8(s, i, cp);
    if (len == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return false;
    i += std::size_t(len);
  }
  return true;
}

// Walks "<NAME:n>value " fields up to <EOR> and CR LF.
void CheckAdif(const std::string& rec) {
  std::size_t at = 0;
  for (;;) {
    Check(at < rec.size() && rec[at] == '<', "field start", rec);
    if (rec.compare(at, 7, "<EOR>\r\n") == 0) {
      Check(at + 7 == rec.size(), "text after <EOR>", rec);
      return;
    }
    std::size_t colon = rec.find(':', at), close = rec.find('>', at);
    Check(colon != std::string::npos && close != std::string::npos && colon < close, "tag", rec);
    const std::string name = rec.substr(at + 1, colon - at - 1);
    const unsigned long n =
        std::strtoul(rec.substr(colon + 1, close - colon - 1).c_str(), nullptr, 10);
    Check(close + 1 + n < rec.size() && rec[close + 1 + n] == ' ', "length", rec);
    const std::string value = rec.substr(close + 1, n);
    Check(n > 0, "empty field", rec);
    Check(name == "NOTES" ? CleanUtf8(value) : Printable(value), "value", rec);
    at = close + 2 + n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < kQsoRecordSize) return 0;
  const QsoRecord r = DecodeRecord(data);
  const std::string_view rest(reinterpret_cast<const char*>(data) + kQsoRecordSize,
                              size - kQsoRecordSize);
  const MemoRecord memo(rest.substr(0, 255));
  const std::string notes = MemoNotes(memo.View());
  Check(CleanUtf8(notes), "notes", notes);

  for (int year : {2023, 2024}) {
    if (DamageOf(r, year) != Damage::None) continue;
    CivilTime local{year, r.month, r.day, 0, 0};
    ClockOf(r.time, local.hour, local.minute);
    const CivilTime t = ExportedTime(Zone{ZoneRule::Offset, 9 * 60}, local);
    const Station st{"JA1ZZZ", "KN"};
    std::string cab;
    AppendCabrilloQso(cab, r, t, st);
    Check(cab.size() > 2 && cab.find("\r\n") == cab.size() - 2, "one line", cab);
    const std::string line = cab.substr(0, cab.size() - 2);
    Check(Printable(line), "printable", line);
    for (std::size_t sep : {4, 10, 13, 24, 29, 43, 47, 54, 68, 72})
      Check(sep < line.size() && line[sep] == ' ', "columns", line);
    std::string adi;
    AppendAdifRecord(adi, r, t, st, &memo);
    CheckAdif(adi);
  }
  return 0;
}
