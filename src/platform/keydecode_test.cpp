// Tests of the key decoder from tables of the bytes that real terminals send
// (xterm, VTE, Konsole, kitty, xterm modifyOtherKeys, tmux, rxvt, the Linux
// console), the cut-off, foreign and broken input they can also send, and
// the reach of every key code the program acts on from an ordinary xterm.
#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;

namespace {

// The cast changes only the type and drops the length, so callers pass s.size() along with the
// pointer. Nothing is copied: the pointer is good as long as the storage behind the view lives.
const uint8_t* Bytes(std::string_view s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// The length comes from the view and not from a terminator, so a key whose byte is NUL can be
// tested. An empty view would break DecodeKey's rule that len > 0.
DecodeResult Decode(std::string_view s, KeyDialect d = KeyDialect::Standard) {
  return DecodeKey(Bytes(s), s.size(), d);
}

// Makes the bytes of a failing case readable in the trace. Space is written as hex too, so that it
// shows: ESC [ 1 space q becomes <1B>[1<20>q. Looping over unsigned char keeps bytes from 80h up
// from going negative, which would print as eight hex digits.
std::string Hex(std::string_view s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    if (c >= 0x21 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // The buffer holds exactly "<1B" and its terminator, four bytes, which is why the closing
      // bracket is appended separately.
      std::snprintf(b, sizeof b, "<%02X", c);
      out += b;
      out += '>';
    }
  }
  return out;
}

// A plain literal turns into a view that ends at its first NUL, so a case containing a zero byte
// needs the sv suffix. The views point at literals, which outlive the tables.
struct KeyCase {
  std::string_view bytes;
  uint16_t code;
  // ExpectKey compares this exactly, so a case that leaves it out demands that no Shift is
  // reported.
  bool shift = false;
};

// Checks one complete key: its code, its Shift, that it uses exactly its
// bytes when more input follows, and that every shorter prefix waits.
void ExpectKey(const KeyCase& k, KeyDialect d = KeyDialect::Standard) {
  SCOPED_TRACE(Hex(k.bytes));
  DecodeResult r = Decode(k.bytes, d);
  EXPECT_EQ(r.status, DecodeStatus::Complete);
  EXPECT_EQ(r.used, k.bytes.size());
  EXPECT_EQ(r.code, k.code) << std::hex << r.code << " expected " << k.code;
  EXPECT_EQ(r.shift, k.shift);

  // The trailing 'x' stands for the next key already waiting in the buffer. A decoder that read
  // one byte too far, or took the whole buffer as used, would swallow it.
  std::string more(k.bytes);
  more += "x";
  DecodeResult r2 = Decode(more, d);
  EXPECT_EQ(r2.used, k.bytes.size());
  EXPECT_EQ(r2.code, k.code);

  // A shorter prefix that came back Complete would split the sequence whenever the terminal's
  // bytes arrive in pieces. ESC [ 1 ; 2 A is tried at lengths 1 to 5. A sequence whose prefix is a
  // key in its own right therefore cannot go through ExpectKey; a one-byte key skips the loop.
  for (std::size_t n = 1; n < k.bytes.size(); ++n) {
    DecodeResult p = Decode(k.bytes.substr(0, n), d);
    EXPECT_EQ(p.status, DecodeStatus::Partial) << "prefix of " << n;
  }
}

void ExpectKeys(std::initializer_list<KeyCase> cases, KeyDialect d = KeyDialect::Standard) {
  for (const KeyCase& k : cases) ExpectKey(k, d);
}

// The high byte names the key and the low byte the character, so two characters on one key share
// the high byte: '1' is 0231h and '!' is 0221h. The layout shows in the symbols: '"' sits on the 2
// key (0322h), '@' has a key of its own (1A40h), and '_' and '\' have keys 73h and 7Dh.
TEST(KeyDecode, PrintableBytesGetTheJapaneseLayoutScanCodes) {
  ExpectKeys({
      {"a", 0x1E61}, {"A", 0x1E41}, {"q", 0x1071}, {"p", 0x1970}, {"l", 0x266C},  {"z", 0x2C7A},
      {"m", 0x326D}, {"1", 0x0231}, {"0", 0x0B30}, {"!", 0x0221}, {"\"", 0x0322}, {"#", 0x0423},
      {"$", 0x0524}, {"%", 0x0625}, {"&", 0x0726}, {"'", 0x0827}, {"(", 0x0928},  {")", 0x0A29},
      {"-", 0x0C2D}, {"=", 0x0C3D}, {"^", 0x0D5E}, {"~", 0x0D7E}, {"\\", 0x7D5C}, {"|", 0x7D7C},
      {"@", 0x1A40}, {"`", 0x1A60}, {"[", 0x1B5B}, {"{", 0x1B7B}, {";", 0x273B},  {"+", 0x272B},
      {":", 0x283A}, {"*", 0x282A}, {"]", 0x2B5D}, {"}", 0x2B7D}, {",", 0x332C},  {"<", 0x333C},
      {".", 0x342E}, {">", 0x343E}, {"/", 0x352F}, {"?", 0x353F}, {"_", 0x735F},  {" ", 0x3920},
  });
}

TEST(KeyDecode, ScanCodeOfCoversEveryPrintableByteAndNothingElse) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  // DEL (7Fh) counts as unprintable here, although DecodeKey gives it the Backspace key.
  for (int c = 0; c < 256; ++c) {
    bool printable = c >= 0x20 && c <= 0x7E;
    EXPECT_EQ(ScanCodeOf(static_cast<uint8_t>(c)) != 0, printable) << "byte " << c;
  }
  // Letters keep their key whatever the case.
  for (int c = 'a'; c <= 'z'; ++c) EXPECT_EQ(ScanCodeOf(c), ScanCodeOf(c - 0x20));
}

// A control byte takes the scan code of the key pressed with Ctrl and stays as the low byte: 03h
// is C (2Eh), so 2E03h. Bytes shared with a named key go to that key: 09h is Tab and 0Dh is Enter.
// But 08h is Ctrl+H (2308h), while 7Fh is Backspace and has its character changed to 08h (0E08h).
TEST(KeyDecode, ControlBytes) {
  // The NUL case needs the sv suffix: without it the view would be empty, and DecodeKey would be
  // called with len 0.
  ExpectKeys({
      {"\x03", 0x2E03},
      {"\x01", 0x1E01},
      {"\x1a", 0x2C1A},
      {"\x0c", 0x260C},
      {"\x0e", 0x310E},
      {"\x09", 0x0F09},
      {"\x0d", 0x1C0D},
      {"\x0a", 0x240A},
      {"\x7f", 0x0E08},
      {"\x08", 0x2308},
      {"\0"sv, 0x0300},
      {"\x1c", 0x7D1C},
      {"\x1d", 0x2B1D},
      {"\x1e", 0x0D1E},
      {"\x1f", 0x731F},
  });
}

// Alt keeps the scan code and clears the character: 'c' is 2E63h, ESC c is 2E00h. Enter and Ctrl+L
// are the exceptions: they keep their plain code and report Shift, since an ordinary terminal
// sends the same byte with and without Shift. For letters the case of the byte is the sole sign of
// Shift.
TEST(KeyDecode, AltAsEscPrefix) {
  // Some literals are split after \x1b because a hex escape takes in every hex digit that follows.
  // "\x1bc" would be one oversized escape and not ESC and 'c'; "\x1bx" needs no split, as x is no
  // hex digit.
  ExpectKeys({
      {"\x1b"
       "c",
       0x2E00},
      {"\x1bx", 0x2D00},
      {"\x1bX", 0x2D00, true},  // Alt+Shift: upper case tells the Shift
      {"\x1bk", 0x2500},
      {"\x1b/", 0x3500},
      {"\x1b"
       "0",
       0x0B00},
      {"\x1b@", 0x1A00},
      {"\x1b ", 0x3900},
      {"\x1b\x03", 0x2E00},        // Alt beats Ctrl
      {"\x1b\\", 0xAB00},          // the key a terminal cannot give
      {"\x1b\r", 0x1C0D, true},    // Alt+Enter for Shift+Enter
      {"\x1b\x0c", 0x260C, true},  // Alt+Ctrl+L for Shift+Ctrl+L
      {"\x1b\x7f", 0x0E00},
      {"\x1b\t", 0xA500},
      {"\x1b\xc2\xa5", 0x7D00},  // Alt+yen
  });
}

// Half-width katakana have no scan code, so the high byte is 0 and the low byte is the code point
// minus FEC0h: U+FF71 gives B1h. The yen sign shares the code of the backslash, 7D5Ch.
TEST(KeyDecode, Utf8Characters) {
  ExpectKeys({
      {"\xc2\xa5", 0x7D5C},      // U+00A5 yen sign: the yen key
      {"\xef\xbd\xa1", 0x00A1},  // U+FF61, first half-width katakana
      {"\xef\xbd\xb1", 0x00B1},  // U+FF71
      {"\xef\xbe\x9f", 0x00DF},  // U+FF9F, the last
  });
}

// The number after the semicolon is 1 plus the modifier bits: Shift 1, Alt 2, Ctrl 4. So 2 is
// Shift, 3 Alt, 5 Ctrl and 7 Alt+Ctrl, where Alt's code wins (9800h). Shift leaves the code as it
// is and shows only in the flag, while Ctrl and Alt choose other scan codes: Up is 48E0h, 8DE0h
// with Ctrl and 9800h with Alt.
TEST(KeyDecode, XtermCursorBlockAndModifiers) {
  ExpectKeys({
      {"\x1b[A", 0x48E0},          {"\x1b[B", 0x50E0},    {"\x1b[C", 0x4DE0},
      {"\x1b[D", 0x4BE0},          {"\x1b[H", 0x47E0},    {"\x1b[F", 0x4FE0},
      {"\x1bOA", 0x48E0},          {"\x1bOB", 0x50E0},    {"\x1bOH", 0x47E0},
      {"\x1bOF", 0x4FE0},          {"\x1b[2~", 0x52E0},   {"\x1b[3~", 0x53E0},
      {"\x1b[5~", 0x49E0},         {"\x1b[6~", 0x51E0},   {"\x1b[1;2A", 0x48E0, true},
      {"\x1b[3;2~", 0x53E0, true}, {"\x1b[1;5A", 0x8DE0}, {"\x1b[1;5B", 0x91E0},
      {"\x1b[1;5D", 0x73E0},       {"\x1b[1;5C", 0x74E0}, {"\x1b[1;5H", 0x77E0},
      {"\x1b[1;5F", 0x75E0},       {"\x1b[5;5~", 0x84E0}, {"\x1b[6;5~", 0x76E0},
      {"\x1b[2;5~", 0x92E0},       {"\x1b[3;5~", 0x93E0}, {"\x1b[1;3A", 0x9800},
      {"\x1b[1;3B", 0xA000},       {"\x1b[1;3D", 0x9B00}, {"\x1b[1;3C", 0x9D00},
      {"\x1b[5;3~", 0x9900},       {"\x1b[6;3~", 0xA100}, {"\x1b[1;3H", 0x9700},
      {"\x1b[1;3F", 0x9F00},       {"\x1b[2;3~", 0xA200}, {"\x1b[3;3~", 0xA300},
      {"\x1b[1;7A", 0x9800},       {"\x1b[E", 0x4C00},    {"\x1b[Z", 0x0F00, true},
  });
}

// F1 to F10 run in one block for each modifier, starting at 3Bh plain, 54h Shift, 5Eh Ctrl and 68h
// Alt, so Ctrl+F10 is 5Eh + 9 = 67h. F11 and F12 lie apart, at 85h to 8Ch. The numbers in the
// sequences skip 16 and 22, so they cannot be turned into a key by one subtraction.
TEST(KeyDecode, XtermFunctionKeys) {
  ExpectKeys({
      {"\x1bOP", 0x3B00},           {"\x1bOQ", 0x3C00},           {"\x1bOR", 0x3D00},
      {"\x1bOS", 0x3E00},           {"\x1b[15~", 0x3F00},         {"\x1b[17~", 0x4000},
      {"\x1b[18~", 0x4100},         {"\x1b[19~", 0x4200},         {"\x1b[20~", 0x4300},
      {"\x1b[21~", 0x4400},         {"\x1b[23~", 0x8500},         {"\x1b[24~", 0x8600},
      {"\x1b[1;2P", 0x5400, true},  {"\x1b[1;2Q", 0x5500, true},  {"\x1b[1;2R", 0x5600, true},
      {"\x1b[1;2S", 0x5700, true},  {"\x1b[15;2~", 0x5800, true}, {"\x1b[17;2~", 0x5900, true},
      {"\x1b[18;2~", 0x5A00, true}, {"\x1b[19;2~", 0x5B00, true}, {"\x1b[20;2~", 0x5C00, true},
      {"\x1b[21;2~", 0x5D00, true}, {"\x1b[23;2~", 0x8700, true}, {"\x1b[24;2~", 0x8800, true},
      {"\x1b[1;5P", 0x5E00},        {"\x1b[1;5Q", 0x5F00},        {"\x1b[21;5~", 0x6700},
      {"\x1b[23;5~", 0x8900},       {"\x1b[24;5~", 0x8A00},       {"\x1b[1;3P", 0x6800},
      {"\x1b[21;3~", 0x7100},       {"\x1b[23;3~", 0x8B00},       {"\x1b[24;3~", 0x8C00},
      {"\x1b[1;6P", 0x5E00, true},  // Ctrl+Shift: Ctrl's code, Shift reported
  });
}

// Here the modifier digit stands between O and the final letter: ESC O 5 A is Ctrl+Up. ESC O
// followed by a digit must therefore wait, and may not be settled early as Alt+Shift+O and a
// digit.
TEST(KeyDecode, VteAndKonsoleForms) {
  ExpectKeys({
      {"\x1bO2P", 0x5400, true},  // Konsole's older modifier place
      {"\x1bO5P", 0x5E00},
      {"\x1bO5A", 0x8DE0},
      {"\x1b[1;2H", 0x47E0, true},
      {"\x1b[1;5F", 0x75E0},
  });
}

// Most final letters are the keypad character plus 40h: 'k' (6Bh) is '+' (2Bh). Two go their own
// way: 'l' gives the code of keypad plus, and 'X' gives the '=' of the main row. Keypad keys keep
// codes apart from the main row, so '+' is 4E2Bh here and 272Bh there.
TEST(KeyDecode, KeypadInApplicationMode) {
  ExpectKeys({
      {"\x1bOk", 0x4E2B},
      {"\x1bOl", 0x4E2B},
      {"\x1bOm", 0x4A2D},
      {"\x1bOj", 0x372A},
      {"\x1bOo", 0xE02F},
      {"\x1bOn", 0x532E},
      {"\x1bOM", 0xE00D},
      {"\x1bOp", 0x5230},
      {"\x1bOx", 0x4838},
      {"\x1bOy", 0x4939},
      {"\x1bOX", 0x0C3D},
  });
}

// The modifier sits in the final byte: ~ is none, $ Shift, ^ Ctrl and @ both. Arrows use lower
// case, after [ for Shift and after O for Ctrl, and a second ESC in front means Alt, which beats
// Ctrl. 23 and 24 are F11 and F12 with $, ^ or @, but Shift+F1 and Shift+F2 with ~. From 25 on the
// number itself holds Shift: 25^ is Ctrl+Shift+F3, 5Eh + 2 = 60h with Shift set.
TEST(KeyDecode, Rxvt) {
  ExpectKeys(
      {
          {"\x1b[11~", 0x3B00},       {"\x1b[12~", 0x3C00},       {"\x1b[13~", 0x3D00},
          {"\x1b[14~", 0x3E00},       {"\x1b[7~", 0x47E0},        {"\x1b[8~", 0x4FE0},
          {"\x1b[a", 0x48E0, true},   {"\x1b[b", 0x50E0, true},   {"\x1b[c", 0x4DE0, true},
          {"\x1b[d", 0x4BE0, true},   {"\x1bOa", 0x8DE0},         {"\x1bOb", 0x91E0},
          {"\x1bOc", 0x74E0},         {"\x1bOd", 0x73E0},         {"\x1b[2$", 0x52E0, true},
          {"\x1b[3$", 0x53E0, true},  {"\x1b[7$", 0x47E0, true},  {"\x1b[5^", 0x84E0},
          {"\x1b[6^", 0x76E0},        {"\x1b[3^", 0x93E0},        {"\x1b[11^", 0x5E00},
          {"\x1b[12^", 0x5F00},       {"\x1b[21^", 0x6700},       {"\x1b[23~", 0x5400, true},
          {"\x1b[24~", 0x5500, true}, {"\x1b[25~", 0x5600, true}, {"\x1b[32~", 0x5B00, true},
          {"\x1b[34~", 0x5D00, true}, {"\x1b[23$", 0x8700, true}, {"\x1b[24$", 0x8800, true},
          {"\x1b[23^", 0x8900},       {"\x1b[24@", 0x8A00, true}, {"\x1b[25^", 0x6000, true},
          {"\x1b\x1b[A", 0x9800},     {"\x1b\x1b[6~", 0xA100},    {"\x1b\x1b[11~", 0x6800},
          {"\x1b\x1bOa", 0x9800},
      },
      KeyDialect::Rxvt);
}

// The second [ of F1 to F5 must not be taken for a final byte, or the letter after it would come
// out as typed text. The numbers of the shifted keys skip 27 and 30, so F3 starts at 28 and F5 at
// 31.
TEST(KeyDecode, LinuxConsole) {
  ExpectKeys({
      {"\x1b[[A", 0x3B00},
      {"\x1b[[B", 0x3C00},
      {"\x1b[[C", 0x3D00},
      {"\x1b[[D", 0x3E00},
      {"\x1b[[E", 0x3F00},
      {"\x1b[17~", 0x4000},
      {"\x1b[1~", 0x47E0},
      {"\x1b[4~", 0x4FE0},
      {"\x1b[G", 0x4C00},
      {"\x1b[25~", 0x5400, true},
      {"\x1b[26~", 0x5500, true},
      {"\x1b[28~", 0x5600, true},
      {"\x1b[29~", 0x5700, true},
      {"\x1b[31~", 0x5800, true},
      {"\x1b[32~", 0x5900, true},
      {"\x1b[33~", 0x5A00, true},
      {"\x1b[34~", 0x5B00, true},
  });
}

TEST(KeyDecode, ShiftedFunctionKeysDependOnTheDialect) {
  // The same bytes, two terminals: rxvt's Shift+F1 is the console's F11.
  EXPECT_EQ(Decode("\x1b[23~", KeyDialect::Standard).code, 0x8500);
  // A wrong dialect gives a valid but different key rather than an error, so the caller has to
  // choose it before decoding.
  EXPECT_EQ(Decode("\x1b[23~", KeyDialect::Rxvt).code, 0x5400);
  EXPECT_EQ(Decode("\x1b[25~", KeyDialect::Standard).code, 0x5400);
  EXPECT_EQ(Decode("\x1b[25~", KeyDialect::Rxvt).code, 0x5600);
  // The $ form reads the same in both dialects, as the Rxvt test shows; it is the ~ form of these
  // numbers that depends on the terminal.
  EXPECT_EQ(Decode("\x1b[23$", KeyDialect::Standard).code, 0x8700);
  // TERM values carry suffixes, so a comparison with "rxvt" alone would miss this one.
  EXPECT_EQ(KeyDialectOf("rxvt-unicode-256color"), KeyDialect::Rxvt);
  EXPECT_EQ(KeyDialectOf("rxvt"), KeyDialect::Rxvt);
  EXPECT_EQ(KeyDialectOf("xterm-256color"), KeyDialect::Standard);
  EXPECT_EQ(KeyDialectOf("linux"), KeyDialect::Standard);
  // getenv returns null when TERM is not set, and that result can be passed straight in.
  EXPECT_EQ(KeyDialectOf(nullptr), KeyDialect::Standard);
}

// The form is character ; modifiers : event u, with events 1 for press and 2 for repeat, both of
// which give the key. The final byte decides what the number means: 13u is Enter, 13~ is F3. Shift
// comes from the modifier even when the letter is lower case (120;4u is 1 + Shift 1 + Alt 2).
// Numbers from 57399 up are keypad keys, whose cursor codes end in 00h: Up is 4800h here and 48E0h
// from the arrow key.
TEST(KeyDecode, KittyKeyboardProtocol) {
  ExpectKeys({
      {"\x1b[27u", 0x011B},          {"\x1b[27;3u", 0x0100},
      {"\x1b[13;2u", 0x1C0D, true},  {"\x1b[13;5u", 0x1C0A},
      {"\x1b[13;3u", 0x1C0D, true},  {"\x1b[9;2u", 0x0F00, true},
      {"\x1b[127;3u", 0x0E00},       {"\x1b[108;6u", 0x260C, true},
      {"\x1b[99;5u", 0x2E03},        {"\x1b[99;5:1u", 0x2E03},  // explicit press event
      {"\x1b[99;5:2u", 0x2E03},                                 // repeat
      {"\x1b[122;5u", 0x2C1A},       {"\x1b[106;5u", 0x240A},
      {"\x1b[104;5u", 0x2308},       {"\x1b[105;5u", 0x1709},  // Ctrl+I is not Tab
      {"\x1b[32;5u", 0x3920},        {"\x1b[120;3u", 0x2D00},
      {"\x1b[97;3u", 0x1E00},        {"\x1b[120;4u", 0x2D00, true},
      {"\x1b[92;3u", 0xAB00},        {"\x1b[47;3u", 0x3500},
      {"\x1b[48;3u", 0x0B00},        {"\x1b[165;3u", 0x7D00},
      {"\x1b[108;7u", 0x260C, true}, {"\x1b[P", 0x3B00},
      {"\x1b[13~", 0x3D00},          {"\x1b[13;2~", 0x5600, true},
      {"\x1b[57413u", 0x4E2B},       {"\x1b[57412u", 0x4A2D},
      {"\x1b[57414u", 0xE00D},       {"\x1b[57399u", 0x5230},
      {"\x1b[57407u", 0x4838},       {"\x1b[57409u", 0x532E},
      {"\x1b[57410u", 0xE02F},       {"\x1b[57419u", 0x4800},
      {"\x1b[57420u", 0x5000},       {"\x1b[57417u", 0x4B00},
      {"\x1b[57418u", 0x4D00},       {"\x1b[57422u", 0x5100},
      {"\x1b[57423u", 0x4700},       {"\x1b[57425u", 0x5200},
      {"\x1b[57426u", 0x5300},       {"\x1b[57419;5u", 0x8D00},
      {"\x1b[57413;5u", 0x9000},
  });
}

// The locks are further bits in the same modifier number: Caps Lock 64 and Num Lock 128. 69 is 1 +
// 4 + 64, Ctrl with Caps Lock on. 129 is 1 + 128: the Num Lock bit proves that this terminal
// reports locks, so the missing 64 means Off. With neither bit, as in 1;5A, a terminal that
// reports no locks would send the same, and the answer is Unknown.
TEST(KeyDecode, KittyLockBitsTellCapsLock) {
  struct CapsCase {
    std::string_view bytes;
    uint16_t code;
    bool shift;
    CapsReport caps;
  };
  const CapsCase cases[] = {
      {"\x1b[99;69u", 0x2E03, false, CapsReport::On},     // Ctrl + caps
      {"\x1b[1;65A", 0x48E0, false, CapsReport::On},      // Up, caps only
      {"\x1b[13;66u", 0x1C0D, true, CapsReport::On},      // Shift+Enter + caps
      {"\x1b[27;129u", 0x011B, false, CapsReport::Off},   // num lock, no caps
      {"\x1b[27;193u", 0x011B, false, CapsReport::On},    // both locks
      {"\x1b[1;5A", 0x8DE0, false, CapsReport::Unknown},  // xterm sends no locks
      {"\x1b[A", 0x48E0, false, CapsReport::Unknown},    {"a", 0x1E61, false, CapsReport::Unknown},
  };
  // A lock must not leak into the key: the code and Shift have to match what the same key gives
  // without the lock bits.
  for (const CapsCase& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    DecodeResult r = Decode(c.bytes);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.shift, c.shift);
    EXPECT_EQ(r.caps, c.caps);
  }
}

TEST(KeyDecode, ModifyOtherKeysAndTmuxExtendedKeys) {
  ExpectKeys({
      {"\x1b[27;5;99~", 0x2E03},
      {"\x1b[27;2;13~", 0x1C0D, true},
      {"\x1b[27;6;76~", 0x260C, true},
      {"\x1b[27;6;108~", 0x260C, true},
      {"\x1b[27;3;120~", 0x2D00},
      {"\x1b[27;5;9~", 0x9400},
      {"\x1b[27;2;9~", 0x0F00, true},
      {"\x1b[27;5;127~", 0x0E7F},
      {"\x1b[27;3;92~", 0xAB00},
      {"\x1b[27;5;105~", 0x1709},
      {"\x1b[27;5;106~", 0x240A},
      {"\x1b[27;5;27~", 0x011B},
      // tmux 3.3a with extended-keys on
      {"\x1b[13;2u", 0x1C0D, true},
      {"\x1b[76;6u", 0x260C, true},
      {"\x1b[1~", 0x47E0},
      {"\x1b[4~", 0x4FE0},
  });
}

// After ESC [ M exactly three bytes follow and may hold any value, even ESC, so they have to be
// counted and not parsed. Motion reports are handed on as well; DecodeMouseReport sorts them out
// later.
TEST(KeyDecode, MouseReportsAreNotMine) {
  const std::string_view reports[] = {
      "\x1b[<0;10;5M",      "\x1b[<0;10;5m", "\x1b[<2;80;25M", "\x1b[<35;1;1M",
      "\x1b[M !!",  // X10: ESC [ M and three bytes
      "\x1b[M\x1b\x1b\x1b",
  };
  for (std::string_view m : reports) {
    SCOPED_TRACE(Hex(m));
    std::string more(m);
    // Without a key behind the report, a result that claimed the rest of the buffer would go
    // unnoticed.
    more += "\x1b[A";
    DecodeResult r = Decode(more);
    EXPECT_EQ(r.status, DecodeStatus::NotMine);
    EXPECT_EQ(r.used, m.size());
    // ESC [ M alone must wait although M can end a sequence, or its three data bytes would be
    // decoded as typed keys.
    for (std::size_t n = 1; n < m.size(); ++n)
      EXPECT_EQ(Decode(m.substr(0, n)).status, DecodeStatus::Partial) << n;
  }
}

// The low two bits of the number are the button; 4 marks Shift, 32 motion and 64 the wheel. So 4
// is the left button with Shift, and 35 is 32 + 3, motion. X10 adds 32 to the byte: a space is
// button 0, 22h is button 2, and '#' (23h) is 3, a release. The last case is as long as an X10
// report, so length alone may not pass for one.
TEST(KeyDecode, MouseReportsGiveButtonPressAndRelease) {
  struct Case {
    std::string_view bytes;
    bool valid;
    uint8_t button;
    bool pressed;
  } cases[] = {
      {"\x1b[<0;10;5M", true, 0, true},   {"\x1b[<0;10;5m", true, 0, false},
      {"\x1b[<2;80;25M", true, 2, true},  {"\x1b[<2;80;25m", true, 2, false},
      {"\x1b[<4;1;1M", true, 0, true},     // Shift held
      {"\x1b[<35;1;1M", false, 0, false},  // motion
      {"\x1b[<64;1;1M", false, 0, false},  // wheel
      {"\x1b[M !!", true, 0, true},        // X10 press of the left button
      {"\x1b[M\x22!!", true, 2, true},    {"\x1b[M#!!", true, 3, false},  // X10 release
      {"\x1b[<0;10M", false, 0, false},   {"\x1b[A\x1b[A", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    MouseReport m =
        DecodeMouseReport(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(m.valid, c.valid);
    // The button and direction mean nothing in an invalid report, so they are not compared.
    if (!c.valid) continue;
    EXPECT_EQ(m.button, c.button);
    EXPECT_EQ(m.pressed, c.pressed);
  }
  // The last answer lacks the $ and so is none, although its numbers look right.
  const std::string_view replies[] = {"\x1b[?1000;1$y", "\x1b[?1000;0$y", "\x1b[?1006;4$y",
                                      "\x1b[?1000;1y"};
  // Matched to replies by index: a new answer needs its entry here and a higher bound in the loop
  // below.
  const ModeReply want[] = {{1000, 1}, {1000, 0}, {1006, 4}, {-1, 0}};
  for (int i = 0; i < 4; ++i) {
    ModeReply r =
        DecodeModeReply(reinterpret_cast<const uint8_t*>(replies[i].data()), replies[i].size());
    EXPECT_EQ(r.mode, want[i].mode) << i;
    // State 0 is a real answer, so a caller has to look at mode, not state, to learn whether there
    // was a reply.
    if (want[i].mode >= 0) {
      EXPECT_EQ(r.state, want[i].state) << i;
    }
  }
}

struct DropCase {
  std::string_view bytes;
  std::size_t used;  // bytes dropped from the front
};

// A dropped sequence must not take real input with it. ESC [ 1 03h uses three of its four bytes,
// so the Ctrl+C that broke it is decoded next, and E3h 41h uses one, which keeps the 'A'. Some
// neighbours of real keys are here too: 1;1R is a cursor position reply, while 1;2R is Shift+F3.
TEST(KeyDecode, DropsWhatIsNoKey) {
  const DropCase cases[] = {
      // replies of the terminal
      {"\x1b[?1u", 5},
      {"\x1b[12;40R", 8},
      {"\x1b[1;1R", 6},
      {"\x1b[?62;22c", 9},
      {"\x1b[>41;354;0c", 12},
      {"\x1b[?1;2$y", 8},
      {"\x1b[4;2$y", 7},
      // key releases and keys without a code
      {"\x1b[99;5:3u", 9},
      {"\x1b[1;1:3A", 8},
      {"\x1b[57441u", 8},  // a Shift key alone
      {"\x1b[57376u", 8},  // F13
      // unknown complete sequences
      {"\x1b[200~", 6},
      {"\x1b[I", 3},
      {"\x1b[O", 3},
      {"\x1b[99x", 5},
      {"\x1b[1 q", 5},
      {"\x1bOz", 3},
      {"\x1bO5Z", 4},
      {"\x1b[<1;2;3x", 9},
      {"\x1b[1;2M", 6},
      // broken sequences: dropped up to the byte that broke them
      {"\x1b[1\x03", 3},
      {"\x1b[[Z", 3},
      {"\x1bO1\x03", 3},
      // UTF-8 that is no key, or no UTF-8
      {"\xc3\xa9", 2},
      {"\xe3\x81\x82", 3},
      {"\xf0\x9f\x93\xbb", 4},
      {"\x80", 1},
      {"\xbf", 1},
      {"\xff", 1},
      {"\xc0\xaf", 1},
      {"\xe3\x41", 1},
      {"\xed\xa0\x80", 3},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    DecodeResult r = Decode(c.bytes);
    // The status is Complete and used is above 0 even without a key, so a caller can step over the
    // bytes at once and does not wait for more.
    EXPECT_EQ(r.status, DecodeStatus::Complete);
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(r.shift);
    EXPECT_EQ(r.used, c.used);
  }
}

TEST(KeyDecode, EscBeforeWhatIsNoKeyStaysEsc) {
  // Esc pressed just before noise must not vanish with it.
  for (std::string_view s : {"\x1b\x1b[99x"sv, "\x1b\xff"sv, "\x1b\x1b[<0;1;1M"sv}) {
    SCOPED_TRACE(Hex(s));
    DecodeResult r = Decode(s);
    EXPECT_EQ(r.code, 0x011B);
    // One byte is used, so the noise stays in the buffer and is judged by itself in the next call.
    EXPECT_EQ(r.used, 1u);
  }
  // Two ESC bytes may begin Alt with a cursor key, as in ESC ESC [ A. The 'x' rules that out, so
  // they become Alt+Esc and the 'x' is left as a key of its own.
  DecodeResult alt = Decode("\x1b\x1bx");
  EXPECT_EQ(alt.code, 0x0100);
  EXPECT_EQ(alt.used, 2u);
}

// Without a length limit, a sequence with no end would stay Partial and hold back all later keys.
// The first buffer is 2 + 40 + 1 bytes and an 'x', so 43 are used.
TEST(KeyDecode, OverlongSequenceIsDroppedNotLeftWaiting) {
  std::string params;
  for (int i = 0; i < 20; ++i) params += "1;";
  std::string withFinal = "\x1b[" + params + "A" + "x";
  DecodeResult r = Decode(withFinal);
  EXPECT_EQ(r.status, DecodeStatus::Complete);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.used, withFinal.size() - 1);  // the final went with it; 'x' stays

  // With no final byte in 42 bytes the decoder gives up and uses them all.
  std::string endless = "\x1b[" + std::string(40, '1');
  r = Decode(endless);
  EXPECT_EQ(r.status, DecodeStatus::Complete);
  EXPECT_EQ(r.used, endless.size());

  // 27 bytes are still within the limit; the random test below lets Partial reach 33 at most.
  std::string shortish = "\x1b[" + std::string(25, '1');
  EXPECT_EQ(Decode(shortish).status, DecodeStatus::Partial);

  // ESC O also takes digits before its final byte, so it needs the same limit.
  std::string ss3 = "\x1bO" + std::string(40, '1');
  r = Decode(ss3);
  EXPECT_EQ(r.status, DecodeStatus::Complete);
  EXPECT_EQ(r.used, ss3.size());
}

TEST(KeyDecode, PartialInput) {
  for (std::string_view s :
       {"\x1b"sv, "\x1b["sv, "\x1b[1;"sv, "\x1bO"sv, "\x1bO5"sv, "\x1b\x1b"sv, "\x1b\x1b["sv,
        "\x1b\x1b[1"sv, "\x1b[["sv, "\xe3\x81"sv, "\xc2"sv, "\xf0\x9f\x93"sv, "\x1b\xc2"sv,
        "\x1b[<0;10;"sv, "\x1b[M \x21"sv, "\x1b[27;5;99"sv, "\x1b[2"sv}) {
    SCOPED_TRACE(Hex(s));
    // used is not checked, as it has a meaning only for Complete and NotMine.
    DecodeResult r = Decode(s);
    EXPECT_EQ(r.status, DecodeStatus::Partial);
    EXPECT_EQ(r.code, 0);
  }
}

// These bytes can be told apart only by the pause after them: ESC [ may be Alt+[ or the start of
// an arrow key. Two bytes become a key; longer remains are dropped whole, so that their digits do
// not turn up as typed text.
TEST(KeyDecode, TimedOutPrefixes) {
  struct TimedCase {
    std::string_view bytes;
    uint16_t code;
    bool shift;
    std::size_t used;
  };
  const TimedCase cases[] = {
      {"\x1b", 0x011B, false, 1},      // the Esc key
      {"\x1b[", 0x1B00, false, 2},     // Alt+[
      {"\x1bO", 0x1800, true, 2},      // Alt+Shift+O
      {"\x1b\x1b", 0x0100, false, 2},  // Alt+Esc
      {"\x1b\xc2", 0x011B, false, 2},  // Esc, then a cut-off character
      {"\x1b[1;", 0, false, 4},        // cut-off sequences go whole
      {"\x1b\x1b[", 0, false, 3},     {"\x1b[<0;1", 0, false, 6},
      {"\xe3\x81", 0, false, 2},      {"\x1bx", 0x2D00, false, 2},  // not partial: decoded as such
      {"\x1b[Ax", 0x48E0, false, 3},
  };
  for (const TimedCase& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    // In the last two cases nothing is cut off, so only the first key is taken: ESC [ A x uses 3
    // bytes and leaves the 'x'.
    DecodeResult r = DecodeTimedOut(Bytes(c.bytes), c.bytes.size());
    EXPECT_EQ(r.status, DecodeStatus::Complete);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.shift, c.shift);
    EXPECT_EQ(r.used, c.used);
  }
}

// Decodes a whole buffer key by key, as the keyboard back end does.
std::vector<uint16_t> DecodeAll(std::string_view s) {
  std::vector<uint16_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    DecodeResult r = DecodeKey(Bytes(s) + i, s.size() - i);
    // The whole input is at hand, so Partial can only mean that it ends inside a sequence. The
    // timeout then uses up the rest, and the loop ends.
    if (r.status == DecodeStatus::Partial) r = DecodeTimedOut(Bytes(s) + i, s.size() - i);
    EXPECT_GT(r.used, 0u);
    // EXPECT_GT records a failure but goes on, so without this break a result of 0 would loop for
    // ever.
    if (r.used == 0) break;
    // Mouse reports and dropped bytes add no code, but the position still moves past them.
    if (r.status == DecodeStatus::Complete && r.code) out.push_back(r.code);
    i += r.used;
  }
  return out;
}

TEST(KeyDecode, LongPasteDecodesKeyByKey) {
  std::string paste = "JA1ABC 13\r";
  paste +=
      "\x1b[A\x1b[1;5P\x1b[<0;3;4M"
      "q\xc3\xa9\xef\xbd\xb1\x80"
      "\x1b[99;5u\x1b[?1u";
  paste += "\x1b";  // cut off at the end: Esc
  // The first ten codes are the typed line with its Enter. The mouse report, the accented letter,
  // the stray 80h and the ?1u reply leave no entry, which makes 16 codes in all.
  std::vector<uint16_t> want = {0x244A, 0x1E41, 0x0231, 0x1E41, 0x3042, 0x2E43, 0x3920, 0x0231,
                                0x0433, 0x1C0D, 0x48E0, 0x5E00, 0x1071, 0x00B1, 0x2E03, 0x011B};
  EXPECT_EQ(DecodeAll(paste), want);

  // A long run of text, far longer than any sequence, loses nothing.
  std::string text;
  for (int i = 0; i < 500; ++i) text += "CQ TEST ";
  std::vector<uint16_t> codes = DecodeAll(text);
  // This has to be an ASSERT: the loop below indexes codes by positions in text and would read
  // past the end if any were missing.
  ASSERT_EQ(codes.size(), text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    EXPECT_EQ(codes[i] & 0xFF, static_cast<uint8_t>(text[i]));
}

TEST(KeyDecode, RandomInputAlwaysMovesOnAndNeverOverruns) {
  // The seed is fixed and the standard defines this generator's output, so a failing round comes
  // back on every run.
  std::mt19937 rng(12345);
  // Bytes that build sequences are made common so that the grammar is hit.
  static const char kCommon[] = "\x1b[O;:<?$^@~u0123456789ABCDPQRSZMmaH\x80\xc2\xe3\r\x7f";
  // The length leaves out the literal's terminator; the zero byte is then added on purpose as one
  // more input. Three bytes in four come from this alphabet, the rest are any value.
  std::string alphabet(kCommon, sizeof kCommon - 1);
  alphabet += '\0';
  for (int round = 0; round < 20000; ++round) {
    std::size_t len = 1 + rng() % 40;
    std::string buf;
    for (std::size_t i = 0; i < len; ++i)
      buf += rng() % 4 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xFF);
    DecodeResult r = Decode(buf, round % 2 ? KeyDialect::Rxvt : KeyDialect::Standard);
    if (r.status == DecodeStatus::Partial) {
      // The upper limit on waiting: any longer buffer must already have been decoded or dropped.
      ASSERT_LE(buf.size(), 33u) << Hex(buf);
      DecodeResult t = DecodeTimedOut(Bytes(buf), buf.size());
      ASSERT_EQ(t.status, DecodeStatus::Complete);
      ASSERT_EQ(t.used, buf.size()) << Hex(buf);
    } else {
      // Using 0 bytes would stall the caller's loop, and using more than the buffer holds would
      // carry it past the end.
      ASSERT_GE(r.used, 1u) << Hex(buf);
      ASSERT_LE(r.used, buf.size()) << Hex(buf);
    }
  }
}

// Every key code the program acts on, with what an operator presses for it
// in an ordinary xterm (no extended key protocol): the bytes it sends.
struct Reach {
  const char* what;
  std::string_view bytes;
  uint16_t code;   // wanted code
  // Cursor keys exist in two forms, E0h from the arrow block and 00h from the keypad (50E0h and
  // 5000h for Down), and either counts as reaching the key.
  uint16_t other;  // the other form of the same cursor key, 0 = none
  // False means that Shift is not checked, unlike in KeyCase, where it must be absent.
  bool shift;      // Shift must be reported
};

// Guards against a key that an ordinary terminal cannot send. Where xterm has no bytes for a
// combination, the row gives the replacement, such as Alt+Enter for Shift+Enter. A new key in the
// program needs a row here.
TEST(KeyDecode, EveryKeyOfTheProgramHasAnXtermKey) {
  const Reach keys[] = {
      // entry line
      {"Esc", "\x1b", 0x011B, 0, false},
      {"Enter", "\r", 0x1C0D, 0, false},
      {"Shift+Enter by Alt+Enter", "\x1b\r", 0x1C0D, 0, true},
      {"Space", " ", 0x3920, 0, false},
      {"Tab", "\t", 0x0F09, 0, false},
      {"+", "+", 0x272B, 0, false},
      {";", ";", 0x273B, 0, false},
      {"keypad +", "\x1bOk", 0x4E2B, 0, false},
      {"Down", "\x1b[B", 0x50E0, 0x5000, false},
      {"Backspace", "\x7f", 0x0E08, 0, false},
      {"Ctrl+H", "\x08", 0x2308, 0, false},
      {"Ctrl+D", "\x04", 0x2004, 0, false},
      {"Del", "\x1b[3~", 0x53E0, 0x5300, false},
      {"d", "d", 0x2064, 0, false},
      {"Ctrl+C", "\x03", 0x2E03, 0, false},
      {"c", "c", 0x2E63, 0, false},
      {"Ctrl+W", "\x17", 0x1117, 0, false},
      {"w", "w", 0x1177, 0, false},
      {"Ctrl+K", "\x0b", 0x250B, 0, false},
      {"k", "k", 0x256B, 0, false},
      {"Ctrl+A", "\x01", 0x1E01, 0, false},
      {"a", "a", 0x1E61, 0, false},
      {"Ctrl+E", "\x05", 0x1205, 0, false},
      {"e", "e", 0x1265, 0, false},
      {"Ctrl+F", "\x06", 0x2106, 0, false},
      {"Right", "\x1b[C", 0x4DE0, 0x4D00, false},
      {"Ctrl+B", "\x02", 0x3002, 0, false},
      {"l", "l", 0x266C, 0, false},
      {"Left", "\x1b[D", 0x4BE0, 0x4B00, false},
      {"Ins", "\x1b[2~", 0x52E0, 0x5200, false},
      {"Ctrl+J", "\n", 0x240A, 0, false},
      {"Ctrl+L", "\x0c", 0x260C, 0, false},
      {"Shift+Ctrl+L by Alt+Ctrl+L", "\x1b\x0c", 0x260C, 0, true},
      {"q", "q", 0x1071, 0, false},
      {"t", "t", 0x1474, 0, false},
      {"v", "v", 0x2F76, 0, false},
      {"Ctrl+V", "\x16", 0x2F16, 0, false},
      {"Ctrl+O", "\x0f", 0x180F, 0, false},
      {"Ctrl+P", "\x10", 0x1910, 0, false},
      {"r", "r", 0x1372, 0, false},
      {"s", "s", 0x1F73, 0, false},
      {"b", "b", 0x3062, 0, false},
      {"Ctrl+F2", "\x1b[1;5Q", 0x5F00, 0, false},
      {"Ctrl+F1", "\x1b[1;5P", 0x5E00, 0, false},
      {"F1", "\x1bOP", 0x3B00, 0, false},
      {"F2", "\x1bOQ", 0x3C00, 0, false},
      {"F3", "\x1bOR", 0x3D00, 0, false},
      {"F4", "\x1bOS", 0x3E00, 0, false},
      {"F5", "\x1b[15~", 0x3F00, 0, false},
      {"F6", "\x1b[17~", 0x4000, 0, false},
      {"F7", "\x1b[18~", 0x4100, 0, false},
      {"F8", "\x1b[19~", 0x4200, 0, false},
      {"Shift+F1", "\x1b[1;2P", 0x5400, 0, true},
      {"Shift+F2", "\x1b[1;2Q", 0x5500, 0, true},
      {"Shift+F3", "\x1b[1;2R", 0x5600, 0, true},
      {"Shift+F4", "\x1b[1;2S", 0x5700, 0, true},
      {"Shift+F5", "\x1b[15;2~", 0x5800, 0, true},
      {"Shift+F6", "\x1b[17;2~", 0x5900, 0, true},
      {"Shift+F7", "\x1b[18;2~", 0x5A00, 0, true},
      {"Shift+F8", "\x1b[19;2~", 0x5B00, 0, true},
      {"f", "f", 0x2166, 0, false},
      {"z", "z", 0x2C7A, 0, false},
      {"Ctrl+Z", "\x1a", 0x2C1A, 0, false},
      {"y", "y", 0x1579, 0, false},
      {"Ctrl+Y", "\x19", 0x1519, 0, false},
      {"u", "u", 0x1675, 0, false},
      {"Ctrl+U", "\x15", 0x1615, 0, false},
      {".", ".", 0x342E, 0, false},
      {"Ctrl+T", "\x14", 0x1414, 0, false},
      {"Ctrl+R", "\x12", 0x1312, 0, false},
      {"Ctrl+Q", "\x11", 0x1011, 0, false},
      {"i", "i", 0x1769, 0, false},
      {"Alt+K", "\x1bk", 0x2500, 0, false},
      {"x", "x", 0x2D78, 0, false},
      {"scan 35 by Alt+/", "\x1b/", 0x3500, 0, false},
      {"yen key by \\", "\\", 0x7D5C, 0, false},
      {"AB00 by Alt+\\", "\x1b\\", 0xAB00, 0, false},
      {"Alt+C",
       "\x1b"
       "c",
       0x2E00, 0, false},
      {"F9", "\x1b[20~", 0x4300, 0, false},
      {"F10", "\x1b[21~", 0x4400, 0, false},
      {"Shift+F10", "\x1b[21;2~", 0x5D00, 0, true},
      {"@", "@", 0x1A40, 0, false},
      {"scan 0B by Alt+0",
       "\x1b"
       "0",
       0x0B00, 0, false},
      {"^", "^", 0x0D5E, 0, false},
      {"Alt+U", "\x1bu", 0x1600, 0, false},
      {"PgDn", "\x1b[6~", 0x51E0, 0x5100, false},
      {"Ctrl+F10", "\x1b[21;5~", 0x6700, 0, false},
      {"Alt+E",
       "\x1b"
       "e",
       0x1200, 0, false},
      {"Alt+PgDn", "\x1b[6;3~", 0xA100, 0, false},
      {"_", "_", 0x735F, 0, false},
      {"Alt+H", "\x1bh", 0x2300, 0, false},
      {"h", "h", 0x2368, 0, false},
      {"End", "\x1b[F", 0x4FE0, 0x4F00, false},
      {"Alt+L", "\x1bl", 0x2600, 0, false},
      {"Alt+M", "\x1bm", 0x3200, 0, false},
      {"Alt+G", "\x1bg", 0x2200, 0, false},
      {"Alt+S", "\x1bs", 0x1F00, 0, false},
      {"Alt+N", "\x1bn", 0x3100, 0, false},
      {"Alt+T", "\x1bt", 0x1400, 0, false},
      {"Alt+Z", "\x1bz", 0x2C00, 0, false},
      {"Alt+B",
       "\x1b"
       "b",
       0x3000, 0, false},
      {"Alt+W", "\x1bw", 0x1100, 0, false},
      {",", ",", 0x332C, 0, false},
      {"Alt+X", "\x1bx", 0x2D00, 0, false},
      {"Up", "\x1b[A", 0x48E0, 0x4800, false},
      // edit mode
      {"Ctrl+N", "\x0e", 0x310E, 0, false},
      {"PgUp", "\x1b[5~", 0x49E0, 0x4900, false},
      {"Home", "\x1b[H", 0x47E0, 0x4700, false},
      {"m", "m", 0x326D, 0, false},
      // keyboard sending: text keys and Shift+Enter (above)
      {"p", "p", 0x1970, 0, false},
      {"?", "?", 0x353F, 0, false},
      {"/", "/", 0x352F, 0, false},
      {"=", "=", 0x0C3D, 0, false},
      {"-", "-", 0x0C2D, 0, false},
      {"A", "A", 0x1E41, 0, false},
      {"9", "9", 0x0A39, 0, false},
      {"half-width katakana", "\xef\xbd\xb1", 0x00B1, 0, false},
  };
  for (const Reach& k : keys) {
    SCOPED_TRACE(k.what);
    DecodeResult r = Decode(k.bytes);
    // The lone Esc needs this step, since a single ESC is Partial until the timeout.
    if (r.status == DecodeStatus::Partial) r = DecodeTimedOut(Bytes(k.bytes), k.bytes.size());
    EXPECT_EQ(r.status, DecodeStatus::Complete);
    EXPECT_EQ(r.used, k.bytes.size());
    // The test of k.other matters: without it, rows with 0 there would accept code 0, which means
    // dropped input.
    EXPECT_TRUE(r.code == k.code || (k.other && r.code == k.other))
        << std::hex << "got " << r.code << " want " << k.code;
    if (k.shift) {
      EXPECT_TRUE(r.shift);
    }
  }
}

}  // namespace
