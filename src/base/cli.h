// --help and --version, the same way for every program: the option list
// one line an option, and the version line. These long options come before
// a program's own options and touch neither the terminal nor any file.
#pragma once

struct OptionHelp {
  const char* form;  // as typed: "-Lnn", "name"
  const char* what;  // what it does, a few words
};

// When argv holds --help or --version: the help (synopsis, then the options
// aligned) or the version line on standard output; returns 0, the exit code.
// Otherwise -1 and nothing printed.
int AnswerHelpOrVersion(int argc, const char* const* argv, const char* program,
                        const char* synopsis, const OptionHelp* options, int count,
                        const char* footer);
