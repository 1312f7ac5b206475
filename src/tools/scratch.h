// The scratch sheet: stations noted while listening (frequency, call,
// exchange, typed in one line), kept in memory for the run and offered as a
// pick list by Alt+S, whose first row takes a new note and whose other rows
// copy a noted station into the entry line's contact. Owns the sheet; the
// entry line redraws the contact afterwards.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"
#include "record/record.h"

inline constexpr int kScratchRows = 11;
inline constexpr std::size_t kScratchNoteSize = 29;
// Row 1: ten blanks, "New", two blanks, "data", ten blanks.
inline constexpr std::string_view kScratchNewRow = "          New  data          ";

struct ScratchSheetState {
  ShortStr<56> rows[kScratchRows];  // row 1 the New data row, then the notes; ends at an empty row
};
extern ScratchSheetState Scratch;

// Row 1 set, every note row empty.
void InitScratchSheet();
// The 29-byte note of a typed line: a blank, the frequency in 7 bytes, the
// call in 12, the exchange in 9; blanks and commas separate the words, a
// leading one leaves the frequency empty, a fourth word is dropped.
std::string FormatScratchNote(std::string_view text);
// Adds a note behind the last one; on a full sheet the oldest is dropped.
void AddScratchNote(std::string_view note);
// The rows in use, the New data row included (1..11).
int ScratchRowCount();
// The dialog for qso (the entry line's contact).
void ScratchSheet(QsoRecord& qso);
