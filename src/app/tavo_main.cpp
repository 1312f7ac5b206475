// The tavo program: start-up, the contest and the stop steps, then the exit
// chain on the way out.
#include "app/startup.h"
#include "platform/exitchain.h"

int main(int argc, char** argv) {
  // Before anything touches the terminal or a file.
  if (TavoHelpOrVersion(argc, argv) == 0) return 0;
  int code = TavoMain(argc, argv);
  ExitProgramWithCode(code);
}
