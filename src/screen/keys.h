// Keyboard input for the program: 16-bit key codes, the key waits that give
// time to the idle chain, Shift and Caps Lock. The codes come from the
// keyboard back end (platform/keyboard.h).
#pragma once

#include <cstdint>

// Key codes used across the program.
namespace Key {
inline constexpr uint16_t Enter = 0x1C0D;
inline constexpr uint16_t Esc = 0x011B;
inline constexpr uint16_t Tab = 0x0F09;
inline constexpr uint16_t Backspace = 0x0E08;
inline constexpr uint16_t CtrlH = 0x2308;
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
inline constexpr uint16_t CtrlA = 0x1E01, CtrlB = 0x3002, CtrlD = 0x2004, CtrlE = 0x1205,
                          CtrlF = 0x2106;
inline constexpr uint16_t F1 = 0x3B00, F10 = 0x4400;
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
// WaitKey; escaped := the key's low byte is 27.
uint16_t WaitKeyEsc(bool& escaped);
// A Shift key was held with the key read last.
bool ShiftDown();
bool CapsLockOn();
