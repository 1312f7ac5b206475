// The radio's frequency of every contact, in memory beside the log list and
// on disk in the side file (record/freqfile.h): a contact logged while the
// rig is read gets the radio's frequency (when it lies in the contact's
// band), appended and synced with the contact; an edit keeps it while the
// band stays; an inserted contact has none; a band run drops those it moves
// out of their band. Main thread only. The caller (start-up's wiring) hands
// every change of the log over; this module knows no log core.
#pragma once

#include <cstdint>
#include <string>

#include "record/record.h"

// Opens (or creates) the side file of logFile and takes the frequencies of
// list's contacts from it; bakFile is the log's .bak, whose rotation the
// side file's .bak follows. False with errno when the side file cannot be
// opened: the frequencies are then kept in memory only.
bool OpenFreqLog(const std::string& logFile, const std::string& bakFile, const LogList& list,
                 int& err);
void CloseFreqLog();
bool FreqLogOpen();

// The frequency kept for contact pos (0-based), 0 for none.
uint64_t FreqOfContact(long pos);
// The frequency a contact logged now on band gets: the rig's reading when it
// is online and lies in that band, else 0.
uint64_t FreqForNewContact(int band);

// The changes, after the log list has them. Each returns 0 or the errno of
// a write of the side file that failed (the memory keeps the frequency).
int FreqLogged(long pos, const QsoRecord& r, uint64_t hz);
int FreqEdited(long pos, const QsoRecord& before, const QsoRecord& r, const LogList& list);
int FreqInserted(long pos, const LogList& list);
int FreqDeleted(long pos, const LogList& list);
int FreqRun(long pos, const LogList& list);  // band or mode of pos and later changed
// The whole side file written from the list (a temporary file, synced and
// renamed), after the side file as it stood became name.frq.bak when the
// log's .bak was made anew since the last look. The exit calls it.
int RewriteFreqLog(const LogList& list);
