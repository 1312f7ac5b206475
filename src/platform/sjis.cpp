// Shift-JIS <-> Unicode tables, built on first use from the C library's CP932
// converter (iconv), so that every text of the program keeps its bytes.
#include "platform/sjis.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace {

// A character of the reverse table: its code point and its two bytes.
struct SjisCode {
  uint32_t cp;
  uint16_t bytes;
};

// Every CP932 character lies in the Basic Multilingual Plane, so the pair
// table holds 16-bit code points; the reverse table is one sorted array
// (about 9,200 characters, 80 KB) rather than a hash map of heap nodes.
struct SjisTables {
  // Pair table indexed by (lead - 0x80) * 256 + trail for leads 0x81..0xFC.
  std::array<uint16_t, 0x7D * 256> pair{};
  std::vector<SjisCode> reverse;  // by code point, then by bytes
  bool ok = false;
};

uint32_t DecodeOne(const char* p, size_t n) {
  uint32_t cp = 0;
  std::string_view s(p, n);
  if (DecodeUtf8(s, 0, cp) == 0) return 0;
  return cp;
}

SjisTables& Tables() {
  static SjisTables t;
  static std::once_flag once;
  std::call_once(once, [] {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == (iconv_t)-1) return;
    t.reverse.reserve(10240);  // CP932 has some 9,600 pairs: no regrowth
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsSjisLead(static_cast<uint8_t>(lead))) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        if (!IsSjisTrail(static_cast<uint8_t>(trail))) continue;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char out[8];
        char* ip = in;
        char* op = out;
        size_t il = 2, ol = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || il != 0) continue;
        uint32_t cp = DecodeOne(out, static_cast<size_t>(op - out));
        if (cp == 0 || cp > 0xFFFF) continue;
        t.pair[(lead - 0x80) * 256 + trail] = static_cast<uint16_t>(cp);
        t.reverse.push_back({cp, static_cast<uint16_t>(lead << 8 | trail)});
      }
    }
    iconv_close(cd);
    // The lowest pair of a character is its canonical code (CP932 has a few
    // duplicates in the NEC and IBM extension rows); the others go.
    std::sort(t.reverse.begin(), t.reverse.end(), [](const SjisCode& a, const SjisCode& b) {
      return a.cp != b.cp ? a.cp < b.cp : a.bytes < b.bytes;
    });
    auto same = [](const SjisCode& a, const SjisCode& b) { return a.cp == b.cp; };
    t.reverse.erase(std::unique(t.reverse.begin(), t.reverse.end(), same), t.reverse.end());
    t.ok = true;
  });
  return t;
}

}  // namespace

uint32_t SjisPairToUnicode(uint8_t lead, uint8_t trail) {
  if (!IsSjisLead(lead) || !IsSjisTrail(trail)) return 0;
  return Tables().pair[(lead - 0x80) * 256 + trail];
}

int UnicodeToSjis(uint32_t cp, uint8_t out[2]) {
  if (cp < 0x80) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  if (cp >= 0xFF61 && cp <= 0xFF9F) {
    out[0] = static_cast<uint8_t>(cp - 0xFF61 + 0xA1);
    return 1;
  }
  if (cp == 0xA5) {  // the yen sign is 5Ch on a Japanese display
    out[0] = 0x5C;
    return 1;
  }
  const auto& t = Tables();
  auto it = std::lower_bound(t.reverse.begin(), t.reverse.end(), cp,
                             [](const SjisCode& c, uint32_t v) { return c.cp < v; });
  if (it == t.reverse.end() || it->cp != cp) return 0;
  out[0] = static_cast<uint8_t>(it->bytes >> 8);
  out[1] = static_cast<uint8_t>(it->bytes & 0xFF);
  return 2;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int DecodeUtf8(std::string_view s, std::size_t i, uint32_t& cp) {
  if (i >= s.size()) return 0;
  uint8_t b = static_cast<uint8_t>(s[i]);
  int n;
  uint32_t v;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
    n = 2;
    v = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    v = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
    n = 4;
    v = b & 0x07;
  } else {
    cp = 0xFFFD;
    return 1;
  }
  for (int k = 1; k < n; ++k) {
    if (i + k >= s.size()) return 0;  // cut off: wait for more
    uint8_t c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      cp = 0xFFFD;
      return 1;
    }
    v = v << 6 | (c & 0x3F);
  }
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF)) {
    cp = 0xFFFD;
    return n;
  }
  cp = v;
  return n;
}

std::string SjisToUtf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 2);
  for (std::size_t i = 0; i < sjis.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(sjis[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      AppendUtf8(out, 0xFF61 + (b - 0xA1));
    } else if (IsSjisLead(b) && i + 1 < sjis.size()) {
      uint32_t cp = SjisPairToUnicode(b, static_cast<uint8_t>(sjis[i + 1]));
      if (cp) {
        AppendUtf8(out, cp);
        ++i;
      } else {
        AppendUtf8(out, 0xFFFD);
      }
    } else {
      AppendUtf8(out, 0xFFFD);
    }
  }
  return out;
}

std::string Utf8ToSjis(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp = 0;
    int n = DecodeUtf8(utf8, i, cp);
    if (n == 0) {
      out += '?';
      break;
    }
    i += n;
    uint8_t b[2];
    int k = UnicodeToSjis(cp, b);
    if (k == 0) {
      out += '?';
    } else {
      out.append(reinterpret_cast<char*>(b), k);
    }
  }
  return out;
}

bool IsWideChar(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
         (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}
