// Sharing one station log between positions (STATION, SHARE, SHARENAME,
// SHARECREDS): the position's own changes become events, journalled beside
// the log and sent through the link thread (share/link.h); the other
// positions' events are applied to their replicas, which the duplicate
// check and the score windows count. Owns the sharing state, the journal,
// the replicas (share/replica.h), the station's view of the rules and the
// sharing field on the top row. Without the settings nothing of it runs.
//
// The position's own LogName.bin and LogName.mem are the truth: after every
// change the files are compared with what the stream already holds of this
// position, and the difference is the next event. So nothing the log core
// writes escapes, and a change made before a crash is sent at the next
// start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "share/event.h"

// The settings as start-up found them; false with the reason when sharing
// is asked for (SHARE given) but cannot run. Never shows a secret.
bool ShareSettingsValid(std::string& why);
bool SharingWanted();

// Before the log is opened: on a machine whose log is missing or empty and
// that has no share directory, offers to rebuild the position's own log
// files from the stream when the stream holds contacts of this position
// ("Y" rebuilds; anything else keeps sharing off for this run, so that
// the empty log is never sent in place of the stream's contacts). Asks
// nothing when the stream holds nothing or no server answers within a few
// seconds.
void OfferRebuild(std::string_view logName);

// After the log is loaded: the share directory opened, the journal read,
// what changed since the last run journalled, the link started, the idle
// handler and the station rules in place, the top-row field drawn.
void StartSharing(std::string_view logName);
// The stop steps: what waits is kept in the journal, the replicas saved,
// the link stopped.
void StopSharing();
// Exit chain: the link asked to stop (async-signal-safe enough: no join).
void ShareExitHandler();

// The idle step: changes of the own files journalled and sent, what the
// link handed over applied. Runs in every key wait while sharing is on.
void ShareIdle();

// The top-row field: "UP"/"DN", positions present, events waiting.
inline constexpr int kShareFieldCol = 14;
inline constexpr int kShareFieldWidth = 10;
std::string ShareFieldText(bool up, int positions, std::size_t waiting);
void ShowShareField();

// State that tests look at.
struct ShareStatus {
  bool on;              // sharing runs
  bool up;              // the link is up
  int positions;        // positions present (this one included)
  std::size_t waiting;  // events not yet acknowledged
  uint64_t lastSeq;     // the last sequence number this position used
  uint64_t refused;     // events refused since start
};
ShareStatus SharingStatus();

// The one-line log of what sharing told (refused events, link changes),
// LogName.share/share.log; never a secret.
void ShareTell(std::string_view line);

// The differences of two files of fixed records as the events that turn
// old into new, each at most maxRecords records (pure; used by the tests).
std::vector<FileRun> DiffFile(const std::vector<uint8_t>& oldFile,
                              const std::vector<uint8_t>& newFile, std::size_t recSize,
                              std::size_t maxRecords);

// A station's contacts in time order: every position's records (the
// replicas and, when given, the own log's records) with their position;
// for the export of the station's one log.
struct StationContact {
  std::string position;
  long index;  // the record's place in its position's log
  QsoRecord record;
  std::string memo;  // the memo text, empty when none
  bool dupe;         // a later contact of the same station on the band
};
std::vector<StationContact> StationContacts(const std::string& shareDir);
