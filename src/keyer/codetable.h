// The Morse code table: one row of 16 element codes per character byte,
// built in and extended from the pattern file "tavo.cod". Owns the element
// codes, CodeTable and the pattern-file reader; playing the codes is the
// engine's (keyer/engine.h).
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kCodesPerRow = 16;

// Element codes: the timed steps of the send banks.
inline constexpr uint8_t ElementGap = 0x00;
inline constexpr uint8_t DitMark = 0x01;
inline constexpr uint8_t CharGap = 0x02;
inline constexpr uint8_t DahMark = 0x03;
inline constexpr uint8_t AuxOn = 0x04;
inline constexpr uint8_t AuxOff = 0x05;
inline constexpr uint8_t NextSlot = 0x09;
inline constexpr uint8_t PttOnCode = 0x10;
inline constexpr uint8_t LineBreakCode = 0x14;  // no action: the keyboard ring's line break
inline constexpr uint8_t PttOffCode = 0x1F;
inline constexpr uint8_t PttDelayCode = 0x55;
inline constexpr uint8_t PttHoldCode = 0xA2;
inline constexpr uint8_t PaddleEndCode = 0xAA;
inline constexpr uint8_t VoiceStartCode = 0xB0;
inline constexpr uint8_t ShortWaitCode = 0xB1;
inline constexpr uint8_t VoiceWaitCode = 0xB2;
inline constexpr uint8_t HoldCode = 0xBB;
inline constexpr uint8_t LoopRepeatCode = 0xC1;
inline constexpr uint8_t CqRepeatCode = 0xCC;
inline constexpr uint8_t VoiceLoopWaitCode = 0xD1;
inline constexpr uint8_t LoopWaitCode = 0xDD;
inline constexpr uint8_t CallSkipCode = 0xEE;
inline constexpr uint8_t EndCode = 0xFF;

// Row c, positions 1..16 at [0..15]. A row whose first code is 0xFF has no
// pattern. Written at program load, read by the main program only.
extern uint8_t CodeTable[256][kCodesPerRow];

inline bool HasPattern(uint8_t c) {
  return CodeTable[c][0] != EndCode;
}

// Fills CodeTable with the built-in rows (every other row 0xFF).
void BuildCodeTable();
// Applies the lines of a "tavo.cod" text to CodeTable. Returns the number of
// rows changed.
int ApplyCodeFileText(std::string_view text);
// Reads the file (name found ignoring case) and applies it. Missing file:
// false, nothing changed. A read error after opening ends the program with
// the I/O error report, as for the settings file.
bool ReadCodeFile(const char* path);
