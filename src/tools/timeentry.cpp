// The Time pop-up, the minute and day steps and the date display. Only the
// contact handed in and, in the manual date mode, the manual clock's date
// are changed; storing the contact is the caller's.
#include "tools/timeentry.h"

#include <cstdio>
#include <string>

#include "log/entry.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "screen/editors.h"
#include "screen/popup.h"
#include "screen/screen.h"

const uint8_t DaysOfMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

constexpr uint8_t kDateAttr = 14;

bool ValidMonth(int month) {
  return month >= 1 && month <= 12;
}

// The time as hours and minutes; a negative time (a damaged record) counts
// as midnight.
void SplitTime(int16_t time, int& h, int& m) {
  int t = time < 0 ? 0 : time;
  h = t / 100;
  m = t % 100;
}

// A day crossed: the contact's date moves, and in the manual date mode the
// manual clock's date with it, so the next contacts are stamped with the day
// the operator is now in (a bare day + 1 would give 32 January).
void CrossMidnight(QsoRecord& qso, bool forward) {
  if (forward) {
    NextDay(qso);
    if (Entry.ManualDate) NextDayOf(Entry.ManualMonth, Entry.ManualDay);
  } else {
    PrevDay(qso);
    if (Entry.ManualDate) PrevDayOf(Entry.ManualMonth, Entry.ManualDay);
  }
}

}  // namespace

void EditQsoTime(QsoRecord& qso, int row) {
  SetReverse(false);
  OpenPopup(1, row + 1, 7, row + 3, "Time", 4, 4);
  ConsoleSetAttr(kDefaultAttr);
  ConsoleClrScr();
  char digits[8];
  int t = qso.time < 0 ? 0 : qso.time;
  std::snprintf(digits, sizeof digits, "%04d", t % 10000);
  ShortString result;
  bool escaped = false;
  EditField(1, 1, 4, false, true, false, digits, result, escaped);
  if (!escaped) {
    int typed = TextToInt(result.View());
    if (typed / 100 <= 23 && typed % 100 <= 59 && typed >= 0)
      qso.time = static_cast<int16_t>(typed);
  }
  ClosePopup();
  if (Entry.EditMode) SetReverse(true);
}

void StepMinuteForward(QsoRecord& qso) {
  int h, m;
  SplitTime(qso.time, h, m);
  ++m;
  if (m >= 60) {
    m = 0;
    ++h;
  }
  // 24:00 (which Ctrl+V accepts) is midnight of the next day as well.
  if (h >= 24) {
    h = 0;
    CrossMidnight(qso, true);
  }
  qso.time = static_cast<int16_t>(h * 100 + m);
  if (Entry.ManualDate) ShowQsoDate(qso);
}

void StepMinuteBack(QsoRecord& qso) {
  int h, m;
  SplitTime(qso.time, h, m);
  --m;
  if (m < 0) {
    m = 59;
    --h;
    if (h < 0) {
      h = 23;
      CrossMidnight(qso, false);
    }
  }
  qso.time = static_cast<int16_t>(h * 100 + m);
  if (Entry.ManualDate) ShowQsoDate(qso);
}

void NextDayOf(uint8_t& month, uint8_t& day) {
  if (!ValidMonth(month)) return;
  if (day < DaysOfMonth[month - 1]) {
    ++day;
  } else {
    day = 1;
    month = static_cast<uint8_t>(month == 12 ? 1 : month + 1);
  }
}

void PrevDayOf(uint8_t& month, uint8_t& day) {
  if (!ValidMonth(month)) return;
  if (day > 1) {
    --day;
  } else {
    month = static_cast<uint8_t>(month == 1 ? 12 : month - 1);
    day = DaysOfMonth[month - 1];
  }
}

void NextDay(QsoRecord& qso) {
  NextDayOf(qso.month, qso.day);
}

void PrevDay(QsoRecord& qso) {
  PrevDayOf(qso.month, qso.day);
}

void ShowQsoDate(const QsoRecord& qso) {
  // The blank after the name keeps what stood in column 5 (the log window's
  // title) from reading as part of the date.
  std::string month = ValidMonth(qso.month) ? MonthNames[qso.month - 1] : "   ";
  PutString(2, 2, kDateAttr, month + " ");
  // The blank after the day erases the second digit of a longer day before.
  std::string day = std::to_string(qso.day) + " ";
  PutString(6, 2, kDateAttr, std::string_view(day).substr(0, 3));
}

int CurrentMonth() {
  return ClockNow().month;
}

int CurrentDay() {
  return ClockNow().day;
}
