// Dates and zones: the calendar arithmetic against known days, the clock
// times a record may hold, the year of a log from its file time, the New Year
// step, and the shift to UTC by a zone (with summer time) or an offset.
#include "export/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// POSIX zone strings, so that no zone database is needed.
struct ZoneEnv {
  std::string saved;
  bool had = false;
  explicit ZoneEnv(const char* tz) {
    if (const char* t = std::getenv("TZ")) saved = t, had = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ZoneEnv() {
    if (had)
      ::setenv("TZ", saved.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
};

std::time_t Utc(int y, int mo, int d, int h, int mi) {
  return std::time_t(DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60);
}

std::string Text(const CivilTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return buf;
}

TEST(Calendar, DayCountsOfKnownDates) {
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
  EXPECT_EQ(DaysFromCivil(2024, 2, 29), 19782);
  for (long d = -800; d < 30000; d += 7) {  // every weekday of every month over 80 years
    int y, m, day;
    CivilFromDays(d, y, m, day);
    ASSERT_EQ(DaysFromCivil(y, m, day), d);
    ASSERT_GE(day, 1);
    ASSERT_LE(day, DaysInMonth(y, m));
  }
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2024, 13), 0);
  EXPECT_EQ(DaysInMonth(2024, 0), 0);
}

TEST(Calendar, ClockTimesOfStoredTimes) {
  struct Case {
    int time;
    bool ok;
    int hour, minute;
  } cases[] = {{0, true, 0, 0},      {5, true, 0, 5},     {905, true, 9, 5},
               {2359, true, 23, 59}, {2400, true, 24, 0}, {2401, false, 0, 0},
               {960, false, 0, 0},   {-1, false, 0, 0},   {32767, false, 0, 0}};
  for (const Case& c : cases) {
    int h = -1, m = -1;
    EXPECT_EQ(ClockOf(c.time, h, m), c.ok) << c.time;
    if (c.ok) {
      EXPECT_EQ(h * 100 + m, c.hour * 100 + c.minute) << c.time;
    }
  }
}

TEST(Calendar, FirstContactYearFromTheFileTime) {
  ZoneEnv tz("JST-9");
  // The file was last written at 10:00 JST on 5 January 2027.
  const std::time_t file = Utc(2027, 1, 5, 1, 0);
  const Zone machine;
  EXPECT_EQ(FirstContactYear(1, 5, 959, file, machine), 2027);
  EXPECT_EQ(FirstContactYear(1, 5, 1000, file, machine), 2027);
  EXPECT_EQ(FirstContactYear(1, 5, 1001, file, machine), 2026);  // would lie in the future
  EXPECT_EQ(FirstContactYear(12, 31, 2359, file, machine), 2026);
  EXPECT_EQ(FirstContactYear(1, 1, 0, file, machine), 2027);
  // In the machine's zone: 00:30 JST on 1 January is still 2026 in UTC.
  EXPECT_EQ(FirstContactYear(1, 1, 20, Utc(2026, 12, 31, 15, 30), machine), 2027);
}

TEST(Calendar, FirstContactYearInTheGivenOffset) {
  // A UTC machine exports a log kept in JST (+0900): the file was last
  // written at 09:00 JST on 15 June 2027, 00:00 UTC.
  ZoneEnv tz("UTC0");
  const std::time_t file = Utc(2027, 6, 15, 0, 0);
  const Zone jst{ZoneRule::Offset, 9 * 60};
  EXPECT_EQ(FirstContactYear(6, 15, 900, file, jst), 2027);
  EXPECT_EQ(FirstContactYear(6, 15, 901, file, jst), 2026);  // after the file's time
  EXPECT_EQ(FirstContactYear(6, 14, 2359, file, jst), 2027);
  // West of UTC: 20:00 on 14 June at -0400 is the same moment.
  const Zone edt{ZoneRule::Offset, -4 * 60};
  EXPECT_EQ(FirstContactYear(6, 14, 2000, file, edt), 2027);
  EXPECT_EQ(FirstContactYear(6, 15, 100, file, edt), 2026);
  // Across the New Year: 08:30 JST on 1 January is 23:30 UTC the day before.
  EXPECT_EQ(FirstContactYear(1, 1, 830, Utc(2026, 12, 31, 23, 30), jst), 2027);
  EXPECT_EQ(FirstContactYear(12, 31, 2300, Utc(2026, 12, 31, 23, 30), jst), 2026);
}

TEST(Calendar, YearStepsAtTheMonthWrap) {
  YearSteps s{2026, 0};
  EXPECT_EQ(StepYear(s, 12), 2026);
  EXPECT_EQ(StepYear(s, 12), 2026);
  EXPECT_EQ(StepYear(s, 1), 2027);
  EXPECT_EQ(StepYear(s, 1), 2027);
  EXPECT_EQ(StepYear(s, 2), 2027);
  EXPECT_EQ(StepYear(s, 11), 2027);
  EXPECT_EQ(StepYear(s, 3), 2028);
}

TEST(Zones, OffsetsShiftAcrossMidnightMonthAndYear) {
  struct Case {
    CivilTime local;
    int offset;
    const char* want;
  } cases[] = {
      {{2027, 1, 1, 0, 0}, 9 * 60, "2026-12-31 1500"},
      {{2027, 1, 1, 8, 59}, 9 * 60, "2026-12-31 2359"},
      {{2027, 1, 1, 9, 0}, 9 * 60, "2027-01-01 0000"},
      {{2026, 12, 31, 23, 59}, -5 * 60, "2027-01-01 0459"},
      {{2024, 3, 1, 2, 0}, 5 * 60 + 30, "2024-02-29 2030"},
      {{2026, 8, 21, 24, 0}, 0, "2026-08-22 0000"},  // 2400 is the next midnight
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(ExportedTime(Zone{ZoneRule::Offset, c.offset}, c.local)), c.want);
  EXPECT_EQ(Text(ExportedTime(Zone{ZoneRule::AsLogged, 0}, {2026, 12, 31, 24, 0})),
            "2027-01-01 0000");
  EXPECT_EQ(Text(ExportedTime(Zone{ZoneRule::AsLogged, 540}, {2026, 8, 21, 21, 5})),
            "2026-08-21 2105");
}

TEST(Zones, MachineZoneAtEachContactsDate) {
  {
    ZoneEnv tz("JST-9");
    EXPECT_EQ(Text(ExportedTime(Zone{}, {2027, 1, 1, 0, 0})), "2026-12-31 1500");
  }
  ZoneEnv tz("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(Text(ExportedTime(Zone{}, {2026, 1, 15, 12, 0})), "2026-01-15 1100");
  EXPECT_EQ(Text(ExportedTime(Zone{}, {2026, 7, 15, 12, 0})), "2026-07-15 1000");
}

TEST(Zones, UtcOffsetTexts) {
  struct Case {
    const char* text;
    bool ok;
    int minutes;
  } cases[] = {{"+0900", true, 540},  {"-0500", true, -300}, {"+0530", true, 330},
               {"+09:30", true, 570}, {"+09", true, 540},    {"-1400", true, -840},
               {"+1401", false, 0},   {"0900", false, 0},    {"+0960", false, 0},
               {"+9", false, 0},      {"+09:3", false, 0},   {"+09x0", false, 0},
               {"", false, 0}};
  for (const Case& c : cases) {
    int m = 12345;
    EXPECT_EQ(ParseUtcOffset(c.text, m), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(m, c.minutes) << c.text;
    }
  }
}

}  // namespace
