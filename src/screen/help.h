// The command help (three pages, Page Up / Page Down, Esc) and the pick list
// (up to 12 entries, Up/Down wrapping, Enter or Esc) with the remembered
// choice of every list. Help lines and list entries are Shift-JIS bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

inline constexpr int kHelpPages = 3;
inline constexpr int kHelpLines = 21;
// The help text, page by page (Shift-JIS), converted by InitHelp from its
// UTF-8 source below (kept for the round-trip check).
extern ShortStr<45> HelpText[kHelpPages][kHelpLines];
extern const char* const HelpTextUtf8[kHelpPages][kHelpLines];
// Page shown last (1..3).
extern uint8_t HelpPage;
// Remembered choice of the pick lists 1..10 (index 0 unused).
extern uint16_t PickChoice[11];
// Titles of the pick lists 1..10.
extern ShortStr<10> PickTitle[11];

// The program's lists (Shift-JIS, padded to one width).
extern ShortStr<20> MainMenuEntries[12];
extern ShortStr<20> BandEntries[12];
extern ShortStr<20> ModeEntries[12];
inline constexpr int kPickMain = 1, kPickBand = 2, kPickMode = 3;

// Start state: page 1, every remembered choice 1, texts converted.
void InitHelp();
void ShowHelp(bool restoreReverse);
void PickFromList(int id, const ShortStr<20> entries[12], int x, int y, uint16_t& choice);
// The log core tells the pick list whether the log is in edit mode.
extern bool PickInEditMode;
