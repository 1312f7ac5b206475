// tavo-export as the operator meets it: the settings file, the log and memo
// files found as the logger names them, the output written whole or not at
// all, the counts of what was left out, the exit code.
#pragma once

struct ExportIo {
  int out = 1;  // standard output (--help, --version, -o -)
  int err = 2;  // messages
};

// Runs the program; returns the exit code: 0 done, 1 an error (nothing
// written), 2 written with records or memos left out.
int ExportMain(int argc, const char* const* argv, const ExportIo& io);
