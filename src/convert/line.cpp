// The converter's texts over bytes: command line, log name, sent code, and the
// fixed-column line of one record. A record from a damaged or foreign file
// (band, mode, points out of range, control bytes in a call, an exchange or
// a memo) still gives one line of printable bytes and never indexes beyond a
// table.
#include "convert/line.h"

#include <cstdio>

#include "platform/sjis.h"

ShortString ScanLogName(int argc, const char* const* argv) {
  ShortString name;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i] ? argv[i] : "";
    if (a.find('-') == std::string_view::npos) name.Assign(a);
  }
  return name;
}

void StripExtension(ShortString& name) {
  std::string_view v = name.View();
  std::size_t slash = v.find_last_of("/\\");
  std::size_t from = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = v.find('.', from);
  if (dot == std::string_view::npos) return;
  name.Delete(dot + 1, 4);
}

ShortStr<10> SentCodeOf(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && n < 10) {
    std::size_t step = IsSjisLead(static_cast<uint8_t>(line[n])) ? 2 : 1;
    if (n + step > 10) break;
    n += step;
  }
  if (n > line.size()) n = line.size();
  return ShortStr<10>(line.substr(0, n));
}

long MemoIndexFor(const QsoRecord& r, long memoCount) {
  if (r.memoNo == 0 || r.memoNo > memoCount) return -1;
  return long(r.memoNo) - 1;
}

namespace {

void AppendRight(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}

void AppendLeft(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  if (text.size() < width) out.append(width - text.size(), ' ');
}

// Bytes of a record as they are, a control byte (C0, DEL) as '?'. Shift-JIS
// never has one, as a lead or a trail byte. A lead byte without its trail
// byte (cut at the end of a field, or before a blank) is '?' too: written
// raw it would take the byte after it into a character of its own.
void AppendPrintable(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (IsSjisLead(b)) {
      if (i + 1 < bytes.size() && IsSjisTrail(static_cast<uint8_t>(bytes[i + 1]))) {
        out.append(bytes.substr(i, 2));
        ++i;
      } else {
        out += '?';
      }
      continue;
    }
    out += (b < 0x20 || b == 0x7F) ? '?' : bytes[i];
  }
}

std::string_view Decimal(char (&buf)[8], int v) {
  int n = std::snprintf(buf, sizeof buf, "%d", v);
  return std::string_view(buf, n > 0 ? std::size_t(n) : 0);
}

}  // namespace

void AppendRecordLine(std::string& out, const QsoRecord& r, std::string_view sentCode,
                      const MemoRecord* memo) {
  char buf[8];
  const bool cw = r.mode == 1;
  AppendRight(out, Decimal(buf, r.month), 3);
  AppendRight(out, Decimal(buf, r.day), 4);
  out += ' ';
  const int t = r.time;
  if (t < 10)
    out += "000";
  else if (t < 100)
    out += "00";
  else if (t < 1000)
    out += "0";
  out.append(Decimal(buf, t));
  out += ' ';
  AppendPrintable(out, std::string_view(r.call, kCallSize));
  out += ' ';
  out += cw ? "599" : " 59";
  const std::size_t codeAt = out.size();
  AppendPrintable(out, sentCode);
  if (out.size() - codeAt < 9) out.append(9 - (out.size() - codeAt), ' ');
  out += ' ';
  const int rst = ReportOf(r.rst);
  if (!cw) out += ' ';
  out.append(Decimal(buf, rst));
  if (cw) out += '9';
  AppendPrintable(out, std::string_view(r.rcvd, kRcvdSize));
  out += ' ';
  if (r.newMulti != 0) {
    std::size_t n = 1;
    while (n < kRcvdSize && r.rcvd[n] != ' ') ++n;
    if (n < 6) out.append(6 - n, ' ');
    AppendPrintable(out, std::string_view(r.rcvd, n));
  } else {
    out.append(6, ' ');
  }
  out += "  ";
  // Bands behind index 11 take the text the table carries there; beyond the
  // table BandName gives "" and so four spaces.
  AppendRight(out, BandName(r.band), 4);
  out += "  ";
  AppendLeft(out, ModeName(r.mode), 3);
  out += ' ';
  const uint8_t p = static_cast<uint8_t>(r.points + 48);
  AppendPrintable(out, std::string_view(reinterpret_cast<const char*>(&p), 1));
  out += "  ";
  if (r.cq != 0) out += " #CQ";
  if (memo) {
    out += ' ';
    AppendPrintable(out, memo->View());
  }
  out += "\r\n";
}
