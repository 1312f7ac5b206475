// The key tables of the entry line and the edit mode, as the diagnostic
// shows them, and key names.
#include "diag/keytable.h"

#include <cstdio>

#include "screen/editors.h"
#include "screen/keys.h"
#include "screen/keytable.h"

namespace {

// A key code holds the character in its low byte and the scan code in its high byte, and the
// functions here turn it into words. The two action functions search the key table through
// FindKey, so its rows must be registered before they are called; KeyName works from the code
// alone. A low byte of 0 or E0 marks an extended key, which has no character and is told by its
// scan code.
const char* kFnNames[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};

}  // namespace

// Asks the call and the number field separately, then merges the answers. Code 0635, the digit 5,
// is typed in the first and dropped by the second, which gives "C: typed into the field".
std::string EntryKeyAction(uint16_t code, bool shift) {
  uint8_t ch = code & 0xFF;
  // The field editors take every key with the character of Space or Enter
  // as that key.
  uint16_t k = ch == 0x20 ? Key::Space : ch == 0x0D ? Key::Enter : code;
  // A key's row acts; without one the field types the character or drops it.
  auto in = [&](uint8_t field) -> std::string {
    if (const KeyRow* r = FindKey(k, field, shift)) {
      std::string w = r->what;
      if (r->modes == kLogging) w += " (not in edit mode)";
      return w;
    }
    // Without this test the E0 of a grey key would be taken for a character to type.
    bool extended = ch == 0 || ch == 0xE0;
    return !extended && EntryFieldTypes(field, ch) ? "typed into the field" : "";
  };
  const std::string c = in(kInCall), n = in(kInNumber);
  // Equal answers must be caught first, or the next line would print the same words twice.
  if (!c.empty() && c == n) return "C,N " + c;
  if (!c.empty() && !n.empty()) return "C: " + c + "; N: " + n;
  if (!c.empty()) return "C: " + c;
  if (!n.empty()) return "N: " + n;
  return "";
}

std::string EditModeKeyAction(uint16_t code) {
  const KeyRow* r = FindKey(code, kInEditLoop, false);
  return r ? r->what : "";
}

std::string KeyName(uint16_t code) {
  uint8_t ch = code & 0xFF;
  uint8_t scan = code >> 8;
  char buf[48];
  if (ch == 0 || ch == 0xE0) {
    const char* grey = ch == 0xE0 ? " (grey)" : "";
    // Each range spans ten scan codes, so the index stays within 0 to 9: 3B gives F1 and 44 gives
    // F10.
    if (scan >= 0x3B && scan <= 0x44) return kFnNames[scan - 0x3B];
    if (scan >= 0x54 && scan <= 0x5D) return std::string("Shift+") + kFnNames[scan - 0x54];
    if (scan >= 0x5E && scan <= 0x67) return std::string("Ctrl+") + kFnNames[scan - 0x5E];
    if (scan >= 0x68 && scan <= 0x71) return std::string("Alt+") + kFnNames[scan - 0x68];
    switch (scan) {
      case 0x47:
        return std::string("Home") + grey;
      case 0x48:
        return std::string("Up") + grey;
      case 0x49:
        return std::string("PgUp") + grey;
      case 0x4B:
        return std::string("Left") + grey;
      case 0x4D:
        return std::string("Right") + grey;
      case 0x4F:
        return std::string("End") + grey;
      case 0x50:
        return std::string("Down") + grey;
      case 0x51:
        return std::string("PgDn") + grey;
      case 0x52:
        return std::string("Ins") + grey;
      case 0x53:
        return std::string("Del") + grey;
      case 0x85:
        return "F11";
      case 0x86:
        return "F12";
      case 0xA1:
        return "Alt+PgDn";
      case 0x99:
        return "Alt+PgUp";
      case 0x0F:
        return "Shift+Tab";
      default:
        break;
    }
    static const char kAltRow1[] = "1234567890";
    static const char kAltQ[] = "QWERTYUIOP";
    static const char kAltA[] = "ASDFGHJKL";
    static const char kAltZ[] = "ZXCVBNM";
    // The digits follow the keyboard row, so scan 02 is Alt+1 and 0B is Alt+0.
    if (scan >= 0x02 && scan <= 0x0B) return std::string("Alt+") + kAltRow1[scan - 2];
    if (scan >= 0x10 && scan <= 0x19) return std::string("Alt+") + kAltQ[scan - 0x10];
    if (scan >= 0x1E && scan <= 0x26) return std::string("Alt+") + kAltA[scan - 0x1E];
    if (scan >= 0x2C && scan <= 0x32) return std::string("Alt+") + kAltZ[scan - 0x2C];
    if (scan == 0x35) return "Alt+/";
    if (scan == 0xAB) return "Alt+\\ (PTT key)";
    std::snprintf(buf, sizeof buf, "scan %02Xh", scan);
    return buf;
  }
  switch (ch) {
    case 0x1B:
      return "Esc";
    case 0x0D:
      // Enter and Ctrl+M share the character 0D; only the scan code separates them, as with
      // Backspace and Ctrl+H below.
      return scan == 0x1C ? "Enter" : "Ctrl+M";
    case 0x09:
      return "Tab";
    case 0x08:
      return scan == 0x0E ? "Backspace" : "Ctrl+H";
    case 0x20:
      return "Space";
    default:
      break;
  }
  if (ch < 0x20) {
    // Adding 40 hex turns a control character into its letter: 01 becomes A.
    std::snprintf(buf, sizeof buf, "Ctrl+%c", ch + 0x40);
    return buf;
  }
  if (ch < 0x7F) {
    std::snprintf(buf, sizeof buf, "'%c'", ch);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "byte %02Xh", ch);
  return buf;
}
