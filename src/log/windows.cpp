// The contest screen's fixed windows and their figures. Everything is drawn
// with positioned writes, so the console window (the log window's inside
// during the contact loop) is left as it was; frames are drawn through the
// console window and the state put back afterwards.
#include "log/windows.h"

#include <cstdio>
#include <string>

#include "log/change.h"
#include "log/rules.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/notices.h"
#include "platform/sjis.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"

WindowsState Windows;

namespace {

// Frames a fixed box (not a pop-up: nothing restores what it covers).
void FrameBox(int x1, int y1, int x2, int y2, std::string_view title) {
  WindowState saved;
  SaveWindowState(saved);
  ConsoleWindow(x1, y1, x2, y2);
  DrawFrame(title, FrameChars, Windows.FrameColour, Windows.FrameColour);
  RestoreWindowState(saved);
}

// Blanks count cells from (x, y) in attr.
void Blank(int x, int y, int count, uint8_t attr) {
  PutString(x, y, attr, std::string(count, ' '));
}

// n right-aligned in `width` places (wider numbers are written whole).
std::string RightAligned(unsigned long n, int width) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%*lu", width, n);
  return buf;
}

// A count right-aligned in a place of 4 and the blank after it, which only a
// five-digit count takes; never wider, so it never runs into the next field:
// from 100,000 on in thousands ("123k"), from 10,000,000 on in millions
// ("42M"). The blank is written too, so a count that shrinks leaves no digit.
std::string CountText(unsigned long n) {
  std::string s = n >= 10000000 ? RightAligned(n / 1000000, 3) + "M"
                  : n >= 100000 ? RightAligned(n / 1000, 3) + "k"
                                : RightAligned(n, 4);
  s.resize(5, ' ');
  return s;
}

std::string FourDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", n);
  return buf;
}

// ---- DATA window: inside (34,3), 34 x 13 ----------------------------------
constexpr int kDataX = 33, kDataY = 2;

// ---- multipliers window: inside (34,18), 46 x 6 ---------------------------
constexpr int kMultX = 33, kMultY = 17, kMultWidth = 46;

}  // namespace

const MultGroup kMultGroups[kMultGroupCount] = {
    {"8", 3, 1, 5, 0, 13},    {"7", 3, 2, 5, 14, 19},   {"0", 24, 2, 26, 20, 21},
    {"1", 33, 2, 35, 22, 33}, {"2", 27, 3, 29, 34, 37}, {"3", 42, 3, 44, 38, 43},
    {"9", 18, 4, 20, 44, 46}, {"4", 30, 4, 32, 47, 51}, {"5", 3, 5, 5, 52, 55},
    {"6", 18, 5, 20, 56, 64}, {"DX", 2, 6, 5, 65, 70},
};

// The report as the log columns show it: "599" for CW, " 59" otherwise.
std::string ReportText(const QsoRecord& r) {
  std::string d = {char('0' + (r.rst / 10) % 10), char('0' + r.rst % 10)};
  return r.mode == 1 ? d + "9" : " " + d;
}

void ResetWindows() {
  Windows.FrameColour = 3;
  Windows.LogRow = kEntryRow;
  Windows.PartialAllBands = false;
  Windows.MultipliersBand = 0;
  Windows.DupesShown = false;
  ResetRateRing();
}

// ---- log window -----------------------------------------------------------

void DrawLogWindow() {
  char h = static_cast<char>(FrameChars.c[1]);
  std::string title = "time" + std::string(3, h) + "call" + std::string(5, h) + "rcvd" +
                      std::string(2, h) + "MHz" + std::string(2, h) + "pt";
  FrameBox(1, kLogTopRow, 32, kLogTopRow + kLogLines + 1, title);
}

void ShowTimeField(const QsoRecord& r, int row, uint8_t bg) {
  PutString(2, row, 15 | bg, FourDigits(r.time).substr(0, 4) + " ");
}

void ShowCallField(const QsoRecord& r, int row, uint8_t attr) {
  PutString(7, row, attr, std::string_view(r.call, kCallSize));
}

void ShowReportField(const QsoRecord& r, int row, uint8_t bg) {
  PutString(17, row, 11 | bg, ReportText(r));
}

void ShowRcvdField(const QsoRecord& r, int row, uint8_t bg) {
  PutString(20, row, 15 | bg, std::string_view(r.rcvd, 3));
}

void ShowBandField(const QsoRecord& r, int row, uint8_t bg) {
  PutString(23, row, 15 | bg, " ");
  PutString(24, row, 15 | bg, BandColumn(r.band));
}

void ShowContactLine(const QsoRecord& r, int line, bool highlight) {
  uint8_t bg = highlight ? 64 : 0;
  int row = LogScreenRow(line);
  ShowTimeField(r, row, bg);
  ShowCallField(r, row, 15 | bg);
  ShowReportField(r, row, bg);
  ShowRcvdField(r, row, bg);
  ShowBandField(r, row, bg);
  PutString(28, row, 15 | bg, " ");
  PutCell(29, row, 14 | bg, static_cast<uint8_t>('0' + r.points % 10));
  PutString(30, row, 15 | bg, " ");
  // A dupe kept in the log scores 0 and is marked D where a new
  // multiplier has its '*'.
  if (IsCountedDupe(r))
    PutCell(31, row, 13 | bg, 'D');
  else
    PutCell(31, row, 10 | bg, r.newMulti == 1 ? '*' : ' ');
}

void ShowLast20(LogList& list) {
  // The list and the file hold the same contacts, except that a contact
  // whose write failed is in the list only; the operator must still see it.
  const QsoNode* last[20];
  int n = 0;
  for (const QsoNode* p = list.head.next; p; p = p->next) last[n++ % 20] = p;
  for (int line = 1; line < kEntryRow; ++line) Blank(2, LogScreenRow(line), 30, 15);
  int shown = n < 20 ? n : 20;
  for (int k = 0; k < shown; ++k)
    ShowContactLine(last[(n - shown + k) % 20]->record, kEntryRow - shown + k, false);
  Windows.LogRow = kEntryRow;
}

// ---- DATA window ----------------------------------------------------------

void DrawVersionLine() {
  PutString(25, 1, 14, "Tavo Version MWT 4.1v");
}

void DrawDataWindow() {
  FrameBox(kDataX, kDataY, 68, 16, "DATA Window");
  static const char* const pairs[6] = {" 1.9                50", " 3.5               144",
                                       "   7               430", "  14              1200",
                                       "  21              2400", "  28              5600"};
  PutString(kDataX + 1, kDataY + 2, 3, " MHz   QSO Mult    MHz   QSO Mult ");
  for (int i = 0; i < 6; ++i) PutString(kDataX + 1, kDataY + 4 + i, 7, pairs[i]);
  PutString(kDataX + 1, kDataY + 11, 3, " Total QSOs    : ");
  PutString(kDataX + 1, kDataY + 12, 3, " Total mult    : ");
  PutString(kDataX + 1, kDataY + 13, 3, " Current score : ");
}

void UpdateScore() {
  for (int b = 0; b < kBandCount; ++b) {
    int line = kDataY + 4 + b % 6;
    int qsoCol = kDataX + (b < 6 ? 7 : 25);
    int multCol = kDataX + (b < 6 ? 12 : 30);
    PutString(qsoCol, line, 7, CountText(Score.BandQsos[b]));
    PutString(multCol, line, 7, RightAligned(Score.MultiCount[b], 4));
  }
  PutString(kDataX + 18, kDataY + 11, 7, RightAligned(TotalQsos(), 9));
  PutString(kDataX + 18, kDataY + 12, 7, RightAligned(TotalMultipliers(), 9));
  PutString(kDataX + 18, kDataY + 13, 7, RightAligned(CurrentScore(), 9));
  // Dupes kept in the log are counted on the free line above the totals
  // while there are any (they are in none of the figures).
  if (Score.Dupes != 0 || Windows.DupesShown) {
    Windows.DupesShown = Score.Dupes != 0;
    if (Windows.DupesShown) {
      PutString(kDataX + 1, kDataY + 10, 3, " Dupes         : ");
      PutString(kDataX + 18, kDataY + 10, 7, RightAligned(Score.Dupes, 9));
    } else {
      Blank(kDataX + 1, kDataY + 10, 26, 7);
    }
  }
}

// ---- Rates window: inside (70,3), 10 x 4 ----------------------------------

void ResetRateRing() {
  for (int32_t& s : Windows.RateRing) s = -1;
  Windows.RateIndex = 1;
}

void DrawRatesWindow() {
  FrameBox(69, 2, 80, 7, "Rates");
  PutString(70, 3, 14, " Last 10");
  PutString(70, 5, 14, " Last 100");
}

namespace {

// Seconds from the stamp count - 1 places before the one just written to it
// (midnight crossed, at least 1); 0 while either is still empty.
int32_t RateSpan(int count) {
  const int32_t* ring = Windows.RateRing;
  int i = Windows.RateIndex;
  int a = i - (count - 1);
  if (a < 1) a += kRateRingSize;
  if (ring[count - 1] < 0 || ring[a - 1] < 0 || ring[i - 1] < 0) return 0;
  int32_t d = ring[i - 1] - ring[a - 1];
  if (d < 0) d += 86400;
  return d == 0 ? 1 : d;
}

// The rate with four places and one decimal. Rounded from the exact quotient
// in whole numbers, a half upwards, so that 11.25 shows as 11.3 whatever the
// floating-point quotient happens to be.
std::string RateText(int count) {
  long d = RateSpan(count);
  long tenths = d == 0 ? 0 : (2L * count * 36000 + d) / (2 * d);
  // The place holds seven characters: a faster rate shows as the largest.
  if (tenths > 999999) tenths = 999999;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2ld.%ld", tenths / 10, tenths % 10);
  return buf;
}

}  // namespace

double RateOverLast(int count) {
  int32_t d = RateSpan(count);
  return d == 0 ? 0.0 : static_cast<double>(count) / d * 3600.0;
}

void UpdateRates() {
  ClockDateTime t = ClockNow();
  Windows.RateRing[Windows.RateIndex - 1] = t.hour * 3600 + t.minute * 60 + t.second;
  const int lines[2] = {4, 6};
  const int counts[2] = {10, 100};
  for (int k = 0; k < 2; ++k) {
    Blank(73, lines[k], 7, 2);
    PutString(73, lines[k], 2, RateText(counts[k]));
  }
  Windows.RateIndex = Windows.RateIndex % kRateRingSize + 1;
}

// ---- multipliers window ---------------------------------------------------

void ShowMultipliers(const QsoRecord& r) {
  Windows.MultipliersBand = r.band;
  std::string title = "Multipliers " + std::string(BandName(r.band)) + "MHz";
  FrameBox(kMultX, kMultY, 80, 24, title);
  for (int line = 1; line <= 6; ++line) Blank(kMultX + 1, kMultY + line, 46, 7);
  // A band beyond the tables (a damaged record) shows nothing worked.
  bool known = r.band < kBandCount;
  int worked = 0;
  for (const MultGroup& g : kMultGroups) {
    PutString(kMultX + g.labelX, kMultY + g.line, 2, g.label);
    for (int i = g.first; i <= g.last; ++i) {
      bool w = known && Score.WorkedMultis[r.band][i];
      worked += w;
      // Written as the console writes them: a group that reaches the
      // window's right edge goes on at the start of the next line.
      int x = g.codesX + 3 * (i - g.first), line = g.line;
      while (x > kMultWidth) x -= kMultWidth, ++line;
      PutString(kMultX + x, kMultY + line, w ? 5 : 7, std::string(MultiplierCode(i)) + " ");
    }
  }
  PutString(kMultX + 26, kMultY + 6, 14,
            RightAligned(kMultiplierCount - worked, 2) + " multipliers left");
}

void ShowLogChange(const LogChange&) {
  QsoRecord shown = BlankRecord();
  shown.band = Windows.MultipliersBand;
  ShowMultipliers(shown);
  UpdateScore();
}

// ---- the notices of the log files -------------------------------------------

namespace {

void OpenTextPopup(int x1, int y1, int x2, int y2, std::string_view title) {
  OpenPopup(x1, y1, x2, y2, title, 4, 4);
  ConsoleSetAttr(kDefaultAttr);
  ConsoleClrScr();
}

}  // namespace

void ShowWriteError(int err) {
  int n = IoErrorNumber(err, true);
  bool writeProtected = n == 150 || n == 5;
  OpenTextPopup(20, 7, 60, 14, "Error");
  ConsoleGotoXY(1, 2);
  if (err == kLogChangedUnder) {
    WriteCentered(Utf8ToSjis("ログが他のプログラムに変更されています"));
    ConsoleGotoXY(1, 3);
    WriteCentered(Utf8ToSjis("ファイルはそのまま残します"));
  } else {
    WriteCentered(
        Utf8ToSjis(writeProtected ? "ライトプロテクトがかかっています" : "ディスクエラーです"));
  }
  ConsoleGotoXY(1, 5);
  WriteCentered("Hit any key");
  WaitKey();
  ClosePopup();
}

bool TellIfFailed(StoreResult s) {
  if (!s) ShowWriteError(s.err);
  return static_cast<bool>(s);
}

void ReportFileError(int err) {
  TellIfFailed(FileFailure(err));
}

void ShowLogFileNotice() {
  const char* text = LogFile.unlockable && LogFile.names > 1 ? "Log: no lock, other names"
                     : LogFile.unlockable                    ? "Log file cannot be locked"
                     : LogFile.names > 1                     ? "Log file has other names"
                                                             : nullptr;
  if (!text) return;
  SaveRow(24);
  PutString(2, 24, Windows.FrameColour, std::string(28, static_cast<char>(FrameChars.c[6])));
  PutString(2, 24, 14, text);
  PassOverScreen(2, 24, 29, 24, kLogFileNoticeMs);
  RestoreRow(24);
}

void OpenSavingNotice() {
  OpenTextPopup(33, 7, 47, 9, "");
  ConsoleGotoXY(2, 1);
  ConsoleWrite("Saving...");
}

void OpenResetMemoNotice() {
  OpenTextPopup(31, 7, 50, 9, "");
  ConsoleGotoXY(2, 1);
  ConsoleWrite(" Reset memo...");
}

void ShowEverythingOnDisk() {
  OpenTextPopup(20, 7, 60, 14, "");
  ConsoleGotoXY(1, 2);
  WriteCentered(Utf8ToSjis("ログの書き直しはできませんでしたが"));
  ConsoleGotoXY(1, 3);
  WriteCentered(Utf8ToSjis("全交信はログファイルにあります"));
  ConsoleGotoXY(1, 5);
  WriteCentered("Hit any key");
  WaitKey();
  ClosePopup();
}

void ShowOwnLogAside(std::string_view path) {
  constexpr std::size_t kNameWidth = 36;  // what the pop-up holds of the name
  // Beside the log's name: its last part; elsewhere (the log's name is a
  // link to another directory): its whole path.
  auto dirOf = [](std::string_view p) { return p.substr(0, p.rfind('/') + 1); };
  std::string_view shown = path;
  if (dirOf(path) == dirOf(LogFile.binPath)) shown = path.substr(path.rfind('/') + 1);
  std::string name = EscapeControls(shown);
  if (name.size() > kNameWidth) name = ".." + name.substr(name.size() - (kNameWidth - 2));
  OpenTextPopup(20, 7, 60, 14, "");
  ConsoleGotoXY(1, 2);
  WriteCentered(Utf8ToSjis("自分の交信は次のファイルに書きました"));
  ConsoleGotoXY(1, 3);
  WriteCentered(name);
  ConsoleGotoXY(1, 5);
  WriteCentered("Hit any key");
  WaitKey();
  ClosePopup();
}

// ---- windows on demand ----------------------------------------------------

void MultiMap() {
  OpenPopup(3, 3, 78, 15, "Multi Map", 4, 4);
  ConsoleClrScr();
  std::string first, second;
  for (int i = 0; i < kMultiplierCount; ++i) {
    first += MultiplierCodes[i][0];
    second += MultiplierCodes[i][1];
  }
  PutString(7, 6, 14, first);
  PutString(7, 7, 14, second);
  static const char* const labels[6] = {"1.9", "3.5", "  7", " 14", " 21", " 28"};
  for (int b = 0; b < 6; ++b) {
    PutString(4, 8 + b, 14, labels[b]);
    for (int i = 0; i < kMultiplierCount; ++i)
      PutCell(7 + i, 8 + b, 15, Score.WorkedMultis[b][i] ? '*' : '.');
  }
  WaitKey();
  ClosePopup();
}

namespace {

// The node's line of the partial check on window line `line`.
void PartialLine(const QsoRecord& r, int line) {
  int y = 10 + line;
  std::string band(BandName(r.band));
  band.resize(5, ' ');
  PutString(43, y, 15, FourDigits(r.time).substr(0, 4) + " " + std::string(r.call, kCallSize));
  PutString(58, y, 3, ReportText(r) + std::string(r.rcvd, kRcvdSize) + " " + band);
}

bool PartialMatch(const QsoNode& n, std::string_view pattern, const QsoRecord& r,
                  PartialKind kind) {
  switch (kind) {
    case PartialKind::Call:
      return n.callText.View().find(pattern) != std::string_view::npos;
    case PartialKind::Exchange:
      return ExchangeText(n.record).View().find(pattern) != std::string_view::npos;
    case PartialKind::Position:
      for (std::size_t i = 0; i < kCallSize; ++i)
        if (r.call[i] != ' ' && r.call[i] != n.record.call[i]) return false;
      return true;
  }
  return false;
}

}  // namespace

void PartialCheck(LogList& list, const QsoRecord& r, PartialKind kind, bool allBands) {
  Windows.PartialAllBands = allBands;
  std::string pattern;
  if (kind == PartialKind::Call) pattern = CallTextOf(r).Str();
  if (kind == PartialKind::Exchange) pattern = ExchangeText(r).Str();
  OpenPopup(42, 10, 76, 24, "Partial Check", 4, 4);
  ConsoleClrScr();
  int line = 1;
  bool quit = false;
  for (const QsoNode* p = list.head.next; p && !quit; p = p->next) {
    if (!Windows.PartialAllBands && p->record.band != r.band) continue;
    if (!PartialMatch(*p, pattern, r, kind)) continue;
    if (line == 13) {
      PutString(43, 23, 14, "Hit any key, ESC to quit");
      bool escaped = false;
      WaitKeyEsc(escaped);
      ConsoleClrScr();
      line = 1;
      if (escaped) {
        quit = true;
        break;
      }
    }
    PartialLine(p->record, line++);
  }
  if (!quit) {
    PutString(43, 23, 14, "Hit any key");
    WaitKey();
  }
  ClosePopup();
}
