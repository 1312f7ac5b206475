// The tavo program: the log core's main program. The subsystems outside the
// log core and the keyer (voice recording, the CW menu, keyboard and paddle
// sending, the operator tools, the terminal, the edit mode) are wired here
// into EntryCommandHook and Hooks as they are built; until then their keys
// do nothing.
#include "log/main.h"
#include "platform/exitchain.h"

int main(int argc, char** argv) {
  int code = TavoMain(argc, argv);
  ExitProgramWithCode(code);
}
