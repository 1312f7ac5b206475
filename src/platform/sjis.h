// Shift-JIS (code page 932) bytes and their Unicode characters. The table is
// built once from the C library's CP932 converter (iconv); both directions are served.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True for a byte that starts a double-byte character (81h-9Fh, E0h-FCh).
inline bool IsSjisLead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// True for a byte that can follow a lead byte (40h-7Eh, 80h-FCh).
inline bool IsSjisTrail(uint8_t b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// The character of a double-byte pair, or 0 when the pair has none.
uint32_t SjisPairToUnicode(uint8_t lead, uint8_t trail);
// The Shift-JIS bytes of a Unicode character: 1 or 2 bytes written to out,
// 0 when it has none.
int UnicodeToSjis(uint32_t cp, uint8_t out[2]);

// Converts Shift-JIS text to UTF-8 for a terminal or a UTF-8 file. ASCII
// passes through, half-width katakana become U+FF61..U+FF9F, a broken pair
// becomes U+FFFD. Control bytes pass through unchanged.
std::string SjisToUtf8(std::string_view sjis);
// Converts UTF-8 text to Shift-JIS; a character without a code becomes '?'.
std::string Utf8ToSjis(std::string_view utf8);

// Appends the UTF-8 form of cp to out.
void AppendUtf8(std::string& out, uint32_t cp);
// Decodes one UTF-8 character from s at i: returns its length (1..4) and sets
// cp, or 0 when s[i..] is a cut-off sequence; an invalid byte gives length 1
// and cp U+FFFD.
int DecodeUtf8(std::string_view s, std::size_t i, uint32_t& cp);

// True when a terminal shows cp in two cells (East Asian Wide/Fullwidth).
bool IsWideChar(uint32_t cp);
