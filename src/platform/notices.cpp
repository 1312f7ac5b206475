// The kept start-up notices.
#include "platform/notices.h"

#include <cstdio>
#include <cstring>

#include "platform/terminal.h"

namespace {

// Gathers notices in one static buffer, empty from the start, and echoes them to stderr until the
// terminal opens.
char kept[2048];

}  // namespace

void StartupNotice(const char* line) {
  std::size_t used = std::strlen(kept);
  std::snprintf(kept + used, sizeof kept - used, "%s", line);
  if (!TerminalIsOpen()) std::fputs(line, stderr);
}

const char* StartupNotices() {
  return kept;
}

void ResetStartupNotices() {
  kept[0] = '\0';
}
