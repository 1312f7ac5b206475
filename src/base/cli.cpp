// The help and version answers.
#include "base/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/version.h"

// Answers the first argument after the program name that is exactly --version or --help, so with
// both given the earlier one decides; -1 tells the caller to go on with its own options. Help
// passes over the options twice, first for the widest form, then to print every row padded to that
// width.
int AnswerHelpOrVersion(int argc, const char* const* argv, const char* program,
                        const char* synopsis, const OptionHelp* options, int count,
                        const char* footer) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", VersionLine(program).c_str());
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("Usage: %s\n", synopsis);
      // Starts at 9, the longer of the two forms printed below the options, so those rows line up
      // even when count is 0.
      std::size_t width = std::strlen("--version");
      for (int k = 0; k < count; ++k) width = std::max(width, std::strlen(options[k].form));
      if (count > 0) std::printf("\nOptions:\n");
      for (int k = 0; k < count; ++k)
        std::printf("  %-*s  %s\n", static_cast<int>(width), options[k].form, options[k].what);
      std::printf("  %-*s  %s\n  %-*s  %s\n", static_cast<int>(width), "--help", "this text",
                  static_cast<int>(width), "--version", "the version");
      if (footer && *footer) std::printf("\n%s\n", footer);
      return 0;
    }
  }
  return -1;
}
