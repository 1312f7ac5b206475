// The radio's frequency of each contact kept beside the log (rig/freqlog.h),
// wired to the log's change path: every change the log makes is handed to
// the side file. Started after the log is loaded, finished after the exit
// rewrite.
#pragma once

// Opens the side file when the settings name a rig or the log has one
// already, and follows the log's changes from now on.
void StartFreqLog();
// The side file written whole from the log (in step with the exit's
// rewrite and its .bak); a write that failed on the way is told on
// standard error.
void StopFreqLog();
