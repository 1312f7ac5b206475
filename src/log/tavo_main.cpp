// The tavo program: the log core's main program with the subsystems outside
// the log core wired into the entry line. Keys whose subsystem is not built
// yet stay unwired and do nothing.
#include "keyer/engine.h"
#include "keyer/output.h"
#include "log/entry.h"
#include "log/main.h"
#include "log/windows.h"
#include "platform/exitchain.h"
#include "settings/settings.h"

namespace {

// The keyer's controls that the keyer offers today.
int KeyerCommands(EntryCommand command, int, QsoRecord&) {
  switch (command) {
    case EntryCommand::SpeedUp:
      SpeedUp();
      break;
    case EntryCommand::SpeedDown:
      SpeedDown();
      break;
    case EntryCommand::ToggleFixedSpeed:
      ToggleFixedSpeed();
      break;
    case EntryCommand::ToggleSidetone:
      ToggleSidetone(76, 14);
      Settings.Sidetone = KeyerOutput.Sidetone.load();
      return 0;
    case EntryCommand::AuxPulse:
      AuxPulse();
      return 0;
    case EntryCommand::TogglePtt:
      TogglePtt();
      return 0;
    default:
      return 0;
  }
  // The speed keys: the CW window shows the keyer's speed.
  Settings.Wpm = KeyerSettings.Wpm.load();
  RedrawCwValues();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  EntryCommandHook = KeyerCommands;
  int code = TavoMain(argc, argv);
  ExitProgramWithCode(code);
}
