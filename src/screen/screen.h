// Screen output: positioned cell writes into the video buffer with the change
// notice, whole-screen and single-row save slots, centred console text, the
// cursor shape, the video mode, the code-page query, user glyphs and the
// reverse switch around edit-mode drawing. The console layer itself is in
// platform/console.h; the terminal is the renderer's business.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/video.h"

// Start-up of the screen (once, before any drawing).
void VideoInit();
// Byte offset of cell (x, y), counted from 1.
int CellOffset(uint8_t x, uint8_t y);
// One cell, no change notice.
void PokeCell(int x, int y, uint8_t attr, uint8_t ch);
// Bytes of s from (x, y) on, each with attr; runs on into the next row past
// column 80 and stops at the end of the buffer. No change notice.
void PokeString(int x, int y, uint8_t attr, std::string_view s);
// As PokeCell / PokeString, with the change notice for the cells written.
void PutCell(int x, int y, uint8_t attr, uint8_t ch);
void PutString(int x, int y, uint8_t attr, std::string_view s);
void RefreshScreen();
// Blanks in the default attribute 15, then RefreshScreen.
void ClearScreen();
// One saved screen (a second save overwrites the first).
void SaveScreen();
void RestoreScreen();
// One saved row.
void SaveRow(int y);
void RestoreRow(int y);
// Console layer: writes s centred in the current row of the current window.
void WriteCentered(std::string_view s);
void HideCursor();
void ShowCursor();
void SetVideoMode(int mode);
// True when the display uses code page 437 (TAVO_CODEPAGE=437 in the
// environment, or the settings), false for the Japanese display.
bool IsCodePage437();
void SetCodePage437(bool on);
// Loads one user character shape (16 scan lines, bit 7 leftmost).
void LoadGlyph(const uint8_t bitmap[16], uint8_t code);
// The reverse switch: see the Screen section of docs/ARCHITECTURE.md.
void SetReverse(bool on);
bool ReverseOn();

inline constexpr uint8_t kDefaultAttr = 15;
