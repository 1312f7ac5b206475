// Number and text conversions over ShortString.
#include "base/text.h"

#include <cmath>
#include <cstdio>

// Turns small numbers into ShortString text and back, and edits such text byte by byte. Each
// function works on its arguments alone, with no shared state and no required order of calls.
// Results pass through ShortString, which cuts at 255 bytes, and unreadable or out-of-range
// numbers become 0 rather than an error.
ShortString IntToText(int16_t n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%d", static_cast<int>(n));
  return ShortString(buf);
}

ShortString ByteToText(uint8_t b) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(b));
  return ShortString(buf);
}

ShortString RealToText(double r) {
  if (!std::isfinite(r)) r = 0;
  double ip = std::trunc(r);
  double frac = std::fabs(r - ip);
  // Guard the one digit against binary fractions just below a tenth step.
  int digit = static_cast<int>(std::floor(frac * 10.0 + 1e-9));
  // A fraction such as 0.9999999999 reaches 10 through the guard; held at 9 it stays one
  // character.
  if (digit > 9) digit = 9;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", ip);
  std::string head = buf;
  if (r < 0 && ip == 0) head = "-0";
  // The minus sign counts as one of the three: -123.4 becomes "-12.4", as 1234.5 becomes "123.5".
  if (head.size() > 3) head.resize(3);
  head += '.';
  head += static_cast<char>('0' + digit);
  return ShortString(head);
}

ShortString OnOffText(bool b) {
  return ShortString(b ? "On" : "Off");
}

int16_t TextToInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return 0;
  bool neg = false;
  if (s[i] == '-' || s[i] == '+') {
    neg = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return 0;
  long v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    // Tested at every digit, so v cannot overflow however long s is. 32768 itself must pass here
    // because "-32768" is valid; without the minus the range test after the loop turns it down.
    if (v > 32768) return 0;  // out of range is not a 16-bit number
  }
  if (neg) v = -v;
  if (v > 32767 || v < -32768) return 0;
  return static_cast<int16_t>(v);
}

void ReplaceAll(char from, std::string_view to, ShortString& s) {
  if (to.size() == 1 && to[0] == from) return;
  if (to.find(from) != std::string_view::npos) return;  // would never end
  std::string out;
  for (char c : s.View()) {
    if (c == from)
      out.append(to);
    else
      out += c;
  }
  s.Assign(out);
}

ShortString UpperText(std::string_view s) {
  ShortString r(s);
  for (std::size_t i = 0; i < r.len; ++i)
    if (r.data[i] >= 'a' && r.data[i] <= 'z') r.data[i] = static_cast<char>(r.data[i] - 32);
  return r;
}

ShortString RepeatChar(char ch, uint8_t n) {
  return ShortString(std::string(n, ch));
}

void SplitFirstWord(std::string_view s, ShortString& head, ShortString& tail) {
  std::size_t i = 0;
  while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
  // s may be a view of tail: head is written first, and Assign moves overlapping bytes correctly.
  head.Assign(s.substr(0, i));
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  tail.Assign(s.substr(i));
}
