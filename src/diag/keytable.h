// What each key code does on the entry line and in edit mode, as words, and
// a readable name for a key code. The key diagnostic shows these so that an
// operator can check a terminal key by key; the entry line's come from the
// registered rows of the key table, which the program registers first.
#pragma once

#include <cstdint>
#include <string>

// The entry line's action for code (fields C and/or N) as the rows of the
// key table give it, or "" when the key does nothing there. shift: a Shift key was held
// (Shift+Enter, Shift+Ctrl+L).
std::string EntryKeyAction(uint16_t code, bool shift);
// The edit mode's action for code as its rows of the key table give it, or "".
std::string EditModeKeyAction(uint16_t code);
// A name for the key that gives code on a PC keyboard ("Ctrl+F1", "Alt+C",
// "'a'", "Up (grey)").
std::string KeyName(uint16_t code);
