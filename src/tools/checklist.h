// The check-partial list and its two windows: the list of known contest
// calls read at start-up, the one-off "Super Check Partial" pop-up (every
// entry containing the typed call, page by page) and the "SuperCheck2" side
// box that follows the call field as it is typed, with '?' as a wildcard.
// Owns the list, the box's open switch and the drawing of both windows;
// when to refresh or close the box is the entry line's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record/record.h"

// An entry is the line of the file cut to this many bytes.
inline constexpr std::size_t kCheckEntryMax = 20;
// A list never holds more entries than this (some 80 times the largest call
// lists in use); the lines after it are not read, and start-up says so.
inline constexpr std::size_t kCheckListMaxEntries = 4'000'000;

struct CheckListState {
  // The entries in file order, each followed by '\n' (no entry holds one),
  // so a search for a text runs over the whole list at once.
  std::string text;
  // Where entry i starts in text; one more element than there are entries.
  std::vector<uint32_t> start{0};
  bool superCheck2Open = false;  // the SuperCheck2 box is shown
};
extern CheckListState CheckList;

// Empty list, box closed (start-up state).
void ResetCheckList();
// Reads the list from the file named by the settings (see LoadCheckListFrom).
void LoadCheckList();
// Reads the list from name: a file that cannot be opened gives the empty
// list and no message; otherwise " name read" is written at the console
// cursor and the line ended. Comment lines (a ';' first) are skipped, every
// other line is an entry of its first 20 bytes, unchanged otherwise.
void LoadCheckListFrom(std::string_view name);

std::size_t CheckEntryCount();
std::string_view CheckEntry(std::size_t i);

// The call of qso up to its first blank (at most 10 bytes); its first byte
// is always taken, blank or not.
std::string_view SearchText(const QsoRecord& qso);
// Without '?' in p: p occurs anywhere in t. With one: t starts with p, each
// '?' standing for any one byte.
bool WildMatch(std::string_view p, std::string_view t);
// The first entry at or after `from` containing s (or, for FindWildMatch,
// matched by the pattern); CheckEntryCount() when there is none.
std::size_t FindContaining(std::string_view s, std::size_t from);
std::size_t FindWildMatch(std::string_view p, std::size_t from);

// The "Super Check Partial" pop-up for qso's call: 36 entries a page in
// three groups of twelve, any key for the next page, Esc to stop.
void SuperCheckPartial(const QsoRecord& qso);
// Opens the SuperCheck2 box when closed (empty, with its frame), erases it
// when open. The caller redraws what the box covered.
void ToggleSuperCheck2();
bool SuperCheck2Open();
// Refills the open box with the first 16 entries qso's call matches.
void UpdateSuperCheck2(const QsoRecord& qso);
