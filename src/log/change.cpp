// Every change of the log in one place: the change in a list (ApplyChange),
// the store of the own log's change in the log file, and the observers.
#include "log/change.h"

#include <cerrno>

#include "log/rules.h"

namespace {

constexpr int kMaxObservers = 8;
LogObserver observers[kMaxObservers];
// Only the first observerCount entries of observers are live, packed in calling order; whatever
// lies behind them is ignored.
int observerCount = 0;

// The record of a run: band or mode set to value.
void SetRunValue(QsoRecord& r, ChangeKind kind, uint8_t value) {
  if (kind == ChangeKind::BandRun)
    r.band = value;
  else
    r.mode = value;
}

// The file's side of a change already in Log.
StoreResult StoreChange(const LogChange& c) {
  // Runs after ApplyChange, so the Logged case needs no argument: its record is already the last
  // one in Log.
  switch (c.kind) {
    case ChangeKind::Logged:
      return StoreAppended();
    case ChangeKind::Edited:
      return StoreRecordAt(c.pos, c.record);
    case ChangeKind::Deleted:
      return WriteLogList(false);
    case ChangeKind::Inserted:
    case ChangeKind::BandRun:
    case ChangeKind::ModeRun:
      return WriteLogList(true);
    case ChangeKind::MemosReset:
      return EmptyMemoFile();
  }
  // Not reached from ChangeOwn, since ApplyChange has already refused a kind outside the enum.
  return {};
}

}  // namespace

bool ApplyChange(LogList& list, LogChange& c, bool* noMemory) {
  if (noMemory) *noMemory = false;
  switch (c.kind) {
    case ChangeKind::Logged: {
      MarkMultiplier(c.record);
      ScoreContact(c.record);
      QsoNode* node = AppendNode(list, c.record);
      if (!node) {
        if (noMemory) *noMemory = true;
        return false;
      }
      NoteAppendedNode(list, node);
      // The count already includes the new node: the sixth contact makes it 6 and gets position 5.
      c.pos = list.count - 1;
      // Skips the RecomputeScore below, because a contact at the end was marked, scored and noted
      // incrementally above.
      return true;
    }
    case ChangeKind::Edited: {
      QsoNode* node = NodeAtPosition(list, c.pos);
      if (!node) return false;
      c.before = node->record;
      ScoreContact(c.record);
      SetNodeRecord(*node, c.record);
      break;
    }
    case ChangeKind::Inserted: {
      // The node in front of position pos, so pos equal to the count yields the last node and the
      // insert appends.
      QsoNode* prev = NodeK(list, c.pos);
      if (!prev) return false;
      if (!InsertNodeAfter(list, prev, c.record)) {
        if (noMemory) *noMemory = true;
        return false;
      }
      break;
    }
    case ChangeKind::Deleted: {
      QsoNode* prev = NodeK(list, c.pos);
      // With 5 contacts, pos 5 finds a predecessor but nothing behind it, so what appends for an
      // insert is refused here.
      if (!prev || !prev->next) return false;
      c.before = prev->next->record;
      DeleteNodeAfter(list, prev);
      break;
    }
    case ChangeKind::BandRun:
    case ChangeKind::ModeRun: {
      // Checked before the loop, so a refused run leaves no contact half changed.
      if (c.value >= (c.kind == ChangeKind::BandRun ? kBandCount : kModeCount)) return false;
      QsoNode* n = NodeAtPosition(list, c.pos);
      if (!n) return false;
      for (; n; n = n->next) SetRunValue(n->record, c.kind, c.value);
      break;
    }
    case ChangeKind::MemosReset:
      for (QsoNode* n = list.head.next; n; n = n->next) n->record.memoNo = 0;
      return true;
    default:
      return false;
  }
  // A change in the middle can alter what later contacts count for, such as which one is the new
  // multiplier, so the whole list is gone through again.
  RecomputeScore(list);
  return true;
}

// ---- observers ---------------------------------------------------------------

void AddLogObserver(LogObserver o) {
  for (int i = 0; i < observerCount; ++i)
    if (observers[i] == o) return;
  // A null pointer or a ninth observer is dropped without a report.
  if (o && observerCount < kMaxObservers) observers[observerCount++] = o;
}

void RemoveLogObserver(LogObserver o) {
  for (int i = 0; i < observerCount; ++i) {
    if (observers[i] != o) continue;
    // Closes the hole by shifting, which keeps the calling order: A, B, C without B becomes A, C.
    for (int j = i + 1; j < observerCount; ++j) observers[j - 1] = observers[j];
    --observerCount;
    return;
  }
}

void ResetLogObservers() {
  observerCount = 0;
}

void NotifyLogChange(const LogChange& c) {
  for (int i = 0; i < observerCount; ++i) observers[i](c);
}

// ---- the own log ----------------------------------------------------------------

namespace {

// Applied to Log, stored, told; c as it was applied.
StoreResult ChangeOwn(LogChange& c) {
  if (c.kind == ChangeKind::MemosReset) {
    // The list keeps its memo numbers until the log without them is on disk.
    if (StoreResult s = StoreLogWithoutMemos(); !s) return s;
    ApplyChange(Log, c);
  } else {
    bool noMemory = false;
    // Either way nothing is stored or told. Only the lack of memory is reported as a failure; a
    // refused position or value gives the default result.
    if (!ApplyChange(Log, c, &noMemory)) return noMemory ? FileFailure(ENOMEM) : StoreResult{};
  }
  // A failed store neither undoes the change in Log nor keeps it from the observers; s is handed
  // back after they have run.
  StoreResult s = StoreChange(c);
  NotifyLogChange(c);
  return s;
}

}  // namespace

StoreResult ChangeOwnLog(LogChange c) {
  return ChangeOwn(c);
}

StoreResult LogContact(QsoRecord& r) {
  // Log.count is only a first value for pos; ApplyChange sets it again once the node is linked.
  LogChange c{ChangeKind::Logged, Log.count, 0, r, {}};
  StoreResult s = ChangeOwn(c);
  r = c.record;  // marked and scored
  return s;
}

StoreResult EditContact(long pos, QsoRecord r) {
  return ChangeOwnLog({ChangeKind::Edited, pos, 0, r, {}});
}

StoreResult InsertContact(long pos, const QsoRecord& r) {
  return ChangeOwnLog({ChangeKind::Inserted, pos, 0, r, {}});
}

StoreResult DeleteContact(long pos) {
  return ChangeOwnLog({ChangeKind::Deleted, pos, 0, {}, {}});
}

StoreResult SetBandFrom(long pos, uint8_t band) {
  return ChangeOwnLog({ChangeKind::BandRun, pos, band, {}, {}});
}

StoreResult SetModeFrom(long pos, uint8_t mode) {
  return ChangeOwnLog({ChangeKind::ModeRun, pos, mode, {}, {}});
}

StoreResult ResetMemos() {
  return ChangeOwnLog({ChangeKind::MemosReset, 0, 0, {}, {}});
}
