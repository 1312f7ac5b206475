// The tavo program: the log core's main program. The subsystems outside the
// log core and the keyer (voice recording, the CW menu, keyboard and paddle
// sending, the terminal, the edit mode and the remaining operator tools) are
// wired here into EntryCommandHook and Hooks as they are built; until then
// their keys do nothing.
#include "log/entry.h"
#include "log/main.h"
#include "platform/exitchain.h"
#include "tools/memo.h"
#include "tools/timeentry.h"

namespace {

// The operator tools behind the entry line's keys.
int ToolsCommand(EntryCommand command, int arg, QsoRecord& r) {
  switch (command) {
    case EntryCommand::EditMemo:
      EditMemo(r);
      break;
    case EntryCommand::TimePopup:
      EditQsoTime(r, arg);
      break;
    case EntryCommand::StepMinuteBack:
      StepMinuteBack(r);
      break;
    case EntryCommand::StepMinuteForward:
      StepMinuteForward(r);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  EntryCommandHook = ToolsCommand;
  Hooks.openMemoFile = OpenMemoFile;
  int code = TavoMain(argc, argv);
  ExitProgramWithCode(code);
}
