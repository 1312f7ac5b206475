// The memo of a contact: one line of free text kept in LogName.mem, whose
// records are only ever appended (an edited memo is a new record and the
// contact points at it). Owns the memo dialog and the memo file's creation;
// the record count is kept by log/persist.h (NoteMemoRecords), the memo
// reset is log/persist.h's ResetMemo, and storing the contact is the
// caller's.
#pragma once

#include "record/record.h"

// The longest memo the dialog takes.
inline constexpr int kMemoTextMax = 73;

// Makes sure LogName.mem exists (an existing one is never touched) and sets
// the memo record count to its whole records. A file that cannot be created or
// read is told in the "Error" pop-up; the count is then 0 and the memo
// dialog tells again when it is used.
void OpenMemoFile();

// The memo dialog for qso. A changed memo (Enter) is appended to the memo
// file and synced before qso.memoNo is pointed at it; when the write fails
// the "Error" pop-up tells it and qso keeps its old memo. A memo number
// beyond the file is reported and left as it is.
void EditMemo(QsoRecord& qso);
