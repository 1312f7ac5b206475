// The packet terminal's row of the entry line's key table.
#include "screen/keys.h"

#include "screen/keytable.h"
#include "serial/terminal.h"

namespace {

void TerminalKey(KeyContext&) {
  RunTerminal();
}

// clang-format off
const KeyRow kSerialKeys[] = {
  {Key::AltT, 0, 0, "Alt+T", kInFields, kAnyMode, kAnyShift, 0, TerminalKey, "packet terminal"},
};
// clang-format on

}  // namespace

void RegisterSerialKeys() {
  RegisterKeys(kSerialKeys);
}
