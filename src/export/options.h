// The command line of tavo-export: every option, its checks and the --help
// text. Returns what was given; the settings file and the files are the
// program's (program.h).
#pragma once

#include <string>
#include <vector>

#include "export/export.h"

struct ExportArgs {
  std::string logName;  // NAME or NAME.BIN as given
  ExportFormat format = ExportFormat::Cabrillo;
  std::string output;  // -o; "" = next to the log, "-" = standard output
  bool force = false;
  std::string config;      // --config; "" = tavo.cfg in the current directory
  std::string call, sent;  // given own call and sent code ("" = from tavo.cfg)
  bool haveCall = false, haveSent = false;
  int year = 0;
  bool haveOffset = false, localTime = false;
  int offsetMinutes = 0;
  CabrilloHeader header;  // the header options as given
  bool help = false, version = false;
};

// Fills args from the command line; false with a message for the operator
// (without the program name) when something is wrong.
bool ParseExportArgs(int argc, const char* const* argv, ExportArgs& args, std::string& error);

// The --help text.
std::string ExportHelp();
