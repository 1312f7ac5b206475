// The voice memory's set-up as the settings file asks for it (SOUND ON):
// the BLASTER environment variable and InitVoice. Owns the BLASTER values.
// The card is voice/card.h's, recording and playback voice/memory.h's.
#pragma once

#include <cstdint>
#include <string_view>

// The card's resources as BLASTER gives them; 255 where a field is missing
// or not a number.
struct BlasterRecord {
  uint16_t BlasterBase;  // A: base I/O address, hexadecimal
  uint8_t BlasterIrq;    // I: IRQ line
  uint8_t BlasterDma8;   // D: 8-bit DMA channel (must be there, not used)
  uint8_t BlasterDma16;  // H: 16-bit DMA channel, 5..7
};
extern BlasterRecord Blaster;

// The value after the first occurrence of letter, up to the next space or
// the end: decimal, or hexadecimal when hex; 255 when the letter is absent
// or the characters are not a number (or do not fit the field: 16 bits for
// the base, 8 bits for the others).
uint16_t BlasterValue(std::string_view text, char letter, bool hex);
// Fills Blaster from text (turned to upper case first); true when the
// values are usable: text not empty, A, I and D present, H 5, 6 or 7.
bool ParseBlaster(std::string_view text);
// ParseBlaster of the environment variable BLASTER (missing = empty).
bool GetBlasterSettings();

// The SOUND ON set-up, once the settings are read: a BLASTER variable that
// is set but malformed writes "Invalid or non-existant BLASTER environment
// variable" as a line at the cursor, waits a second and leaves the voice
// memory off; a missing one is no error here (the card is an ALSA device).
// Then the voice memory's device is opened for playback; on success
// SoundExit joins the exit chain and the memory is ready (VoiceMemoryReady,
// voice/playback.h). When it
// cannot be opened the operator is told once on standard error (while no
// screen is up) and the voice memory stays off. Does nothing when the voice
// memory is set up already.
void InitVoice();
// Back to the state at program load (tests): BLASTER, the card, the memory.
void ResetVoice();
