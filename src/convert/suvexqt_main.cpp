// suvexqt: turns a log (name.BIN, name.MEM) into the text listing name.TXT.
// Only the process set-up is here: the screen start-up, the standard streams,
// and a terminal put back in order when the operator breaks off with a signal.
#include <signal.h>
#include <unistd.h>

#include "base/cli.h"
#include "convert/suvexqt.h"
#include "screen/screen.h"

namespace {

bool outIsTty = false;

void OnSignal(int sig) {
  RestoreKeyTerminal();
  if (outIsTty) {
    static const char kReset[] = "\x1b[0m\n";
    ssize_t ignored = ::write(1, kReset, sizeof kReset - 1);
    (void)ignored;
  }
  ::_exit(128 + sig);
}

}  // namespace

int main(int argc, char** argv) {
  static const OptionHelp options[] = {
      {"name",
       "the log to convert: name.BIN (and name.MEM) into name.TXT; asked for when "
       "not given"},
  };
  if (AnswerHelpOrVersion(argc, argv, "suvexqt", "suvexqt [name]", options, 1,
                          "It asks for the log name (when not given) and the sent code, "
                          "then writes name.TXT. Manual: man suvexqt.") == 0)
    return 0;
  // The screen start-up sets up the 80 x 25 text buffer; nothing draws into
  // it, and no renderer runs: the converter writes plain lines.
  VideoInit();
  ConvertIo io;
  io.inTty = ::isatty(0) == 1;
  io.outTty = ::isatty(1) == 1;
  outIsTty = io.outTty;
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &sa, nullptr);
  // A vanished terminal or a closed pipe shows up as a write error.
  ::signal(SIGPIPE, SIG_IGN);
  return SuvexqtMain(argc, argv, io);
}
