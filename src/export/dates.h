// Dates and zones of the exports. A logged contact holds month, day and the
// local time of day (hhmm) but no year and no zone: the year comes from the
// operator or from the log file's time, steps at the New Year wrap, and the
// time is turned into UTC with the machine's zone at the contact's date or a
// given offset.
#pragma once

#include <ctime>
#include <string_view>

struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

bool IsLeapYear(int year);
// 28..31; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
// Days since 1970-01-01 of a date of the Gregorian calendar, and back.
long DaysFromCivil(int year, int month, int day);
void CivilFromDays(long days, int& year, int& month, int& day);

// The hour and minute of a stored time (hour * 100 + minute): false when it
// is no clock time (negative, minutes above 59, above 2400). 2400 is the end
// of the day, hour 24.
bool ClockOf(int time, int& hour, int& minute);

// The year of each contact in log order, starting from the first contact's:
// a month lower than the one before is the New Year wrap.
struct YearSteps {
  int year = 0;
  int lastMonth = 0;
};
int StepYear(YearSteps& steps, int month);

// How a logged (local) time becomes the exported one.
enum class ZoneRule {
  Machine,   // UTC, with the machine's zone (TZ) at the contact's date
  Offset,    // UTC, local time minus a fixed offset
  AsLogged,  // the local time itself
};
struct Zone {
  ZoneRule rule = ZoneRule::Machine;
  int offsetMinutes = 0;  // east of UTC, for ZoneRule::Offset
};

// The year of a log's first contact: the year of the log file's modification
// time in the zone the contacts were logged in (the given offset, else the
// machine's), one less when month, day and time of the contact would lie
// after that moment (a December log read in January).
int FirstContactYear(int month, int day, int time, std::time_t logTime, const Zone& zone);

// The exported time of a contact logged at local; hour 24 is 00:00 of the
// next day.
CivilTime ExportedTime(const Zone& zone, const CivilTime& local);

// "+HHMM" or "-HHMM" (also "+HH", "+HH:MM") within 14 hours: the offset in
// minutes east of UTC.
bool ParseUtcOffset(std::string_view text, int& minutes);
