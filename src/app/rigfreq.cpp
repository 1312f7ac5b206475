/*
 * Hands each log change to the side-file call for its kind, so the frequencies stay in step with
 * contact positions. Errors don't interrupt logging: the first is held until the stop, which
 * prints it before detaching the observer.
 */
#include "app/rigfreq.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "log/change.h"
#include "log/persist.h"
#include "record/freqfile.h"
#include "rig/freqlog.h"
#include "rig/rig.h"

namespace {

int FirstError = 0;

// Zero means success. A later failure never replaces the first, so ENOSPC followed by EIO is
// reported as ENOSPC.
void Keep(int err) {
  if (err && !FirstError) FirstError = err;
}

void FollowChange(const LogChange& c) {
  switch (c.kind) {
    case ChangeKind::Logged:
      Keep(FreqLogged(c.pos, c.record, FreqForNewContact(c.record.band)));
      break;
    case ChangeKind::Edited:
      Keep(FreqEdited(c.pos, c.before, c.record, Log));
      break;
    case ChangeKind::Inserted:
      Keep(FreqInserted(c.pos, Log));
      break;
    case ChangeKind::Deleted:
      Keep(FreqDeleted(c.pos, Log));
      break;
    case ChangeKind::BandRun:
    case ChangeKind::ModeRun:
      Keep(FreqRun(c.pos, Log));
      break;
    case ChangeKind::MemosReset:
      // The log was rewritten with its .bak: the side file follows.
      Keep(RewriteFreqLog(Log));
      break;
  }
}

}  // namespace

void StartFreqLog() {
  FirstError = 0;
  RigConfig config;
  RigStatus status;
  const bool rig = RigConfigFromSettings(config, status);
  struct stat st;
  const std::string side = FreqFileNameOf(LogFile.filePath);
  // Without a rig, an existing side file is still followed, so edits and deletions reach it.
  if (!rig && ::stat(side.c_str(), &st) != 0) return;
  int err = 0;
  if (!OpenFreqLog(LogFile.filePath, LogFile.bakPath, Log, err)) Keep(err);
  AddLogObserver(FollowChange);
}

void StopFreqLog() {
  // Comes before the FirstError test so that a failure of this last rewrite is reported too.
  if (FreqLogOpen()) Keep(RewriteFreqLog(Log));
  if (FirstError)
    std::fprintf(stderr, "tavo: the rig frequencies beside the log could not all be written: %s\n",
                 std::strerror(FirstError));
  RemoveLogObserver(FollowChange);
  CloseFreqLog();
}
