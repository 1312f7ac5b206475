// The key tables of the entry line and the edit mode, as the diagnostic
// shows them, and key names.
#include "diag/keytable.h"

#include <cstdio>

namespace {

struct KeyRow {
  uint16_t code;
  const char* action;
};

// The entry line (C = call field, N = number field).
const KeyRow kEntry[] = {
    {0x011B, "C,N abort sending / leave edit / main menu"},
    {0x0F09, "C: send msg 2 (8 if dupe), to number; N: msg 2"},
    {0x272B, "N: check exchange, msg 3 and log (msg 4 if bad)"},
    {0x273B, "N: check exchange, msg 3 and log (msg 4 if bad)"},
    {0x4E2B, "N: check exchange, msg 3 and log (msg 4 if bad)"},
    {0x5000, "N: check exchange, msg 3 and log (msg 4 if bad)"},
    {0x50E0, "N: check exchange, msg 3 and log (msg 4 if bad)"},
    {0x0E08, "C,N delete left of the cursor"},
    {0x2308, "C,N delete left of the cursor"},
    {0x2004, "C,N delete at the cursor"},
    {0x5300, "C,N delete at the cursor"},
    {0x53E0, "C,N delete at the cursor"},
    {0x2064, "C,N space at the cursor, move right"},
    {0x2E03, "C,N clear to the end of the field"},
    {0x2E63, "C,N clear to the end of the field"},
    {0x1117, "C,N clear the field"},
    {0x1177, "C,N clear the field"},
    {0x250B, "C,N clear the whole entry"},
    {0x256B, "C,N clear the whole entry"},
    {0x1E01, "C,N cursor to the first place"},
    {0x1E61, "C,N cursor to the first place"},
    {0x1205, "C,N cursor behind the last character"},
    {0x1265, "C,N cursor behind the last character"},
    {0x2106, "C,N cursor right"},
    {0x4D00, "C,N cursor right"},
    {0x4DE0, "C,N cursor right"},
    {0x3002, "C,N cursor left"},
    {0x266C, "C,N cursor left"},
    {0x4B00, "C,N cursor left"},
    {0x4BE0, "C,N cursor left"},
    {0x5200, "C,N insert mode on/off"},
    {0x52E0, "C,N insert mode on/off"},
    {0x240A, "C,N J mode on/off"},
    {0x1071, "C,N CQ flag on/off"},
    {0x1474, "C,N stamp the current time"},
    {0x2F76, "C,N type the time (Time pop-up)"},
    {0x2F16, "C,N type the time on the entry row"},
    {0x180F, "C,N time one minute back"},
    {0x1910, "C,N time one minute forward"},
    {0x1372, "C,N next readability digit"},
    {0x1F73, "C,N next strength digit"},
    {0x3062, "C,N next enabled band"},
    {0x5F00, "C,N next enabled band"},
    {0x5E00, "C,N previous enabled band"},
    {0x2166, "C,N switch message set"},
    {0x2C7A, "C,N start the CQ loop"},
    {0x2C1A, "C,N CQ loop, typing stops it"},
    {0x1579, "C,N CW speed up"},
    {0x1519, "C,N CW speed up"},
    {0x1675, "C,N CW speed down"},
    {0x1615, "C,N CW speed down"},
    {0x342E, "C,N fixed speed on/off"},
    {0x1414, "C,N sidetone on/off"},
    {0x1312, "C,N swap paddle dot and dash"},
    {0x1011, "C: paddle capture on/off"},
    {0x1769, "C,N keyboard CW sending"},
    {0x2500, "C,N keyboard CW sending"},
    {0x2D78, "C,N aux line pulse"},
    {0x3500, "C,N PTT on/off"},
    {0x7D5C, "C,N PTT on/off"},
    {0xAB00, "C,N PTT on/off"},
    {0x2E00, "C,N CW settings menu"},
    {0x4300, "C,N multiplier check"},
    {0x4400, "C,N partial check on this band"},
    {0x5D00, "C,N partial check on all bands"},
    {0x1A40, "C,N pattern check on this band"},
    {0x0B00, "C,N pattern check on all bands"},
    {0x0D5E, "C,N super check partial"},
    {0x1600, "C,N super check partial"},
    {0x5100, "C,N super check partial"},
    {0x6700, "C,N super check partial"},
    {0x1200, "C,N super check 2 box on/off"},
    {0xA100, "C,N super check 2 box on/off"},
    {0x0C5F, "C,N show the sub screen"},
    {0x735F, "C,N show the sub screen"},
    {0x2300, "C,N command help"},
    {0x2368, "C,N command help"},
    {0x4FE0, "C,N command help"},
    {0x2600, "C,N memory left"},
    {0x3200, "C,N memory left"},
    {0x2200, "C,N QSO graph"},
    {0x1F00, "C,N scratch sheet"},
    {0x3100, "C,N memo for this contact"},
    {0x1400, "C,N packet terminal"},
    {0x2C00, "C,N multiplier map"},
    {0x3000, "C,N backup with rotation"},
    {0x1100, "C,N backup to the backup directory"},
    {0x332C, "C,N main menu"},
    {0x2D00, "C,N exit"},
    {0x4800, "C,N edit mode (browse the log)"},
    {0x48E0, "C,N edit mode (browse the log)"},
};

const KeyRow kEdit[] = {
    {0x4800, "previous contact"},
    {0x48E0, "previous contact"},
    {0x1910, "previous contact"},
    {0x5000, "next contact"},
    {0x50E0, "next contact"},
    {0x310E, "next contact"},
    {0x4900, "page up"},
    {0x49E0, "page up"},
    {0x5100, "page down"},
    {0x51E0, "page down"},
    {0x4700, "first page"},
    {0x47E0, "first page"},
    {0x1C0D, "edit this contact"},
    {0x5200, "insert a contact"},
    {0x52E0, "insert a contact"},
    {0x5300, "delete the contact"},
    {0x53E0, "delete the contact"},
    {0x1519, "delete the contact"},
    {0x3062, "band of this and later contacts"},
    {0x326D, "mode of this and later contacts"},
    {0x011B, "leave edit mode"},
};

const char* kFnNames[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};

}  // namespace

std::string EntryKeyAction(uint16_t code, bool shift) {
  uint8_t ch = code & 0xFF;
  uint8_t scan = code >> 8;
  if (ch == 0x0D) return shift ? "C,N '#' before the exchange, log" : "C,N contact complete";
  if (ch == 0x20) return "C,N go to the other field";
  if (code == 0x260C) return shift ? "C: send QRL?" : "C: copy the last call";
  if (scan >= 0x3B && scan <= 0x42 && ch == 0)
    return "C,N send message " + std::to_string(scan - 0x3A);
  if (scan >= 0x54 && scan <= 0x5B && ch == 0)
    return "C,N edit/record message " + std::to_string(scan - 0x53);
  for (const KeyRow& r : kEntry)
    if (r.code == code) return r.action;
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '/' || ch == '?' || ch == '*')
    return "C,N typed into the field";
  return "";
}

std::string EditModeKeyAction(uint16_t code) {
  for (const KeyRow& r : kEdit)
    if (r.code == code) return r.action;
  return "";
}

std::string KeyName(uint16_t code) {
  uint8_t ch = code & 0xFF;
  uint8_t scan = code >> 8;
  char buf[48];
  if (ch == 0 || ch == 0xE0) {
    const char* grey = ch == 0xE0 ? " (grey)" : "";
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
