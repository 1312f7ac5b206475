// Byte strings and the small text and number conversions every subsystem
// uses. Owns ShortString (length byte + up to N bytes, cut when too long) and
// the conversions; uses nothing else of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A length-prefixed byte string of capacity N (1..255). Texts are bytes
// (Shift-JIS), never decoded. A value longer than N is cut when stored.
template <std::size_t N>
struct ShortStr {
  static_assert(N >= 1 && N <= 255, "ShortString capacity is 1..255");
  uint8_t len = 0;    // number of bytes used
  char data[N] = {};  // the bytes; data[len..] are of no meaning

  ShortStr() = default;
  ShortStr(std::string_view v) { Assign(v); }  // NOLINT: implicit on purpose
  ShortStr(const char* s) { Assign(std::string_view(s)); }
  template <std::size_t M>
  ShortStr(const ShortStr<M>& o) {
    Assign(o.View());
  }

  void Assign(std::string_view v) {
    len = static_cast<uint8_t>(v.size() > N ? N : v.size());
    if (len) std::memmove(data, v.data(), len);
  }
  std::string_view View() const { return std::string_view(data, len); }
  operator std::string_view() const { return View(); }
  std::string Str() const { return std::string(data, len); }
  std::size_t Length() const { return len; }
  bool Empty() const { return len == 0; }
  static constexpr std::size_t Capacity() { return N; }
  // 1-based byte access, as the algorithms count positions.
  char& At(std::size_t pos) { return data[pos - 1]; }
  char At(std::size_t pos) const { return data[pos - 1]; }
  // Inserts c before 1-based index pos (pos may be Length()+1). A full string
  // drops its last byte to make room.
  void Insert(std::size_t pos, char c) {
    if (pos < 1 || pos > std::size_t(len) + 1) return;
    std::size_t n = len < N ? len + 1 : N;
    for (std::size_t i = n; i > pos; --i) data[i - 1] = data[i - 2];
    if (pos <= N) data[pos - 1] = c;
    len = static_cast<uint8_t>(n);
  }
  // Deletes count bytes from 1-based index pos; out-of-range parts are ignored.
  void Delete(std::size_t pos, std::size_t count = 1) {
    if (pos < 1 || pos > len || count == 0) return;
    if (count > std::size_t(len) - pos + 1) count = len - pos + 1;
    std::memmove(data + pos - 1, data + pos - 1 + count, len - (pos - 1) - count);
    len = static_cast<uint8_t>(len - count);
  }
  void Append(std::string_view v) {
    std::string s = Str();
    s.append(v);
    Assign(s);
  }
  bool operator==(std::string_view v) const { return View() == v; }
};

using ShortString = ShortStr<255>;

// Decimal text of n, a leading minus for negative values.
ShortString IntToText(int16_t n);
// Decimal text of b.
ShortString ByteToText(uint8_t b);
// Integer part (first 3 characters kept), '.', one digit of the fraction.
ShortString RealToText(double r);
// "On" or "Off".
ShortString OnOffText(bool b);
// Signed 16-bit value of s after leading blanks; anything else gives 0.
int16_t TextToInt(std::string_view s);
// Replaces every occurrence of the byte `from` in s by `to` (from != to).
void ReplaceAll(char from, std::string_view to, ShortString& s);
// a..z to A..Z, every other byte unchanged.
ShortString UpperText(std::string_view s);
// n copies of ch.
ShortString RepeatChar(char ch, uint8_t n);
// head: the bytes before the first blank or tab; tail: the rest after that
// run of blanks and tabs.
void SplitFirstWord(std::string_view s, ShortString& head, ShortString& tail);
