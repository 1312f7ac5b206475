// The CW functions menu (Alt+C, and item 2 of the main menu): speed, CQ
// loop interval, sidetone, the letters of the number abbreviation, the
// stored messages, the weight, and tuning with the key line closed. Owns
// the menu and its windows; what it changes lasts until the program ends
// (the keyer's values in force, never the file or the Settings record).
#pragma once

#include <string>

#include "record/record.h"

// The seven items as drawn, rebuilt from the current values (Shift-JIS).
std::string CwMenuItem(int item);
// The menu until Esc. entry is the contact on the entry line (the message
// editor redraws the function-key bar for it).
void CwMenu(const QsoRecord& entry);

// The item actions on their own (each opens and closes its window).
void CwSpeedDialog();
void CwLoopDialog();
void CwToneDialog();
void CwAbbreviationDialog();
void CwMessageDialog(const QsoRecord& entry);
void CwWeightDialog();
void CwTune();
