// Calendar arithmetic on plain day counts (no time zone involved) and the
// machine's zone through mktime, which follows TZ and its summer time rules.
#include "export/dates.h"

#include <string>

// Dates are turned into day counts and back, so that a shift in minutes can cross the end of a
// day, month or year without special cases. For a log, FirstContactYear supplies the starting
// year, StepYear carries it from contact to contact in log order, and ExportedTime converts each
// completed local time.
bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The era computation of the proleptic Gregorian calendar: years of 400
// years, March first so that the leap day ends a year.
long DaysFromCivil(int year, int month, int day) {
  // January and February count as the end of the year before. The era line then rounds down for
  // negative years too, where plain division would round towards zero.
  const long y = long(year) - (month <= 2);
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Days since 1 March, counted from 0: 1 March gives 0 and 1 January gives 306.
  const long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long days, int& year, int& month, int& day) {
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  // The leap days are taken out before dividing: day 1460, the 29 February that ends the fourth
  // year, gives 1459 / 365 = 3 and so stays in that year.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(yoe + era * 400 + (month <= 2));
}

bool ClockOf(int time, int& hour, int& minute) {
  // 2400 passes and gives hour 24, while 2401 and 1260 are refused.
  if (time < 0 || time > 2400 || time % 100 > 59) return false;
  hour = time / 100;
  minute = time % 100;
  return true;
}

int FirstContactYear(int month, int day, int time, std::time_t logTime, const Zone& zone) {
  struct tm t;
  if (zone.rule == ZoneRule::Offset) {
    // The file's time as the clock of the log's zone showed it.
    std::time_t shifted = logTime + std::time_t(zone.offsetMinutes) * 60;
    if (!gmtime_r(&shifted, &t)) return 1970;
  } else if (!localtime_r(&logTime, &t)) {
    return 1970;
  }
  const int year = t.tm_year + 1900;
  // Both moments become numbers of the form MMDDhhmm. A contact of 31 December 23:50 is 12312350,
  // a file of 2 January 09:00 is 1020900, so the contact belongs to the year before.
  const long contact = (long(month) * 100 + day) * 10000 + time;
  const long file = (long(t.tm_mon + 1) * 100 + t.tm_mday) * 10000 + t.tm_hour * 100 + t.tm_min;
  return contact > file ? year - 1 : year;
}

int StepYear(YearSteps& steps, int month) {
  // A lastMonth of 0 means no contact has been seen yet, so the first one never steps the year.
  if (steps.lastMonth != 0 && month < steps.lastMonth) ++steps.year;
  steps.lastMonth = month;
  return steps.year;
}

namespace {

CivilTime Shifted(const CivilTime& t, long minutes) {
  long total = DaysFromCivil(t.year, t.month, t.day) * 1440 + t.hour * 60 + t.minute - minutes;
  // Rounds down, so that rest is never negative: 30 minutes before day 0 gives day -1 and rest
  // 1410, which is 23:30.
  long days = total >= 0 ? total / 1440 : -((-total + 1439) / 1440);
  long rest = total - days * 1440;
  CivilTime out;
  CivilFromDays(days, out.year, out.month, out.day);
  out.hour = int(rest / 60);
  out.minute = int(rest % 60);
  return out;
}

}  // namespace

CivilTime ExportedTime(const Zone& zone, const CivilTime& local) {
  // A shift of zero still turns hour 24 into 00:00 of the next day.
  if (zone.rule == ZoneRule::AsLogged) return Shifted(local, 0);
  if (zone.rule == ZoneRule::Offset) return Shifted(local, zone.offsetMinutes);
  struct tm t = {};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_isdst = -1;  // the zone's own rule for that date
  std::time_t at = std::mktime(&t);
  struct tm u;
  if (at == std::time_t(-1) || !gmtime_r(&at, &u)) return Shifted(local, 0);
  return CivilTime{u.tm_year + 1900, u.tm_mon + 1, u.tm_mday, u.tm_hour, u.tm_min};
}

bool ParseUtcOffset(std::string_view text, int& minutes) {
  if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return false;
  std::string_view digits = text.substr(1);
  std::string d;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    char c = digits[i];
    if (c == ':' && i == 2) continue;
    if (c < '0' || c > '9') return false;
    d += c;
  }
  if (d.size() != 2 && d.size() != 4) return false;
  // Refuses a colon with no minutes after it, as in "+09:".
  if (text.find(':') != std::string_view::npos && d.size() != 4) return false;
  const int hours = (d[0] - '0') * 10 + (d[1] - '0');
  const int mins = d.size() == 4 ? (d[2] - '0') * 10 + (d[3] - '0') : 0;
  if (mins > 59 || hours * 60 + mins > 14 * 60) return false;
  minutes = (hours * 60 + mins) * (text[0] == '-' ? -1 : 1);
  return true;
}
