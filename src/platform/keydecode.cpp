// The key decoder: terminal input bytes to PC keyboard BIOS key codes.
// Owns the byte grammar (UTF-8, Alt as an ESC prefix, the CSI and SS3
// sequences of the terminals we know, mouse reports to be passed on) and the
// mapping of each key to its BIOS code on the Japanese 106-key layout.
// Keeps no state and never waits: the input buffer, the Esc timeout and the
// reader of mouse reports belong to keyboard.cpp.
#include "platform/keydecode.h"

#include <string_view>

#include "platform/sjis.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

// Modifier bits as terminals send them (the parameter less one).
constexpr uint8_t kShift = 1, kAlt = 2, kCtrl = 4;
constexpr uint32_t kCapsBit = 64, kNumBit = 128;

// A sequence that has no final byte by this length is noise, not a key.
constexpr std::size_t kMaxSequence = 32;

// What a byte sequence stands for, before it becomes a BIOS code.
enum class Kind : uint8_t {
  Drop,  // consumed, no key
  Char,  // a character key; ch = code point
  Esc,
  Enter,
  Tab,
  Backspace,
  Cursor,     // grey cursor block; ch = CursorKey
  PadCursor,  // the same keys on the numeric keypad
  Fn,         // ch = 1..12
  PadChar,    // keypad digit or operator; ch = its character
  PadEnter,
};

enum CursorKey : uint8_t { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, Begin };

struct CursorScans {
  uint8_t plain, ctrl, alt;
};
// Indexed by CursorKey. The keypad 5 (Begin) has no Alt code.
constexpr CursorScans kCursorScans[] = {
    {0x48, 0x8D, 0x98}, {0x50, 0x91, 0xA0}, {0x4B, 0x73, 0x9B}, {0x4D, 0x74, 0x9D},
    {0x47, 0x77, 0x97}, {0x4F, 0x75, 0x9F}, {0x49, 0x84, 0x99}, {0x51, 0x76, 0xA1},
    {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3}, {0x4C, 0x8F, 0x00},
};

struct Press {
  Kind kind = Kind::Drop;
  uint32_t ch = 0;
  uint8_t mods = 0;
  CapsReport caps = CapsReport::Unknown;
};

struct Parsed {
  DecodeStatus status;
  std::size_t used;
  Press press;
};

Parsed Key(std::size_t used, Kind kind, uint32_t ch = 0, uint8_t mods = 0) {
  return {DecodeStatus::Complete, used, {kind, ch, mods, CapsReport::Unknown}};
}
Parsed Drop(std::size_t used) {
  return Key(used, Kind::Drop);
}
Parsed Partial() {
  return {DecodeStatus::Partial, 0, {}};
}
Parsed NotMine(std::size_t used) {
  return {DecodeStatus::NotMine, used, {}};
}

bool IsLetter(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
uint32_t Upper(uint32_t c) {
  return c >= 'a' && c <= 'z' ? c - 0x20 : c;
}

// ---- From a key to its BIOS code ------------------------------------------

struct Code {
  uint16_t code;
  bool shift;
};

Code EncodeChar(uint32_t c, uint8_t mods) {
  bool shift = mods & kShift;
  if (mods & kAlt) {
    // Alt beats Ctrl, as in the BIOS; Alt+Ctrl+L stands in for Shift+Ctrl+L
    // on terminals that cannot report the latter.
    if ((mods & kCtrl) && Upper(c) == 'L') return {0x260C, true};
    if (c == '\\') return {0xAB00, shift};
    if (c == 0xA5) return {0x7D00, shift};
    if (c >= 0x80) return {0, false};
    uint8_t scan = ScanCodeOf(static_cast<uint8_t>(c));
    if (scan == 0) return {0, false};
    return {static_cast<uint16_t>(scan << 8), shift || (c >= 'A' && c <= 'Z')};
  }
  if (mods & kCtrl) {
    if (IsLetter(c)) {
      uint32_t u = Upper(c);
      return {static_cast<uint16_t>(ScanCodeOf(static_cast<uint8_t>(u)) << 8 | (u - 0x40)), shift};
    }
    switch (c) {
      case '@':
      case '2':
        return {0x0300, shift};
      case ' ':
        return {0x3920, shift};
      case '-':
        return {0x0C1F, shift};
      case 0xA5:
        return {0x7D1C, shift};
      case '[':
      case '\\':
      case ']':
      case '^':
      case '_':
        return {static_cast<uint16_t>(ScanCodeOf(static_cast<uint8_t>(c)) << 8 | (c & 0x1F)),
                shift};
      default:
        return {0, false};
    }
  }
  if (c == 0xA5) return {0x7D5C, shift};  // the yen key
  if (c >= 0xFF61 && c <= 0xFF9F)         // half-width katakana: their byte
    return {static_cast<uint16_t>(c - 0xFF61 + 0xA1), shift};
  if (c < 0x20 || c > 0x7E) return {0, false};
  if (shift && c >= 'a' && c <= 'z') c -= 0x20;
  return {static_cast<uint16_t>(ScanCodeOf(static_cast<uint8_t>(c)) << 8 | c), shift};
}

Code EncodePadChar(uint32_t c, uint8_t mods) {
  struct PadOp {
    char ch;
    uint8_t scan;   // the key's scan code; E0h for the grey '/'
    uint16_t ctrl;  // code with Ctrl, 0 = none
    uint16_t alt;   // code with Alt, 0 = none
  };
  static constexpr PadOp kOps[] = {
      {'0', 0x52, 0, 0},           {'1', 0x4F, 0, 0},           {'2', 0x50, 0, 0},
      {'3', 0x51, 0, 0},           {'4', 0x4B, 0, 0},           {'5', 0x4C, 0, 0},
      {'6', 0x4D, 0, 0},           {'7', 0x47, 0, 0},           {'8', 0x48, 0, 0},
      {'9', 0x49, 0, 0},           {'.', 0x53, 0, 0},           {'+', 0x4E, 0x9000, 0x4E00},
      {'-', 0x4A, 0x8E00, 0x4A00}, {'*', 0x37, 0x9600, 0x3700}, {'/', 0xE0, 0x9500, 0xA400},
  };
  bool shift = mods & kShift;
  for (const PadOp& op : kOps) {
    if (static_cast<uint32_t>(op.ch) != c) continue;
    if (mods & kAlt) return {op.alt, op.alt && shift};
    if (mods & kCtrl) return {op.ctrl, op.ctrl && shift};
    return {static_cast<uint16_t>(op.scan << 8 | c), shift};
  }
  return EncodeChar(c, mods);  // keypad '=' and ',' are the plain characters
}

Code EncodeFn(uint32_t n, uint8_t mods) {
  // F1..F10 and F11/F12 have separate runs of scan codes.
  bool shift = mods & kShift;
  uint8_t base;
  if (mods & kAlt)
    base = n <= 10 ? 0x68 : 0x8B;
  else if (mods & kCtrl)
    base = n <= 10 ? 0x5E : 0x89;
  else if (shift)
    base = n <= 10 ? 0x54 : 0x87;
  else
    base = n <= 10 ? 0x3B : 0x85;
  uint8_t scan = static_cast<uint8_t>(base + (n <= 10 ? n - 1 : n - 11));
  return {static_cast<uint16_t>(scan << 8), shift};
}

Code EncodeCursor(uint32_t key, uint8_t mods, bool pad) {
  const CursorScans& s = kCursorScans[key];
  bool shift = mods & kShift;
  uint8_t low = pad || key == Begin ? 0x00 : 0xE0;
  if (mods & kAlt) return {static_cast<uint16_t>(s.alt << 8), s.alt && shift};
  if (mods & kCtrl) return {static_cast<uint16_t>(s.ctrl << 8 | low), shift};
  return {static_cast<uint16_t>(s.plain << 8 | low), shift};
}

Code Encode(const Press& p) {
  bool shift = p.mods & kShift;
  bool alt = p.mods & kAlt, ctrl = p.mods & kCtrl;
  switch (p.kind) {
    case Kind::Drop:
      return {0, false};
    case Kind::Char:
      return EncodeChar(p.ch, p.mods);
    case Kind::Esc:
      return {static_cast<uint16_t>(alt ? 0x0100 : 0x011B), shift};
    case Kind::Enter:
      // Alt+Enter stands in for Shift+Enter where the terminal cannot tell it.
      if (alt) return {0x1C0D, true};
      return {static_cast<uint16_t>(ctrl ? 0x1C0A : 0x1C0D), shift};
    case Kind::Tab:
      if (alt) return {0xA500, shift};
      if (ctrl) return {0x9400, shift};
      return {static_cast<uint16_t>(shift ? 0x0F00 : 0x0F09), shift};
    case Kind::Backspace:
      if (alt) return {0x0E00, shift};
      return {static_cast<uint16_t>(ctrl ? 0x0E7F : 0x0E08), shift};
    case Kind::Cursor:
      return EncodeCursor(p.ch, p.mods, false);
    case Kind::PadCursor:
      return EncodeCursor(p.ch, p.mods, true);
    case Kind::Fn:
      return EncodeFn(p.ch, p.mods);
    case Kind::PadChar:
      return EncodePadChar(p.ch, p.mods);
    case Kind::PadEnter:
      if (alt) return {0xA600, shift};
      return {static_cast<uint16_t>(ctrl ? 0xE00A : 0xE00D), shift};
  }
  return {0, false};
}

DecodeResult Finish(const Parsed& p) {
  if (p.status != DecodeStatus::Complete) return {p.status, p.used, 0, false, CapsReport::Unknown};
  Code c = Encode(p.press);
  return {DecodeStatus::Complete, p.used, c.code, c.code != 0 && c.shift, p.press.caps};
}

// ---- Plain bytes ------------------------------------------------------------

// One byte other than ESC, as the key a terminal sends it for.
Press RawPress(uint8_t b) {
  switch (b) {
    case 0x00:
      return {Kind::Char, '@', kCtrl};
    case 0x09:
      return {Kind::Tab};
    case 0x0D:
      return {Kind::Enter};
    case 0x7F:
      return {Kind::Backspace};
    default:
      break;
  }
  // 08h and 0Ah stay Ctrl+H and Ctrl+J: Backspace and Enter send 7Fh and 0Dh.
  if (b < 0x1B) return {Kind::Char, static_cast<uint32_t>(b + 0x60), kCtrl};
  if (b < 0x20) return {Kind::Char, static_cast<uint32_t>(b + 0x40), kCtrl};
  return {Kind::Char, b};
}

// A UTF-8 character at buf[0]: Partial when cut off, dropped when invalid.
Parsed ParseUtf8(const uint8_t* buf, std::size_t len) {
  uint32_t cp = 0;
  std::string_view s(reinterpret_cast<const char*>(buf), len);
  int n = DecodeUtf8(s, 0, cp);
  if (n == 0) return Partial();
  if (cp == 0xFFFD) return Drop(static_cast<std::size_t>(n));
  return Key(static_cast<std::size_t>(n), Kind::Char, cp);
}

// ---- CSI and SS3 --------------------------------------------------------------

constexpr int kMaxParams = 4, kMaxSub = 3;

struct Params {
  uint32_t v[kMaxParams][kMaxSub] = {};
  int n = 0;  // parameters given (empty text: 0)
  bool ok = true;
};

Params ParseParams(const uint8_t* p, std::size_t len) {
  Params r;
  if (len == 0) return r;
  r.n = 1;
  int sub = 0;
  for (std::size_t i = 0; i < len; ++i) {
    uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      if (r.n <= kMaxParams && sub < kMaxSub) {
        uint32_t& v = r.v[r.n - 1][sub];
        if (v < 1000000) v = v * 10 + (c - '0');
      }
    } else if (c == ';') {
      ++r.n;
      sub = 0;
    } else if (c == ':') {
      ++sub;
    } else {
      r.ok = false;  // a private marker inside the parameters
    }
  }
  return r;
}

// The modifier parameter m (1 = none) as our bits, with what it tells of
// Caps Lock: only the kitty protocol sends lock bits, and once the Num Lock
// bit is there its Caps Lock bit can be trusted either way.
void ApplyModifier(Press& p, uint32_t m) {
  if (m == 0) m = 1;
  uint32_t bits = m - 1;
  p.mods |= static_cast<uint8_t>(bits & (kShift | kAlt | kCtrl));
  if (bits & kCapsBit)
    p.caps = CapsReport::On;
  else if (bits & kNumBit)
    p.caps = CapsReport::Off;
}

// A Unicode key number of CSI u or modifyOtherKeys, kitty's keypad numbers
// included.
Press CodePress(uint32_t code) {
  switch (code) {
    case 27:
      return {Kind::Esc};
    case 13:
      return {Kind::Enter};
    case 9:
      return {Kind::Tab};
    case 8:
    case 127:
      return {Kind::Backspace};
    default:
      break;
  }
  if (code >= 57399 && code <= 57408) return {Kind::PadChar, '0' + (code - 57399)};
  static constexpr char kPadOps[] = "./*-+";  // 57409..57413
  if (code >= 57409 && code <= 57413) return {Kind::PadChar, uint8_t(kPadOps[code - 57409])};
  if (code == 57414) return {Kind::PadEnter};
  if (code == 57415) return {Kind::PadChar, '='};
  if (code == 57416) return {Kind::PadChar, ','};
  static constexpr uint8_t kPadKeys[] = {Left, Right, Up,  Down, PgUp, PgDn,
                                         Home, End,   Ins, Del,  Begin};  // 57417..57427
  if (code >= 57417 && code <= 57427) return {Kind::PadCursor, kPadKeys[code - 57417]};
  if (code < 0x20 || (code >= 0xE000 && code <= 0xF8FF)) return {};  // other function keys
  return {Kind::Char, code};
}

// CSI n ~ (and rxvt's CSI n $, n ^, n @). 23 and 24 are F11 and F12, except
// that rxvt sends its Shift+F1/F2 there; 25..34 are the shifted F keys.
Press TildePress(uint32_t n, uint8_t final, KeyDialect dialect) {
  switch (n) {
    case 1:
    case 7:
      return {Kind::Cursor, Home};
    case 2:
      return {Kind::Cursor, Ins};
    case 3:
      return {Kind::Cursor, Del};
    case 4:
    case 8:
      return {Kind::Cursor, End};
    case 5:
      return {Kind::Cursor, PgUp};
    case 6:
      return {Kind::Cursor, PgDn};
    default:
      break;
  }
  if (n >= 11 && n <= 15) return {Kind::Fn, n - 10};
  if (n >= 17 && n <= 21) return {Kind::Fn, n - 11};
  bool rxvt = dialect == KeyDialect::Rxvt;
  if (n == 23 || n == 24) {
    if (rxvt && final == '~') return {Kind::Fn, n - 22, kShift};
    return {Kind::Fn, n - 12};
  }
  static constexpr uint8_t kShifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (uint32_t k = 0; k < 8; ++k)
    if (kShifted[k] == n) return {Kind::Fn, k + (rxvt ? 3 : 1), kShift};
  return {};
}

Press LetterPress(uint8_t final) {
  switch (final) {
    case 'A':
      return {Kind::Cursor, Up};
    case 'B':
      return {Kind::Cursor, Down};
    case 'C':
      return {Kind::Cursor, Right};
    case 'D':
      return {Kind::Cursor, Left};
    case 'H':
      return {Kind::Cursor, Home};
    case 'F':
      return {Kind::Cursor, End};
    case 'E':
    case 'G':
      return {Kind::PadCursor, Begin};
    case 'P':
      return {Kind::Fn, 1};
    case 'Q':
      return {Kind::Fn, 2};
    case 'R':
      return {Kind::Fn, 3};
    case 'S':
      return {Kind::Fn, 4};
    case 'Z':
      return {Kind::Tab, 0, kShift};
    default:
      return {};
  }
}

// rxvt ends its shifted keys with '$', which elsewhere is an intermediate
// byte: it is a final only after a plain number.
bool RxvtDollar(const uint8_t* params, std::size_t len) {
  if (len == 0) return false;
  for (std::size_t i = 0; i < len; ++i)
    if (params[i] < '0' || params[i] > '9') return false;
  return true;
}

// A sequence that ran past kMaxSequence: dropped up to where it ends in
// the buffer, its final byte included when it has come.
Parsed Overlong(const uint8_t* buf, std::size_t len, std::size_t i) {
  while (i < len && buf[i] >= 0x20 && buf[i] <= 0x3F) ++i;
  if (i < len && buf[i] >= 0x40 && buf[i] <= 0x7E) ++i;
  return Drop(i);
}

Parsed ParseCsi(const uint8_t* buf, std::size_t len, KeyDialect dialect) {
  if (len < 3) return Partial();
  if (buf[2] == '[') {  // Linux console F1..F5: CSI [ A .. CSI [ E
    if (len < 4) return Partial();
    if (buf[3] >= 'A' && buf[3] <= 'E') return Key(4, Kind::Fn, buf[3] - 'A' + 1u);
    return Drop(3);
  }
  if (buf[2] == 'M') return len < 6 ? Partial() : NotMine(6);  // X10 mouse report

  std::size_t i = 2;
  bool intermediate = false;
  uint8_t final = 0;
  for (;; ++i) {
    if (i >= kMaxSequence) return Overlong(buf, len, i);
    if (i >= len) return Partial();
    uint8_t c = buf[i];
    if (c >= 0x40 && c <= 0x7E) {
      final = c;
      break;
    }
    if (c == '$' && !intermediate && RxvtDollar(buf + 2, i - 2)) {
      final = c;
      break;
    }
    if (c >= 0x20 && c <= 0x2F)
      intermediate = true;
    else if (c < 0x30 || c > 0x3F)
      return Drop(i);  // a control or non-ASCII byte cuts the sequence short
  }
  std::size_t used = i + 1;
  uint8_t marker = buf[2] >= 0x3C && buf[2] <= 0x3F ? buf[2] : 0;
  if (marker == '<') return final == 'M' || final == 'm' ? NotMine(used) : Drop(used);
  // Other markers are replies of the terminal (kitty flags, device
  // attributes); intermediates appear in replies only.
  if (marker || intermediate) return Drop(used);
  Params ps = ParseParams(buf + 2, i - 2);
  if (!ps.ok) return Drop(used);
  uint32_t p0 = ps.v[0][0];

  Press press;
  uint32_t mod = 1, event = 0;
  switch (final) {
    case '~':
      if (p0 == 27 && ps.n >= 3) {  // modifyOtherKeys: CSI 27 ; m ; code ~
        press = CodePress(ps.v[2][0]);
        mod = ps.v[1][0];
        break;
      }
      press = TildePress(p0, final, dialect);
      mod = ps.v[1][0];
      event = ps.v[1][1];
      break;
    case '$':
    case '^':
    case '@':
      if (ps.n != 1) return Drop(used);
      press = TildePress(p0, final, dialect);
      press.mods |= final == '$' ? kShift : final == '^' ? kCtrl : kCtrl | kShift;
      break;
    case 'u':
      press = CodePress(p0);
      mod = ps.v[1][0];
      event = ps.v[1][1];
      break;
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt Shift+cursor
      if (ps.n != 0) return Drop(used);
      static constexpr uint8_t kKeys[] = {Up, Down, Right, Left};
      press = {Kind::Cursor, kKeys[final - 'a'], kShift};
      break;
    }
    case 'R':
      // F3 with modifiers shares its form with a cursor position report:
      // only CSI 1 ; m R with a real modifier is taken as a key.
      if (ps.n != 2 || p0 != 1 || ps.v[1][0] < 2) return Drop(used);
      [[fallthrough]];
    default:
      press = LetterPress(final);
      if (ps.n >= 2) {
        mod = ps.v[1][0];
        event = ps.v[1][1];
      }
      break;
  }
  if (event == 3) return Drop(used);  // key release
  if (press.kind == Kind::Drop) return Drop(used);
  ApplyModifier(press, mod);
  return {DecodeStatus::Complete, used, press};
}

Press Ss3Press(uint8_t final) {
  if (final >= 'p' && final <= 'y')
    return {Kind::PadChar, static_cast<uint32_t>('0' + (final - 'p'))};
  switch (final) {
    case 'a':
      return {Kind::Cursor, Up, kCtrl};  // rxvt Ctrl+cursor
    case 'b':
      return {Kind::Cursor, Down, kCtrl};
    case 'c':
      return {Kind::Cursor, Right, kCtrl};
    case 'd':
      return {Kind::Cursor, Left, kCtrl};
    case 'I':
      return {Kind::Tab};
    case 'M':
      return {Kind::PadEnter};
    case 'X':
      return {Kind::PadChar, '='};
    case 'j':
      return {Kind::PadChar, '*'};
    case 'k':
    case 'l':  // the console sends keypad + as the VT keypad comma
      return {Kind::PadChar, '+'};
    case 'm':
      return {Kind::PadChar, '-'};
    case 'n':
      return {Kind::PadChar, '.'};
    case 'o':
      return {Kind::PadChar, '/'};
    default:
      return LetterPress(final);
  }
}

Parsed ParseSs3(const uint8_t* buf, std::size_t len) {
  std::size_t i = 2;
  for (;; ++i) {
    if (i >= kMaxSequence) return Overlong(buf, len, i);
    if (i >= len) return Partial();
    if (buf[i] < 0x30 || buf[i] > 0x3F) break;
  }
  uint8_t final = buf[i];
  if (final < 0x40 || final > 0x7E) {
    if (i == 2) return Key(2, Kind::Char, 'O', kAlt);  // Alt+Shift+O after all
    return Drop(i);
  }
  // Old xterm and Konsole put the modifier here: ESC O 2 P.
  Params ps = ParseParams(buf + 2, i - 2);
  Press press = Ss3Press(final);
  if (!ps.ok || press.kind == Kind::Drop || final == 'Z') return Drop(i + 1);
  if (ps.n > 0) ApplyModifier(press, ps.v[ps.n <= kMaxParams ? ps.n - 1 : 0][0]);
  return {DecodeStatus::Complete, i + 1, press};
}

Parsed ParseKey(const uint8_t* buf, std::size_t len, KeyDialect dialect);

// ESC at buf[0]: a sequence, or Alt with the key that follows.
Parsed ParseEsc(const uint8_t* buf, std::size_t len, KeyDialect dialect) {
  if (len < 2) return Partial();
  uint8_t c = buf[1];
  if (c == '[') return ParseCsi(buf, len, dialect);
  if (c == 'O') return ParseSs3(buf, len);
  if (c == kEsc) {
    // rxvt sends Alt with a cursor or function key as ESC before its sequence.
    if (len < 3) return Partial();
    if (buf[2] == '[' || buf[2] == 'O') {
      Parsed inner = ParseKey(buf + 1, len - 1, dialect);
      if (inner.status == DecodeStatus::Partial) return Partial();
      if (inner.status == DecodeStatus::Complete && inner.press.kind != Kind::Drop) {
        inner.press.mods |= kAlt;
        return {DecodeStatus::Complete, inner.used + 1, inner.press};
      }
      return Key(1, Kind::Esc);  // Esc, then whatever the rest is
    }
    return Key(2, Kind::Esc, 0, kAlt);
  }
  if (c >= 0x80) {
    Parsed ch = ParseUtf8(buf + 1, len - 1);
    if (ch.status == DecodeStatus::Partial) return Partial();
    if (ch.press.kind == Kind::Drop) return Key(1, Kind::Esc);
    ch.press.mods |= kAlt;
    return {DecodeStatus::Complete, ch.used + 1, ch.press};
  }
  Press p = RawPress(c);
  p.mods |= kAlt;
  return {DecodeStatus::Complete, 2, p};
}

Parsed ParseKey(const uint8_t* buf, std::size_t len, KeyDialect dialect) {
  if (len == 0) return Partial();
  uint8_t b = buf[0];
  if (b == kEsc) return ParseEsc(buf, len, dialect);
  if (b < 0x80) return {DecodeStatus::Complete, 1, RawPress(b)};
  return ParseUtf8(buf, len);
}

}  // namespace

uint8_t ScanCodeOf(uint8_t ch) {
  // Rows of the Japanese 106-key layout, unshifted and shifted characters
  // at their key's position; '\' is on the yen key, '_' on the key at 73h.
  struct Row {
    uint8_t firstScan;
    const char* plain;
    const char* shifted;
  };
  static constexpr Row kRows[] = {
      {0x02, "1234567890-^", "!\"#$%&'()\0=~"},
      {0x10, "qwertyuiop@[", "QWERTYUIOP`{"},
      {0x1E, "asdfghjkl;:", "ASDFGHJKL+*"},
      {0x2C, "zxcvbnm,./", "ZXCVBNM<>?"},
  };
  if (ch == ' ') return 0x39;
  if (ch == '\\' || ch == '|') return 0x7D;
  if (ch == ']' || ch == '}') return 0x2B;
  if (ch == '_') return 0x73;
  if (ch == 0) return 0;
  for (const Row& r : kRows) {
    for (int k = 0; r.plain[k]; ++k)
      if (r.plain[k] == ch || r.shifted[k] == ch) return static_cast<uint8_t>(r.firstScan + k);
  }
  return 0;
}

KeyDialect KeyDialectOf(const char* term) {
  if (!term) return KeyDialect::Standard;
  std::string_view t(term);
  if (t.starts_with("rxvt") || t.starts_with("Eterm")) return KeyDialect::Rxvt;
  return KeyDialect::Standard;
}

DecodeResult DecodeKey(const uint8_t* buf, std::size_t len, KeyDialect dialect) {
  return Finish(ParseKey(buf, len, dialect));
}

DecodeResult DecodeKey(const uint8_t* buf, std::size_t len) {
  return DecodeKey(buf, len, KeyDialect::Standard);
}

DecodeResult DecodeTimedOut(const uint8_t* buf, std::size_t len, KeyDialect dialect) {
  Parsed p = ParseKey(buf, len, dialect);
  if (p.status != DecodeStatus::Partial || len == 0) return Finish(p);
  if (buf[0] == kEsc && len <= 2) {
    if (len == 1) return Finish(Key(1, Kind::Esc));
    // ESC and one byte that began a sequence: that byte with Alt. A cut-off
    // UTF-8 lead byte is no key; the Esc before it still counts.
    if (buf[1] >= 0x80) return Finish(Key(2, Kind::Esc));
    Press alt = RawPress(buf[1]);
    if (buf[1] == kEsc) alt = {Kind::Esc};
    alt.mods |= kAlt;
    return Finish({DecodeStatus::Complete, 2, alt});
  }
  return Finish(Drop(len));
}

DecodeResult DecodeTimedOut(const uint8_t* buf, std::size_t len) {
  return DecodeTimedOut(buf, len, KeyDialect::Standard);
}

namespace {

// Reads a decimal number at buf[i]; -1 when there is none.
long NumberAt(const uint8_t* buf, std::size_t len, std::size_t& i) {
  long v = -1;
  while (i < len && buf[i] >= '0' && buf[i] <= '9' && v < 100000) {
    v = (v < 0 ? 0 : v * 10) + (buf[i] - '0');
    ++i;
  }
  return v;
}

}  // namespace

MouseReport DecodeMouseReport(const uint8_t* buf, std::size_t len) {
  MouseReport none{false, 0, false};
  if (len < 6 || buf[0] != kEsc || buf[1] != '[') return none;
  long b;
  bool pressed;
  if (buf[2] == 'M') {  // X10: three bytes, each 32 above its value
    b = buf[3] - 32;
    if (b < 0) return none;
    pressed = (b & 3) != 3;
  } else if (buf[2] == '<') {
    std::size_t i = 3;
    b = NumberAt(buf, len, i);
    if (b < 0 || i >= len || buf[i] != ';') return none;
    ++i;
    if (NumberAt(buf, len, i) < 0 || i >= len || buf[i] != ';') return none;
    ++i;
    if (NumberAt(buf, len, i) < 0 || i >= len || (buf[i] != 'M' && buf[i] != 'm')) return none;
    pressed = buf[i] == 'M';
  } else {
    return none;
  }
  if (b & (32 | 64 | 128)) return none;  // motion, wheel, extra buttons
  return {true, static_cast<uint8_t>(b & 3), pressed};
}

ModeReply DecodeModeReply(const uint8_t* buf, std::size_t len) {
  ModeReply none{-1, 0};
  if (len < 7 || buf[0] != kEsc || buf[1] != '[' || buf[2] != '?') return none;
  std::size_t i = 3;
  long mode = NumberAt(buf, len, i);
  if (mode < 0 || i >= len || buf[i] != ';') return none;
  ++i;
  long state = NumberAt(buf, len, i);
  if (state < 0 || i + 1 >= len || buf[i] != '$' || buf[i + 1] != 'y') return none;
  return {static_cast<int>(mode), static_cast<int>(state)};
}
