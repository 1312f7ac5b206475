// Keyboard sending: the operator types into a small window and the keyer
// sends with type-ahead from a ring of 160 character slots in bank 0, the
// window showing which characters have gone out. Owns the ring's state and
// the window; the timing is the tick handler's (keyer/tick.cpp), the
// messages that F1..F8 queue are keyer/messages.h's.
#pragma once

#include <cstdint>

#include "record/record.h"

inline constexpr int kKbSlots = 160;
inline constexpr int kKbColumns = 39;
inline constexpr int kKbRows = 5;

struct KbEchoRecord {
  uint8_t x;   // column of the character in the window
  int line;    // running line number
  uint8_t ch;  // the character ('{' an empty line)
};

struct KeyboardRingState {
  int KbWriteSlot;                    // next slot to write, 1..160
  int KbEchoSlot;                     // next slot to show as sent
  int KbCursorX;                      // 1..39
  int KbCursorY;                      // 1..5
  int KbLine;                         // running line number of the next character
  int KbNextX;                        // column recorded for the next character
  int KbScroll;                       // lines scrolled out of the window
  KbEchoRecord KbEcho[kKbSlots + 1];  // [1..160]
  bool ReverseEcho;                   // the -R option: sent characters in 4Fh instead of 09h
};
extern KeyboardRingState KbRing;

// The ring's start values (all 1, KbScroll 0); ReverseEcho is kept.
void ResetKeyboardRing();
// The window cleared, bank 0 all EndCode, the ring at its start, ReadPos 1,
// the tone off and the key register 0.
void ClearKeyboardRing();
// Queues one character (nothing for one without a pattern): its record,
// its cell in white, the cursor on, its code row into the write slot and
// HoldCode into the slot after it.
void QueueKbChar(uint8_t ch);
// The ring has room for one more character.
bool KbRingHasRoom();
// The keyboard-sending window until Esc (sending stopped, PTT off) or ';' /
// Shift+Enter (left with the text still going out). entry is the contact
// being typed, for the macros of the messages that F1..F8 queue.
void KeyboardMode(const QsoRecord& entry);
