// The dispatcher from entry-line commands to the operator tools.
#include "tools/commands.h"

#include "tools/memo.h"
#include "tools/timeentry.h"

// Picks the tool by a switch and hands it the caller's record to work on; arg matters only to the
// Time pop-up, and the result is 0 on every path.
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
