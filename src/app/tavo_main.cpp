// The tavo program: the log core's main program. The subsystems outside the
// log core and the keyer (voice recording, the CW menu, keyboard and paddle
// sending, the terminal, the edit mode and the remaining operator tools) are
// wired here into EntryCommandHook and Hooks as they are built; until then
// their keys do nothing.
#include "log/entry.h"
#include "log/main.h"
#include "platform/exitchain.h"
#include "tools/commands.h"
#include "tools/memo.h"

int main(int argc, char** argv) {
  EntryCommandHook = ToolsCommand;
  Hooks.openMemoFile = OpenMemoFile;
  int code = TavoMain(argc, argv);
  ExitProgramWithCode(code);
}
