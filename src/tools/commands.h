// The operator tools behind the entry line's command keys: one dispatcher
// that the program installs as the entry line's hook. Tools built later join
// its switch.
#pragma once

#include "log/entry.h"

// Runs the tool of command for r (arg: the log-window row for the Time
// pop-up). Commands whose tool is not built do nothing. Returns 0.
int ToolsCommand(EntryCommand command, int arg, QsoRecord& r);
