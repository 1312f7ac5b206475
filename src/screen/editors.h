// The three single-line field editors: EditField (fixed width, character
// classes, Esc flag), EditLine (up to 255 bytes scrolled through a narrower
// field, Ctrl-key commands) and EditWord (EditLine without Ctrl keys; Space
// ends it like Enter). Each runs its own key loop.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

// Character classes, on the low byte of a key code.
bool IsLetterClass(uint8_t c);  // a-z A-Z : _ - space
bool IsDigitClass(uint8_t c);   // 0-9
bool IsSymbolClass(uint8_t c);  // / . $ ? ~ @ >

// What the entry line's fields type: true when a key with the character c
// and no row of the key table is typed into the field (kInCall or kInNumber
// of screen/keytable.h). The call field takes A-Z, 0-9 and / ? # * ., the
// number field A-Z alone; lower-case letters are never typed. The one rule
// of the field editors, and of what tavo-keys tells.
bool EntryFieldTypes(uint8_t field, uint8_t c);

// x, y: window-relative from 1. maxLen (1..255) is both the field's width and
// the text's limit; an initial text longer than it is cut to it. Every key's
// redraw covers the whole width, however wide.
void EditField(int x, int y, int maxLen, bool allowLetters, bool allowDigits, bool allowSymbols,
               std::string_view initial, ShortString& result, bool& escaped);
// EditLine, EditWord: the text is kept to maxLen bytes from the start; Esc
// gives back initial uncut. initial may be a view of result.
void EditLine(ShortString& result, int x, int y, int width, int maxLen, std::string_view initial);
// attr: the attribute of the line the word stands in (the entry line's 0Fh,
// or 4Fh while a logged contact is edited).
void EditWord(ShortString& result, int x, int y, int width, int maxLen, std::string_view initial,
              uint8_t attr);
