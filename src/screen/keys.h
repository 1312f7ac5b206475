// Keyboard input for the program: 16-bit key codes, the key waits that give
// time to the idle chain, Shift and Caps Lock. The codes come from the
// keyboard back end (platform/keyboard.h).
#pragma once

#include <cstdint>

// Key codes by name: scan code x 256 + character, as the PC keyboard gives
// them on the Japanese 106-key layout. The grey cursor keys have the low
// byte E0h, their keypad forms 00h (SameKey makes them one key).
namespace Key {
inline constexpr uint16_t Enter = 0x1C0D;
inline constexpr uint16_t Esc = 0x011B;
inline constexpr uint16_t Tab = 0x0F09;
inline constexpr uint16_t Backspace = 0x0E08;
inline constexpr uint16_t Space = 0x3920;
inline constexpr uint16_t Up = 0x48E0, UpPad = 0x4800;
inline constexpr uint16_t Down = 0x50E0, DownPad = 0x5000;
inline constexpr uint16_t Left = 0x4BE0, LeftPad = 0x4B00;
inline constexpr uint16_t Right = 0x4DE0, RightPad = 0x4D00;
inline constexpr uint16_t PgUp = 0x49E0, PgUpPad = 0x4900;
inline constexpr uint16_t PgDn = 0x51E0, PgDnPad = 0x5100;
inline constexpr uint16_t Home = 0x47E0, HomePad = 0x4700;
inline constexpr uint16_t End = 0x4FE0, EndPad = 0x4F00;
inline constexpr uint16_t Ins = 0x52E0, InsPad = 0x5200;
inline constexpr uint16_t Del = 0x53E0, DelPad = 0x5300;
// Control keys.
inline constexpr uint16_t CtrlA = 0x1E01, CtrlB = 0x3002, CtrlC = 0x2E03, CtrlD = 0x2004,
                          CtrlE = 0x1205, CtrlF = 0x2106, CtrlH = 0x2308, CtrlJ = 0x240A,
                          CtrlK = 0x250B, CtrlL = 0x260C, CtrlN = 0x310E, CtrlO = 0x180F,
                          CtrlP = 0x1910, CtrlQ = 0x1011, CtrlR = 0x1312, CtrlT = 0x1414,
                          CtrlU = 0x1615, CtrlV = 0x2F16, CtrlW = 0x1117, CtrlY = 0x1519,
                          CtrlZ = 0x2C1A;
// Lower-case letters, the command keys.
inline constexpr uint16_t a = 0x1E61, b = 0x3062, c = 0x2E63, d = 0x2064, e = 0x1265, f = 0x2166,
                          h = 0x2368, i = 0x1769, k = 0x256B, l = 0x266C, m = 0x326D, q = 0x1071,
                          r = 0x1372, s = 0x1F73, t = 0x1474, u = 0x1675, v = 0x2F76, w = 0x1177,
                          x = 0x2D78, y = 0x1579, z = 0x2C7A;
// Punctuation with a meaning of its own.
inline constexpr uint16_t Plus = 0x272B, Semicolon = 0x273B, PadPlus = 0x4E2B, Comma = 0x332C,
                          Period = 0x342E, At = 0x1A40, Caret = 0x0D5E, Underscore = 0x0C5F,
                          Underscore73 = 0x735F, Yen = 0x7D5C;
// Alt keys, and codes with no character that only the PC keyboard gives.
inline constexpr uint16_t AltB = 0x3000, AltC = 0x2E00, AltE = 0x1200, AltG = 0x2200, AltH = 0x2300,
                          AltK = 0x2500, AltL = 0x2600, AltM = 0x3200, AltN = 0x3100, AltS = 0x1F00,
                          AltT = 0x1400, AltU = 0x1600, AltW = 0x1100, AltX = 0x2D00, AltZ = 0x2C00,
                          AltPgDn = 0xA100, Alt0 = 0x0B00, AltSlash = 0x3500, AltYen = 0xAB00;
// Function keys; the shifted and Ctrl forms of F1..F8 follow F1's in steps
// of 100h.
inline constexpr uint16_t F1 = 0x3B00, F2 = 0x3C00, F8 = 0x4200, F9 = 0x4300, F10 = 0x4400;
inline constexpr uint16_t ShiftF1 = 0x5400, ShiftF8 = 0x5B00, ShiftF10 = 0x5D00;
inline constexpr uint16_t CtrlF1 = 0x5E00, CtrlF2 = 0x5F00, CtrlF10 = 0x6700;
}  // namespace Key

// The grey and keypad forms of a cursor key are the same key: both give the
// keypad form (low byte 00h); other codes are returned unchanged.
uint16_t SameKey(uint16_t code);
// True when code is the cursor key `pad` (given in its keypad form) in
// either form.
inline bool IsKey(uint16_t code, uint16_t pad) {
  return SameKey(code) == SameKey(pad);
}

// Waits for a key and returns it, without idle calls.
uint16_t ReadKeyCode();
// True when a key is waiting; it stays waiting.
bool KeyReady();
// One idle call, then KeyReady.
bool IdleKeyReady();
// Runs the idle chain while no key is waiting, then ReadKeyCode.
uint16_t WaitKey();
// WaitKey; escaped tells whether the key's low byte is 27 (Esc).
uint16_t WaitKeyEsc(bool& escaped);
// A Shift key was held with the key read last.
bool ShiftDown();
bool CapsLockOn();
