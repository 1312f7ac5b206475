// The key table of the settings file: one row per key with its group, how
// the key is matched, the kind of value, the accepted range, the field it
// sets and the rule that acts. Owns the matching and the number readers;
// reading lines and the end-of-file steps stay in settings.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How a key of the table is compared with the key of a line (in upper case).
enum class KeyMatch : uint8_t {
  Exact,    // the whole key
  Pattern,  // 'd' stands for a digit 1..9, 's' for the set letter A or B;
            // characters after the pattern are not looked at (so are
            // VFd_s, Fd_s, CQ2 and CQ3 matched)
  Bang,     // the line's key begins with '!'
};

// What the value is read as before the rule acts.
enum class ValueKind : uint8_t {
  Text,      // the value itself
  Number8,   // whole decimal number, low 8 bits kept, then the range test
  Number16,  // whole decimal number within the range
  Real,      // decimal number with an optional fraction
};

// What a rule gets: the line's parts and the value as read.
struct SettingValue {
  std::string_view key;      // the line's key in upper case
  std::string_view value;    // as written (group 1) or in upper case (2, 3)
  std::string_view written;  // the value as written, whatever the group
  std::string_view line;     // the line after the comment was cut (for '!')
  long number;               // Number8/Number16: the number (8-bit cut done)
  double real;               // Real: the number
  bool ok;                   // the value was read and lies in the range
  int digit;                 // Pattern keys: the digit 1..9
  int set;                   // Pattern keys: 1 for A, 2 for B
};

struct SettingKey {
  const char* key;  // upper case; see KeyMatch for the pattern letters
  uint8_t group;    // 1: value as written; 2 and 3: value in upper case
  KeyMatch match;
  ValueKind kind;
  long min, max;                         // range of a number (a Real is tested against it too)
  const char* field;                     // the Settings field the rule sets
  void (*apply)(const SettingValue& v);  // runs whenever the key matches
};

// In the order the lines are tested against them.
extern const SettingKey SettingKeys[];
extern const int SettingKeyCount;

// True when the line's key (upper case) matches the table key; digit and
// set are filled for pattern keys.
bool MatchSettingKey(const SettingKey& k, std::string_view upperKey, int& digit, int& set);

// A whole decimal number after leading blanks, nothing behind it. value is
// the number modulo 2^32 (enough for the 8-bit cut); exact tells whether it
// also fits in 32 bits unchanged.
bool ReadWholeNumber(std::string_view s, uint32_t& value, bool& exact);
// Digits, optionally a '.' and more digits, after leading blanks.
bool ReadDecimal(std::string_view s, double& value);
// text with every "$M" replaced by Settings.MyCall as it stands now.
std::string ReplaceMyCall(std::string_view text);
// a..z to A..Z, leaving the second byte of a Shift-JIS pair as it is.
std::string UpperValue(std::string_view s);
