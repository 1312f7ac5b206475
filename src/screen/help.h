// The command help (three pages, Page Up / Page Down, Esc) and the pick list
// (up to 12 entries, Up/Down wrapping, Enter or Esc) with the remembered
// choice of every list. Help lines and list entries are Shift-JIS bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

inline constexpr int kHelpPages = 3;
inline constexpr int kHelpLines = 21;
inline constexpr int kPickMain = 1, kPickBand = 2, kPickMode = 3;

// The help text, page by page, as written (UTF-8); HelpTexts holds it in
// Shift-JIS.
extern const char* const HelpTextUtf8[kHelpPages][kHelpLines];

// What the help and the pick lists show, in Shift-JIS. Converted from the
// UTF-8 source on first use and never changed after, so it is no part of the
// run state and needs no reset.
struct HelpTextTables {
  ShortStr<45> pages[kHelpPages][kHelpLines];  // the help text, page by page
  ShortStr<10> pickTitle[11];                  // titles of the pick lists 1..10
  // The program's lists, each entry padded to its list's width; unused
  // entries are empty.
  ShortStr<20> mainMenu[12];
  ShortStr<20> band[12];
  ShortStr<20> mode[12];
};
const HelpTextTables& HelpTexts();

// What the help and the pick lists keep between showings.
struct HelpState {
  uint8_t page;             // help page shown last (1..kHelpPages)
  uint16_t pickChoice[11];  // remembered choice of the pick lists 1..10 (0 unused)
};
extern HelpState Help;

// Start state of Help: page 1, every remembered choice 1.
void InitHelp();
// restoreReverse: the caller draws in reverse (edit mode) and wants it back
// on when the dialog closes; it is off while the dialog shows.
void ShowHelp(bool restoreReverse);
// choice: the entry taken (1..n), 0 after Esc or for a list without entries;
// the list id's remembered choice is where the bar starts and what a taken
// entry becomes.
void PickFromList(int id, const ShortStr<20> entries[12], int x, int y, uint16_t& choice,
                  bool restoreReverse);
