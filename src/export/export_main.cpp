// tavo-export: writes a log (name.BIN, name.MEM) as a Cabrillo 3.0 log or an
// ADIF 3.1 file. Only the process set-up is here.
#include <signal.h>

#include "export/program.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output shows up as a write error.
  ::signal(SIGPIPE, SIG_IGN);
  return ExportMain(argc, argv, ExportIo{});
}
