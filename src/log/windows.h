// The contest screen's windows: the log window with its column headings and
// its lines, the DATA window (contacts, multipliers and score per band), the
// Rates window with RateRing, the CW window, the multipliers window of one
// band, and the two windows opened on demand
// (the partial check and the multiplier map). Owns the window state below.
// The score figures come from log/rules.h, the list from log/record.h; the
// entry line draws its own fields through the field painters declared here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "log/persist.h"
#include "record/record.h"

struct LogChange;

inline constexpr int kRateRingSize = 100;
inline constexpr int kEntryRow = 21;  // log-window line of the entry line
inline constexpr int kLogTopRow = 2;  // screen row of the log window's top frame
inline constexpr int kLogLines = 21;  // lines inside the log window

struct WindowsState {
  uint8_t FrameColour;              // colour of the status-window frames (3, -Cd)
  int LogRow;                       // log-window line of the line drawn next, 1..21
  int32_t RateRing[kRateRingSize];  // seconds of the day of the last stamps, -1 empty
  int RateIndex;                    // place written next, 1..100
  bool PartialAllBands;             // partial checks include the other bands
  uint8_t MultipliersBand;          // the band the multipliers window shows
  bool DupesShown;                  // the DATA window counts dupes on its line 10
};
extern WindowsState Windows;

// Frame colour 3, log row 21, the ring empty, rate index 1, this band only.
void ResetWindows();

// Screen row of a log-window line.
inline int LogScreenRow(int line) {
  return kLogTopRow + line;
}

// ---- the log window -------------------------------------------------------

// The frame (1,2)-(32,24) with the column headings "time", "call", "rcvd",
// "MHz" and "pt" joined by the frame's horizontal line.
void DrawLogWindow();
// The parts of a log line on screen row `row`; `bg` is 0, or 64 for the red
// background of the contact being edited.
void ShowTimeField(const QsoRecord& r, int row, uint8_t bg);
void ShowCallField(const QsoRecord& r, int row, uint8_t attr);
void ShowReportField(const QsoRecord& r, int row, uint8_t bg);
void ShowRcvdField(const QsoRecord& r, int row, uint8_t bg);
void ShowBandField(const QsoRecord& r, int row, uint8_t bg);
// One whole logged line (columns 2..31, points and the new-multiplier mark
// included; a dupe kept in the log shows 0 points and a D in colour 13) on
// log-window line `line` (1..21).
void ShowContactLine(const QsoRecord& r, int line, bool highlight);
// The last 20 contacts of the list on lines 1..20, the latest directly above
// the entry line; Windows.LogRow is then 21.
void ShowLast20(LogList& list);

// ---- the status windows ---------------------------------------------------

// The version line "Tavo Version MWT 4.1v" at column 25 of row 1.
void DrawVersionLine();
void DrawDataWindow();
// The DATA window's figures from the score state.
void UpdateScore();
void DrawRatesWindow();
// Stamps the clock's seconds of the day into RateRing and shows "Last 10"
// and "Last 100" (contacts per hour); once per logged contact.
void UpdateRates();
// The contacts-per-hour figures of the ring as UpdateRates shows them, for
// the place just written (index before it advances).
double RateOverLast(int count);
void ResetRateRing();
// The CW window is the keyer's (keyer/cwwindow.h), drawn in FrameColour.
// The multipliers window for the record's band: the 71 codes grouped by call
// area, worked ones in colour 5, and the count of those left.
void ShowMultipliers(const QsoRecord& r);
// The multipliers window's call areas: the label, where it and the first
// code stand inside the window, and the codes (indexes first..last) it heads.
struct MultGroup {
  const char* label;
  int labelX, line, codesX, first, last;
};
inline constexpr int kMultGroupCount = 11;
extern const MultGroup kMultGroups[kMultGroupCount];
// The report as the log columns show it: "599" for CW, " 59" otherwise.
std::string ReportText(const QsoRecord& r);

// The windows that show the figures of the whole log follow every change
// (an observer of log/change.h): the DATA window, and the multipliers window
// for the band it shows.
void ShowLogChange(const LogChange& c);

// ---- the notices of the log files -------------------------------------------

// The "Error" pop-up for a failure with errno err: "ライトプロテクトがかかっています"
// for a write-protected medium or directory, else "ディスクエラーです", and
// "Hit any key"; waits for a key.
void ShowWriteError(int err);
// A store that failed is told with ShowWriteError; true when it succeeded.
bool TellIfFailed(StoreResult s);
// A failed file operation of the memo file (log/persist.h's FileFailure),
// told.
void ReportFileError(int err);
// What the contest screen tells of the log file once it is open: a file
// the file system cannot lock ("Log file cannot be locked": nothing keeps
// a second program off it), one with more than one name ("Log file has
// other names": a hard link, which keeps the file as it was before a
// rewrite), or both. In yellow on the log window's bottom frame line, over
// the screen until the next key or kLogFileNoticeMs; nothing when neither.
inline constexpr int kLogFileNoticeMs = 6000;
void ShowLogFileNotice();
// The small pop-ups shown while the log is written ("Saving..." at
// (33,7)-(47,9), " Reset memo..." at (31,7)-(50,9)); ClosePopup closes them.
void OpenSavingNotice();
void OpenResetMemoNotice();
// After the Error pop-up of a failed exit rewrite: "ログの書き直しはできませんでしたが",
// "全交信はログファイルにあります" (nothing is lost); waits for a key.
void ShowEverythingOnDisk();
// After the Error pop-up of an exit over a file another program changed:
// "自分の交信は次のファイルに書きました" and path, the new file that holds
// this program's log (its last part when it is beside the log's name);
// waits for a key.
void ShowOwnLogAside(std::string_view path);

// ---- windows on demand ----------------------------------------------------

// Alt+Z: which multipliers are worked on the six bands 1.9 to 28 MHz.
void MultiMap();

enum class PartialKind {
  Call,      // F10 in the call field: the call occurs in the node's call
  Exchange,  // F10 in the number field: the exchange occurs in the node's
  Position,  // '@': every typed place matches, a space matches anything
};
// The "Partial Check" pop-up over the list, this band only or all bands
// (Shift+F10, the scan-0B key), paged by 12 lines.
void PartialCheck(LogList& list, const QsoRecord& r, PartialKind kind, bool allBands);
