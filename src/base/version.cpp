// The version text, from the definitions the build gives this file.
#include "base/version.h"

#ifndef TAVO_VERSION
#define TAVO_VERSION "0"
#endif
#ifndef TAVO_REVISION
#define TAVO_REVISION ""
#endif

std::string ProgramVersion() {
  std::string v = TAVO_VERSION;
  std::string rev = TAVO_REVISION;
  if (!rev.empty()) v += " (git " + rev + ")";
  return v;
}

std::string VersionLine(const char* program) {
  return std::string(program) + " " + ProgramVersion();
}
