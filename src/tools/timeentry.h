// A contact's time corrected by hand: the Time pop-up (v), the one-minute
// steps of Ctrl+O and Ctrl+P with their carry into the hour and the day, the
// day steps behind them, the date shown in the manual date mode, and today's
// month and day for the manual clock. The manual clock itself is the entry
// line's (log/entry.h EntryState); copying a stepped time into it is the
// caller's business.
#pragma once

#include <cstdint>

#include "record/record.h"

// Days of each month; February always has 29.
extern const uint8_t DaysOfMonth[12];
// "Jan" .. "Dec".
extern const char* const MonthNames[12];

// The Time pop-up over log-window line row (1..21): four digits, Enter keeps
// a valid hhmm (00..23, 00..59), anything else or Esc leaves the time.
void EditQsoTime(QsoRecord& qso, int row);

// One minute on or back, rolling into the hour and the day. In the manual
// date mode the manual clock's date moves with a day crossed and the
// contact's date is shown.
void StepMinuteForward(QsoRecord& qso);
void StepMinuteBack(QsoRecord& qso);

// The date one day later or earlier, December followed by January. A month
// outside 1..12 (a damaged record) is left as it is.
void NextDay(QsoRecord& qso);
void PrevDay(QsoRecord& qso);
// The same steps on a bare month and day (the manual clock).
void NextDayOf(uint8_t& month, uint8_t& day);
void PrevDayOf(uint8_t& month, uint8_t& day);

// The month name at (2, 2) and the day at (6, 2), in colour 14.
void ShowQsoDate(const QsoRecord& qso);

// Today's month (1..12) and day (1..31).
int CurrentMonth();
int CurrentDay();
