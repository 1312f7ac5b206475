// The version text, and the documents' places, from the definitions the
// build gives this file.
#include "base/version.h"

#include <unistd.h>

#include <climits>

#ifndef TAVO_VERSION
#define TAVO_VERSION "0"
#endif
#ifndef TAVO_REVISION
#define TAVO_REVISION ""
#endif
// The build tree and the checkout it was made from; the install layout
// relative to PREFIX.
#ifndef TAVO_BUILD_DIR
#define TAVO_BUILD_DIR ""
#endif
#ifndef TAVO_SOURCE_DIR
#define TAVO_SOURCE_DIR ""
#endif
#ifndef TAVO_BIN_SUBDIR
#define TAVO_BIN_SUBDIR "bin"
#endif
#ifndef TAVO_DOC_SUBDIR
#define TAVO_DOC_SUBDIR "share/doc/tavo"
#endif
#ifndef TAVO_DATA_SUBDIR
#define TAVO_DATA_SUBDIR "share/tavo"
#endif
#ifndef TAVO_INSTALL_PREFIX
#define TAVO_INSTALL_PREFIX "/usr/local"
#endif

namespace {

// The folder of the running program, "" when /proc does not tell it.
std::string ProgramDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, std::size_t(n));
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// PREFIX of the running program: its folder less the bin folder; the
// configured prefix when the program lies elsewhere.
std::string Prefix() {
  std::string dir = ProgramDir();
  const std::string bin = std::string("/") + TAVO_BIN_SUBDIR;
  if (dir.size() > bin.size() && dir.compare(dir.size() - bin.size(), bin.size(), bin) == 0)
    return dir.substr(0, dir.size() - bin.size());
  if (dir == bin) return "";  // a program in /bin: the prefix is the root
  return TAVO_INSTALL_PREFIX;
}

}  // namespace

std::string ReleaseVersion() {
  return TAVO_VERSION;
}

std::string ProgramVersion() {
  std::string v = TAVO_VERSION;
  std::string rev = TAVO_REVISION;
  if (!rev.empty()) v += " (git " + rev + ")";
  return v;
}

std::string VersionLine(const char* program) {
  return std::string(program) + " " + ProgramVersion();
}

bool RunningFromBuildTree() {
  const std::string build = TAVO_BUILD_DIR;
  return !build.empty() && ProgramDir() == build;
}

std::string DocumentPath(const std::string& file) {
  if (RunningFromBuildTree())
    return std::string(TAVO_SOURCE_DIR) + (file == "README.md" ? "/" : "/docs/") + file;
  return Prefix() + "/" + TAVO_DOC_SUBDIR + "/" + file;
}

std::string SamplePath(const std::string& file) {
  if (RunningFromBuildTree()) return std::string(TAVO_SOURCE_DIR) + "/examples/" + file;
  return Prefix() + "/" + TAVO_DATA_SUBDIR + "/examples/" + file;
}
