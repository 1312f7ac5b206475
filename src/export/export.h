// The export run: name.BIN streamed twice (once for the year and the
// categories the header states, once for the lines), memo texts fetched from
// name.MEM by position, the output written in chunks, with a fixed amount of
// memory whatever the size of the log. The command line and the files are
// options.h's and the program's; the texts lines.h's.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "export/dates.h"
#include "export/lines.h"

enum class ExportFormat { Cabrillo, Adif, Adx };

struct ExportJob {
  ExportFormat format = ExportFormat::Cabrillo;
  Station station;
  // Given header values; CATEGORY-BAND, -MODE and -POWER are taken from the
  // contacts when empty.
  CabrilloHeader header;
  Zone zone;
  int year = 0;             // year of the first contact; 0 = from logTime
  std::time_t logTime = 0;  // modification time of the log file
  std::time_t created = 0;  // CREATED_TIMESTAMP
  std::string logName;      // the log as named in the ADIF header
  int freqFd = -1;          // the side file of the radio's frequencies, -1 none
  // A station log that several positions kept (NAME.pos beside it, a
  // position name a line, line k for record k): the file, -1 none, and the
  // positions it names, sorted; a position's transmitter id in the
  // Cabrillo QSO lines is its place in that list when transmitterIds.
  int posFd = -1;
  std::vector<std::string> positions;
  bool transmitterIds = false;
};

// The position names of a .pos file, streamed with the log: Next() gives
// line k for record k ("" once the file or a read has ended).
struct PositionReader {
  int fd = -1;
  char buf[4096];
  std::size_t have = 0, at = 0;
  bool ended = false;
  std::string line;
  void Start(int posFd);
  const std::string& Next();
};
// True for a position name as a .pos file holds it: 1 to 8 letters and
// digits.
bool IsPositionName(std::string_view name);

struct ExportCounts {
  long written = 0;                 // contacts exported
  long damaged[kDamageKinds] = {};  // records left out, by reason
  long leftOut = 0;                 // sum of damaged
  std::size_t partialBytes = 0;     // bytes of a cut last record
  long memosBeyond = 0;             // memo numbers beyond the memo file
  long unknownPower = 0;            // power codes above 10 (no TX_PWR)
  long memosNotAscii = 0;           // .adi memos beyond ASCII, written with '?'
};

// Which file an I/O error happened on.
enum class ExportFile { None, Bin, Mem, Out };
struct ExportFailure {
  int err = 0;  // errno
  ExportFile file = ExportFile::None;
};

// The log's own score, as the logger counts it: over every record with a
// band, a mode and an exchange of the multiplier table, 1 point a Japanese
// area and 5 a continent, times the multipliers (each code once a band);
// a dupe (a station again on a band, record/dupes.h) counts nothing.
struct ScoreCount {
  long points = 0;
  long multipliers = 0;
  long Score() const { return points * multipliers; }
};
void CountScore(ScoreCount& score, uint16_t worked[], const QsoRecord& r);

// Writes the whole export of binFd (a regular file, read from its start) into
// outFd. memFd may be -1 (memoCount 0). Returns true, or false with failure
// filled in; what was written before the error stays written.
bool ExportLog(const ExportJob& job, int binFd, int memFd, long memoCount, int outFd,
               ExportCounts& counts, ExportFailure& failure);
