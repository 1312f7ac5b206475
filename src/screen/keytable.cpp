// The registered rows of the entry line's key table and the look-up.
#include "screen/keytable.h"

#include "screen/keys.h"

namespace {

// Entry-line keys number about a hundred; a fixed array keeps start-up
// free of allocation and the order of registration.
constexpr std::size_t kMaxRows = 256;
const KeyRow* Rows[kMaxRows];
std::size_t RowCount = 0;

bool ShiftFits(const KeyRow& row, bool shift) {
  return row.shift == kAnyShift || (row.shift == kShifted) == shift;
}

}  // namespace

bool RowHasCode(const KeyRow& row, uint16_t code, int* index) {
  uint16_t k = SameKey(code);
  int n = row.count > 1 ? row.count : 1;
  for (int i = 0; i < n; ++i) {
    if (k == SameKey(static_cast<uint16_t>(row.code + i * 0x100))) {
      if (index) *index = i;
      return true;
    }
  }
  if (row.alt != 0 && k == SameKey(row.alt)) {
    if (index) *index = 0;
    return true;
  }
  return false;
}

void RegisterKeys(const KeyRow* rows, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const KeyRow& row = rows[i];
    // A row for the same key, fields and shift is replaced in place.
    std::size_t at = RowCount;
    for (std::size_t j = 0; j < RowCount; ++j) {
      const KeyRow& old = *Rows[j];
      if (old.code == row.code && old.alt == row.alt && old.count == row.count &&
          old.fields == row.fields && old.shift == row.shift) {
        at = j;
        break;
      }
    }
    if (at == RowCount) {
      if (RowCount == kMaxRows) return;
      ++RowCount;
    }
    Rows[at] = &row;
  }
}

void ResetKeyTable() {
  RowCount = 0;
}

const KeyRow* FindKey(uint16_t code, uint8_t field, bool shift, int* index) {
  // Rows registered later for the same key win over earlier, more general
  // ones (a subsystem narrowing a key to one shift state).
  for (std::size_t j = RowCount; j-- > 0;) {
    const KeyRow& row = *Rows[j];
    if ((row.fields & field) && ShiftFits(row, shift) && RowHasCode(row, code, index)) return &row;
  }
  return nullptr;
}

std::size_t KeyRowCount() {
  return RowCount;
}

const KeyRow& KeyRowAt(std::size_t i) {
  return *Rows[i];
}
