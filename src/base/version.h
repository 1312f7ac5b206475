// The version every program tells with --version and the exports state: one
// place for all of them, set by the build (the project version, and the git
// revision when the tree was built from a checkout). Also where the
// programs' documents and sample files are: beside an installed program
// (PREFIX/share/...), or in the checkout when it runs from its build tree.
#pragma once

#include <string>

// "0.9.0": the release, as the package, the manual pages and the exports
// name it.
std::string ReleaseVersion();
// "0.9.0" or "0.9.0 (git 1a2b3c4)".
std::string ProgramVersion();
// "<program> 0.9.0 (git 1a2b3c4)", the line --version prints.
std::string VersionLine(const char* program);

// The operator's documents (README.md, KEYS.md, HARDWARE.md): the checkout's
// files when the program runs from the build tree it was built in, else
// PREFIX/share/doc/tavo/ of the installed program. A file name in it.
std::string DocumentPath(const std::string& file);
// The sample files (tavo.cfg, TAVO.SPC, ...): the checkout's examples/ from
// the build tree, else PREFIX/share/tavo/examples/.
std::string SamplePath(const std::string& file);
// True when the program runs from the build tree it was built in.
bool RunningFromBuildTree();
