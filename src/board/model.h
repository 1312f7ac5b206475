// The board's picture of the station: every position's contacts, the
// station's score figures worked out by the logger's own rules, the rates,
// the QSO graph's hour counts, the multipliers still missing and the latest
// contacts, turned into the one JSON document the page draws. A source (one
// log file followed on disk, or the station's shared stream) feeds it
// position by position; the model neither reads files nor knows where the
// contacts come from. It runs on one thread: the source's.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "record/record.h"

// A memo text by its number in a position's memo file (Shift-JIS); empty
// for none or a number the file does not hold.
using MemoLookup = std::function<std::string(uint16_t memoNo)>;

struct BoardPosition {
  std::string name;
  std::vector<QsoRecord> records;  // the position's own contacts, in its log's order
  std::vector<int64_t> stamps;     // the time of each record (seconds since 1970), -1 none
  MemoLookup memo;
  int online = -1;                 // 1 the position's logger runs, 0 it does not, -1 unknown
  int nowBand = -1, nowMode = -1;  // as the position announced them, -1 not known
};

// The rates of a sequence of contacts: over the last 10 and 100 (contacts
// per hour, one decimal, 0 while there are fewer) and the number in the
// last 60 minutes.
struct BoardRates {
  double last10 = 0, last100 = 0;
  long last60 = 0;
};

class BoardModel {
 public:
  BoardModel();
  ~BoardModel();
  BoardModel(const BoardModel&) = delete;
  BoardModel& operator=(const BoardModel&) = delete;

  // The position of that name, added on first use.
  BoardPosition& Position(const std::string& name);
  bool HasPosition(const std::string& name) const;
  // Its contacts replaced (a log loaded or rewritten): the station's score
  // is worked out again from the start.
  void ReplaceContacts(const std::string& name, std::vector<QsoRecord> records);
  // Contacts added at the end of its log: scored like a contact logged.
  void AppendContacts(const std::string& name, const std::vector<QsoRecord>& records);
  void SetMemoLookup(const std::string& name, MemoLookup memo);
  void SetOnline(const std::string& name, int online);
  // The band and mode the position is on now (-1: not known; the page then
  // shows those of its last contact).
  void SetNow(const std::string& name, int band, int mode);
  // What the source says about itself, shown on the page ("" for nothing):
  // the log followed, and what happened to it.
  void SetSource(std::string what, std::string notice);

  // The document the page draws, as of now (the clock's seconds since
  // 1970; the local time of the contacts is read in the machine's zone).
  std::string Snapshot(int64_t now) const;

  // What the snapshot is made of, for the tests and the benchmarks.
  uint32_t TotalQsos() const;
  uint32_t TotalMultipliers() const;
  uint32_t CurrentScore() const;
  BoardRates StationRates(int64_t now) const;
  long StationContacts() const;

 private:
  void RebuildStation();
  std::vector<std::unique_ptr<BoardPosition>> positions_;
  struct Station;
  std::unique_ptr<Station> station_;
  std::string source_, notice_;
};

// count records of the file's bytes at p.
std::vector<QsoRecord> DecodeRecords(const uint8_t* p, std::size_t count);
// The time of a contact: its month, day and hhmm in the year that puts it
// nearest before now (a contact dated more than a day ahead of now is of
// the year before); -1 for a date or time no clock gives.
int64_t ContactStamp(const QsoRecord& r, int64_t now);
// The rates of stamps (in log order) as of now.
BoardRates RatesOf(const std::vector<int64_t>& stamps, int64_t now);
// Text from a log (Shift-JIS) as UTF-8 for the page: control bytes become
// the characters that picture them (U+2400..U+241F, U+2421 for DEL), so
// they show as what they are.
std::string PageText(std::string_view sjis);
