// The two passes over the log. Both judge each record the same way (Place):
// the first contact that can be exported fixes the year, the year steps at
// each New Year wrap, and a record that cannot be exported is counted, never
// changed.
#include "export/export.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "record/dupes.h"
#include "record/freqfile.h"
#include "record/logstream.h"

namespace {

constexpr std::size_t kWriteChunk = 64 * 1024;

// The year and the steps of one pass.
struct Pass {
  int firstYear = 0;  // 0 until known
  YearSteps steps;
};

// Damage of r, and its local date and time when it has none.
Damage Place(const ExportJob& job, Pass& pass, const QsoRecord& r, CivilTime& local) {
  // A leap year for the test before the year is known: 29 February passes,
  // and is tested again below.
  Damage d = DamageOf(r, 2000);
  if (d != Damage::None) return d;
  if (pass.firstYear == 0) {
    pass.firstYear =
        job.year != 0 ? job.year : FirstContactYear(r.month, r.day, r.time, job.logTime, job.zone);
    pass.steps.year = pass.firstYear;
  }
  YearSteps before = pass.steps;
  const int year = StepYear(pass.steps, r.month);
  if (r.day > DaysInMonth(year, r.month)) {
    pass.steps = before;  // a record left out does not step the year
    return Damage::Date;
  }
  local.year = year;
  local.month = r.month;
  local.day = r.day;
  ClockOf(r.time, local.hour, local.minute);
  return Damage::None;
}

bool Fail(ExportFailure& f, ExportFile file, int err) {
  f.file = file;
  f.err = err;
  return false;
}

// What the header states about the contacts: their bands, modes and the
// highest power.
struct Survey {
  unsigned bands = 0;  // bit per band code
  unsigned modes = 0;  // bit per Cabrillo mode text (PH, CW, FM)
  int maxWatts = 0;
  long contacts = 0;
  ScoreCount score;
  uint16_t worked[kMultiplierCount] = {};  // bit per band, by code
  DupeSieve dupes;                         // a station again on a band counts nothing
};

// Index of a two-letter code in the multiplier table, -1 for none.
int CodeIndexOf(const QsoRecord& r) {
  std::size_t n = 0;
  while (n < kRcvdSize && r.rcvd[n] != ' ') ++n;
  if (n != 2) return -1;
  for (int i = 0; i < kMultiplierCount; ++i)
    if (MultiplierCodes[i][0] == r.rcvd[0] && MultiplierCodes[i][1] == r.rcvd[1]) return i;
  return -1;
}

void FillCategories(CabrilloHeader& h, const Survey& s) {
  if (s.contacts == 0) return;
  if (h.categoryBand.empty()) {
    int only = -1, n = 0;
    for (int b = 0; b < kBandCount; ++b)
      if (s.bands & (1u << b)) only = b, ++n;
    h.categoryBand = n == 1 ? std::string(CabrilloBand(only)) : "ALL";
  }
  if (h.categoryMode.empty()) {
    const unsigned ph = 1u << 0, cw = 1u << 1, fm = 1u << 2;
    h.categoryMode = s.modes == ph ? "SSB" : s.modes == cw ? "CW" : s.modes == fm ? "FM" : "MIXED";
  }
  if (h.categoryPower.empty() && s.maxWatts > 0)
    h.categoryPower = std::string(PowerCategory(s.maxWatts));
}

bool SurveyLog(const ExportJob& job, int binFd, Survey& s, ExportFailure& failure) {
  RecordReader rd;
  StartRecordReader(rd, binFd);
  Pass pass;
  QsoRecord r;
  CivilTime local;
  while (NextRecord(rd, r)) {
    if (!s.dupes.IsDupe(r)) CountScore(s.score, s.worked, r);
    if (Place(job, pass, r, local) != Damage::None) continue;
    ++s.contacts;
    s.bands |= 1u << r.band;
    s.modes |= 1u << (r.mode == 1 ? 1 : r.mode == 2 ? 2 : 0);
    if (PowerWatts(r.power) > s.maxWatts) s.maxWatts = PowerWatts(r.power);
  }
  if (rd.err) return Fail(failure, ExportFile::Bin, rd.err);
  return true;
}

// The side file read along with the log, entry k with record k; the end
// of the file (or a read error: frequencies are not worth a failed export)
// gives no more frequencies.
struct FreqReader {
  int fd = -1;
  uint8_t buf[kFreqEntrySize * 1024];
  std::size_t have = 0, at = 0;
  bool ended = false;
  uint64_t Next(const QsoRecord& r) {
    if (fd < 0 || ended) return 0;
    if (at + kFreqEntrySize > have) {
      std::size_t keep = have - at;
      std::memmove(buf, buf + at, keep);
      have = keep;
      at = 0;
      while (have < kFreqEntrySize) {
        ssize_t n = ::read(fd, buf + have, sizeof buf - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ended = true;
          return 0;
        }
        have += std::size_t(n);
      }
    }
    const uint64_t hz = FreqEntryFor(buf + at, r);
    at += kFreqEntrySize;
    // Only a frequency inside the contact's band is one of its own.
    return hz != 0 && BandOfFrequency(hz) == r.band ? hz : 0;
  }
};

}  // namespace

void PositionReader::Start(int posFd) {
  fd = posFd;
  have = at = 0;
  ended = fd < 0;
  if (fd >= 0) ::lseek(fd, 0, SEEK_SET);
}

const std::string& PositionReader::Next() {
  line.clear();
  while (!ended) {
    if (at == have) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended = true;
        break;
      }
      have = std::size_t(n);
      at = 0;
    }
    const char* nl = static_cast<const char*>(std::memchr(buf + at, '\n', have - at));
    const std::size_t end = nl ? std::size_t(nl - buf) : have;
    if (line.size() < 64) line.append(buf + at, std::min(end - at, 64 - line.size()));
    at = nl ? end + 1 : end;
    if (nl) break;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool IsPositionName(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

void CountScore(ScoreCount& score, uint16_t worked[], const QsoRecord& r) {
  if (r.band >= kBandCount || r.mode >= kModeCount) return;
  const int i = CodeIndexOf(r);
  if (i < 0) return;
  score.points += i < kDomesticCount ? 1 : 5;
  const uint16_t bit = uint16_t(1u << r.band);
  if (!(worked[i] & bit)) {
    worked[i] |= bit;
    ++score.multipliers;
  }
}

bool ExportLog(const ExportJob& job, int binFd, int memFd, long memoCount, int outFd,
               ExportCounts& counts, ExportFailure& failure) {
  counts = ExportCounts{};
  failure = ExportFailure{};
  std::string out;
  out.reserve(kWriteChunk + 1024);
  const bool cabrillo = job.format == ExportFormat::Cabrillo;
  if (cabrillo) {
    Survey s;
    if (!SurveyLog(job, binFd, s, failure)) return false;
    if (::lseek(binFd, 0, SEEK_SET) != 0) return Fail(failure, ExportFile::Bin, errno);
    CabrilloHeader h = job.header;
    FillCategories(h, s);
    if (h.claimedScore < 0) h.claimedScore = s.score.Score();
    AppendCabrilloHeader(out, h);
  } else if (job.format == ExportFormat::Adx) {
    AppendAdxHeader(out, job.created);
  } else {
    AppendAdifHeader(out, job.logName, job.created);
  }

  RecordReader rd;
  StartRecordReader(rd, binFd);
  Pass pass;
  QsoRecord r;
  CivilTime local;
  MemoRecord memo;
  static FreqReader freqs;
  freqs = FreqReader{};
  freqs.fd = job.freqFd;
  if (freqs.fd >= 0) ::lseek(freqs.fd, 0, SEEK_SET);
  static PositionReader positions;
  positions.Start(job.posFd);
  while (NextRecord(rd, r)) {
    const uint64_t hz = freqs.Next(r);
    const std::string& position = positions.Next();
    const Damage d = Place(job, pass, r, local);
    if (d != Damage::None) {
      ++counts.damaged[int(d)];
      ++counts.leftOut;
      continue;
    }
    const CivilTime t = ExportedTime(job.zone, local);
    if (cabrillo) {
      int transmitter = -1;
      if (job.transmitterIds) {
        auto at = std::lower_bound(job.positions.begin(), job.positions.end(), position);
        if (at != job.positions.end() && *at == position)
          transmitter = int(at - job.positions.begin());
      }
      AppendCabrilloQso(out, r, t, job.station, hz, transmitter);
    } else {
      const MemoRecord* m = nullptr;
      if (r.memoNo > 0 && r.memoNo <= memoCount) {
        int err = ReadMemoAt(memFd, long(r.memoNo) - 1, memo);
        if (err) return Fail(failure, ExportFile::Mem, err);
        m = &memo;
      } else if (r.memoNo > 0) {
        ++counts.memosBeyond;
      }
      if (PowerWatts(r.power) == 0) ++counts.unknownPower;
      if (job.format == ExportFormat::Adx) {
        AppendAdxRecord(out, r, t, job.station, m, hz, position);
      } else {
        if (m && !IsAscii(MemoNotes(m->View()))) ++counts.memosNotAscii;
        AppendAdifRecord(out, r, t, job.station, m, hz, position);
      }
    }
    ++counts.written;
    if (out.size() >= kWriteChunk) {
      if (int err = WriteAllBytes(outFd, out)) return Fail(failure, ExportFile::Out, err);
      out.clear();
    }
  }
  if (rd.err) return Fail(failure, ExportFile::Bin, rd.err);
  counts.partialBytes = rd.partial;
  if (cabrillo) out.append(kCabrilloEnd);
  if (job.format == ExportFormat::Adx) out.append(kAdxEnd);
  if (int err = WriteAllBytes(outFd, out)) return Fail(failure, ExportFile::Out, err);
  return true;
}
