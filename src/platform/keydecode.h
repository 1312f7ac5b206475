// The key decoder: a pure function from terminal input bytes to the 16-bit
// key codes of the PC keyboard BIOS (scan code x 256 + character), with the
// Shift state the terminal reported. It knows xterm, VTE, Konsole, kitty
// (CSI u), xterm modifyOtherKeys, tmux, screen, rxvt and the Linux console.
// It never waits: the Esc timeout belongs to the caller (keyboard.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

enum class DecodeStatus {
  Complete,  // a key (or nothing, code 0) was decoded from `used` bytes
  Partial,   // the bytes could begin a longer sequence: wait for more
  NotMine,   // `used` bytes belong to another reader (mouse reports)
};

enum class CapsReport : uint8_t { Unknown, On, Off };

struct DecodeResult {
  DecodeStatus status;
  std::size_t used;  // bytes consumed (Complete, NotMine)
  uint16_t code;     // key code; 0 = consumed bytes that are no key (dropped)
  bool shift;        // a Shift key was reported held with this key
  CapsReport caps;   // Caps Lock as reported with this key, if at all
};

// Decodes the first key in buf[0..len). len > 0.
DecodeResult DecodeKey(const uint8_t* buf, std::size_t len);

// Terminals that give the same bytes another meaning. Only the shifted
// function keys differ: the Linux console (and xterm's F13..F20) send
// Shift+F1..F8 as CSI 25~..34~, rxvt sends Shift+F1..F10 as CSI 23~..34~
// (where its F11 and F12 fall as well).
enum class KeyDialect : uint8_t { Standard, Rxvt };
// The dialect of a terminal from its TERM value (null: Standard).
KeyDialect KeyDialectOf(const char* term);
DecodeResult DecodeKey(const uint8_t* buf, std::size_t len, KeyDialect dialect);

// Called when a Partial buffer saw no further byte within the Esc timeout:
// a lone ESC becomes Esc (011Bh), ESC + one byte becomes that byte with Alt
// (ESC + the lead byte of a cut-off character stays Esc), a longer cut-off
// sequence is dropped (code 0). used covers the whole buffer. A buffer that
// is not Partial is decoded as DecodeKey does.
DecodeResult DecodeTimedOut(const uint8_t* buf, std::size_t len);
DecodeResult DecodeTimedOut(const uint8_t* buf, std::size_t len, KeyDialect dialect);

// The scan code of a printable byte on the Japanese 106-key layout
// (letters, digits, symbols; 0 when the byte has no key).
uint8_t ScanCodeOf(uint8_t ch);

// A mouse report as DecodeKey hands it on (NotMine): the SGR form
// ESC [ < b ; x ; y M (press) or m (release), and the X10 form ESC [ M b x y
// whose release names no button. button: 0 left, 1 middle, 2 right, 3 any
// (an X10 release); wheel and motion reports are no button change.
struct MouseReport {
  bool valid;  // a button press or release
  uint8_t button;
  bool pressed;
};
MouseReport DecodeMouseReport(const uint8_t* buf, std::size_t len);

// The terminal's answer to the mode query ESC [ ? n $ p: ESC [ ? n ; s $ y.
// mode n and state s (0 unknown to the terminal, 1 set, 2 reset,
// 3 permanently set, 4 permanently reset); mode -1 when buf is no answer.
struct ModeReply {
  int mode;
  int state;
};
ModeReply DecodeModeReply(const uint8_t* buf, std::size_t len);
