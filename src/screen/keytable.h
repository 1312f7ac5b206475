// The entry line's key table: which key does what, in which field and mode.
// Every subsystem that gives the entry line a key adds its rows here with a
// registration call of its own (RegisterEntryKeys of the log core,
// RegisterToolKeys of the tools, ...), made once at start-up; the entry line
// looks a key up and runs the row's action. The key diagnostic and the key
// map's test read the same rows. Owns the registered rows only: what an
// action does is its subsystem's.
#pragma once

#include <cstddef>
#include <cstdint>

struct QsoRecord;

// Where a row acts: the call field, the number (exchange) field, or the
// edit mode's loop over the logged contacts (not a field: its keys are
// looked up with kInEditLoop alone).
enum : uint8_t { kInCall = 1, kInNumber = 2, kInFields = kInCall | kInNumber, kInEditLoop = 4 };
// When it acts: while contacts are logged, while a logged contact is edited.
enum : uint8_t { kLogging = 1, kEditing = 2, kAnyMode = kLogging | kEditing };
// What a row needs of the Shift key (Shift+Enter is Enter with Shift held).
enum : uint8_t { kAnyShift = 0, kUnshifted = 1, kShifted = 2 };
// Row flags.
enum : uint8_t {
  // A Tab message being sent is not reloaded for the call before the key
  // acts (keys that only move or change the fields, and Space and Enter,
  // which leave the field at once). Every other key reloads it first.
  kKeepsTab = 1,
};

// How the field editor goes on after a key.
enum class KeyAfter : uint8_t {
  Stay,      // the next key
  Leave,     // leave the field at once (Space, Enter)
  EndField,  // redraw the field, then leave it
  Return,    // leave the field at once, without the checks on leaving it
};

// One key as the field editor hands it to a row's action.
struct KeyContext {
  QsoRecord& r;      // the contact on the entry line
  bool callField;    // in the call field (else the number field)
  bool editMode;     // a logged contact is being edited
  char* field;       // the field's places (call or rcvd)
  int places;        // their number
  int& cursor;       // 1..places
  int index;         // 0-based place of the key in a row of several codes (F1..F8)
  bool& tabPending;  // a Tab message's live call field is still to go out
  KeyAfter after;    // set by the action
};

struct KeyRow {
  uint16_t code;     // the key (cursor keys in either form)
  uint16_t alt;      // the other key of a pair, 0 for none
  uint8_t count;     // consecutive scan codes from code (F1..F8: 8), 0 or 1 for one
  const char* name;  // the key as the key map names it ("Alt+T")
  uint8_t fields;    // kInCall, kInNumber
  uint8_t modes;     // kLogging, kEditing; in the other mode the key does nothing
  uint8_t shift;     // kAnyShift, kUnshifted, kShifted
  uint8_t flags;     // kKeepsTab
  void (*action)(KeyContext& ev);
  const char* what;  // what it does, in a few words (the key diagnostic)
};

// Adds rows; the array must live as long as the program (a static table).
// A later row for a key, field and shift that a row already has takes its
// place.
void RegisterKeys(const KeyRow* rows, std::size_t n);
template <std::size_t N>
void RegisterKeys(const KeyRow (&rows)[N]) {
  RegisterKeys(rows, N);
}
// Forgets every row (tests).
void ResetKeyTable();

// The row for code in the field (kInCall or kInNumber) with Shift as it
// was; its place in a row of several codes in index. Null when none.
const KeyRow* FindKey(uint16_t code, uint8_t field, bool shift, int* index = nullptr);
// True when the row acts in this mode.
inline bool ActsIn(const KeyRow& row, bool editMode) {
  return (row.modes & (editMode ? kEditing : kLogging)) != 0;
}
// Every registered row, in registration order (the key diagnostic, tests).
std::size_t KeyRowCount();
const KeyRow& KeyRowAt(std::size_t i);
// True when code is one of the row's codes.
bool RowHasCode(const KeyRow& row, uint16_t code, int* index = nullptr);
