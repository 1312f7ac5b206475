// The edit mode over the logged contacts: entered with Up from the entry
// line, a cursor over the log window's 20 contact rows that walks the log,
// and the changes made there (edit, insert, delete, band and mode of a
// contact and all later ones). Owns the edit loop's state and its rows of
// the key table (place kInEditLoop). Every change goes through
// log/change.h; the lines are drawn from the list, which is what the file
// holds or, after a write that failed, what it is still to hold.
#pragma once

#include <cstdint>

#include "record/record.h"

// The edit loop's cursor: the contact at position q stands on row
// Row + q - Pos when that lies in 1..20; the last contact of the log is on
// row 20 or below the window.
struct EditLoopState {
  int Row;    // 1..20, log-window line of the cursor
  long Pos;   // 0-based file position of the contact on it
  bool Done;  // Esc, the exit command, or the last contact deleted
};
extern EditLoopState EditLoop;

// Up in either field: with the edit mode off and contacts in the log, the
// edit loop until Esc; the entry line (current) goes on as it was.
void EnterEditMode(QsoRecord& current);

// The edit loop's rows of the key table (Up, Down, PgUp, PgDn, Home, Enter,
// Ins, Del, b, m, Esc), registered with the log core's rows.
void RegisterEditModeKeys();
