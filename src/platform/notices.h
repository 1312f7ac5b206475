// Start-up notices (a port that is not connected, no audio output, a
// voice or rig set-up that failed): told on standard error while the
// screen is not up yet, and kept, so that start-up can show them once more
// on the screen, which covers what standard error showed. Owns the kept
// lines only.
#pragma once

// One line (ending in '\n'): on standard error when the screen is not up,
// always kept for the repeat at the end.
void StartupNotice(const char* line);
// The lines kept so far, one after the other ("" when none).
const char* StartupNotices();
// Forgets the kept lines (tests).
void ResetStartupNotices();
