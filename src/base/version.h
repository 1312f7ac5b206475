// The version every program tells with --version: one place for all of
// them, set by the build (the project version, and the git revision when
// the tree was built from a checkout).
#pragma once

#include <string>

// "0.9.0" or "0.9.0 (git 1a2b3c4)".
std::string ProgramVersion();
// "<program> 0.9.0 (git 1a2b3c4)", the line --version prints.
std::string VersionLine(const char* program);
