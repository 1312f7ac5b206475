// The one path for every change of the log: a contact logged, edited,
// inserted or deleted, a band or mode run, the memo reset. Each change is
// described by a LogChange, a plain value that can be copied, stored and
// sent as it is; ApplyChange makes it in a list in memory (the list, the
// duplicate index and the score); the operations below make it in the own
// log: applied to Log, stored in the log file (log/persist.h), then told to
// every observer. Nothing here draws or waits: a failure of the file is
// returned, and the caller tells the operator (log/windows.h).
//
// Observers are plain functions in a chain, called in the order added,
// after the change is in the list (and, for the own log, after the store,
// whatever its result: the list is the truth). The windows that show the
// figures of the log (DATA, multipliers) follow through one of them.
#pragma once

#include <cstdint>
#include <type_traits>

#include "log/persist.h"
#include "record/record.h"

enum class ChangeKind : uint8_t {
  Logged = 1,  // record linked at the end as contact pos
  Edited,      // contact pos replaced by record (before: what it was)
  Inserted,    // record became contact pos; the later ones move on by one
  Deleted,     // contact pos (before) left the log
  BandRun,     // band of contact pos and every later one := value
  ModeRun,     // mode of contact pos and every later one := value
  MemosReset,  // every memoNo := 0 (pos 0)
};

struct LogChange {
  ChangeKind kind;
  long pos;          // 0-based position of the contact, or of the first of a run
  uint8_t value;     // BandRun: the band 0..11; ModeRun: the mode 0..3
  QsoRecord record;  // Logged, Edited, Inserted: the contact as it was stored
  QsoRecord before;  // Edited, Deleted: the contact as it was before
};
static_assert(std::is_trivially_copyable_v<LogChange>, "a change is a plain value");

// The change made in list, with its duplicate index and the score state
// (log/rules.h): Logged marks and scores record incrementally; every other
// kind rebuilds the score. Edited scores record first (its points), Logged
// fills in newMulti and points, and both fill in pos or before where they
// are found. False, with nothing changed, when pos is not a contact of the
// list (or the end, for Logged and Inserted), a run's value is no band or
// mode, the kind is none of the above, or no memory is left for a node;
// *noMemory tells the latter.
bool ApplyChange(LogList& list, LogChange& c, bool* noMemory = nullptr);

// ---- observers ---------------------------------------------------------------

using LogObserver = void (*)(const LogChange& c);
// Adds an observer; observers run in the order added. Adding one twice is a
// no-op. At most 8.
void AddLogObserver(LogObserver o);
void RemoveLogObserver(LogObserver o);
// Removes every observer (start-up and tests).
void ResetLogObservers();
// Calls every observer with c.
void NotifyLogChange(const LogChange& c);

// ---- the own log: Log and the log file ----------------------------------------
//
// Each applies the change to Log, stores it, tells the observers and gives
// back the store's result. A change that cannot be made (no such position)
// changes nothing, stores nothing and tells nobody; its result is success.

// A new contact at the end: its newMulti and points are set in r; written
// at the end of the file and synced.
StoreResult LogContact(QsoRecord& r);
// The contact at pos becomes r (its points scored): written in place, no
// .bak rotation. The written record keeps the newMulti r had; the rebuilt
// one reaches the file with the next whole-file rewrite.
StoreResult EditContact(long pos, QsoRecord r);
// r becomes the contact at pos (pos = Log.count appends): the log rewritten
// with .bak rotation.
StoreResult InsertContact(long pos, const QsoRecord& r);
// The contact at pos leaves the log: the whole-file rewrite without .bak
// rotation.
StoreResult DeleteContact(long pos);
// Band (0..11) or mode (0..3) of the contact at pos and every later one:
// the log rewritten with .bak rotation.
StoreResult SetBandFrom(long pos, uint8_t band);
StoreResult SetModeFrom(long pos, uint8_t mode);
// Every memoNo to 0: the log without them goes to disk first (with .bak
// rotation), then the list follows, then LogName.mem is emptied.
StoreResult ResetMemos();
// Any of the above from its description (c.record, c.pos and c.value as
// the kind uses them).
StoreResult ChangeOwnLog(LogChange c);
