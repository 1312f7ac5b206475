// The check-partial list and its windows. The entries are kept as one text
// with a line end behind each entry and a table of where each starts: a
// search for a text is one memmem over the whole list, which keeps the
// SuperCheck2 box well inside the time of one key stroke even for lists of
// tens of thousands of calls.
#include "tools/checklist.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "log/entry.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/notices.h"
#include "platform/video.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "tools/textfile.h"

CheckListState CheckList;

namespace {

constexpr std::size_t kLineMax = 255;  // lines are read as strings of 255
constexpr uint8_t kGreen = 2, kListAttr = 0x0F, kHintAttr = 14;
// The SuperCheck2 box (absolute, from 1) and its list area.
constexpr int kBoxLeft = 3, kBoxTop = 3, kBoxRight = 26, kBoxBottom = 20;
constexpr int kListLeft = 4, kListTop = 4, kListRight = 25, kListBottom = 19;
constexpr int kBoxRows = kListBottom - kListTop + 1;
// The Super Check Partial pop-up.
constexpr int kPageRows = 12, kPageGroups = 3;

// Writes s at the console cursor in the current attribute, byte for byte
// (an entry's control bytes are shown, never acted on), cut at the window's
// right edge; the cursor moves behind it.
void WriteAtCursor(std::string_view s) {
  int x = ConsoleWhereX(), y = ConsoleWhereY();
  int room = Console.right - Console.left + 1 - (x - 1);
  if (room <= 0) return;
  if (static_cast<int>(s.size()) > room) s = s.substr(0, room);
  PutString(Console.left + x, Console.top + y, Console.attr, s);
  ConsoleGotoXY(x + static_cast<int>(s.size()), y);
}

void AddEntry(std::string_view line) {
  CheckList.text.append(line.substr(0, kCheckEntryMax));
  CheckList.text.push_back('\n');
  CheckList.start.push_back(static_cast<uint32_t>(CheckList.text.size()));
}

// The entry holding byte `at` of the text.
std::size_t EntryAt(std::size_t at) {
  auto it =
      std::upper_bound(CheckList.start.begin(), CheckList.start.end(), static_cast<uint32_t>(at));
  return static_cast<std::size_t>(it - CheckList.start.begin()) - 1;
}

}  // namespace

void ResetCheckList() {
  CheckList.text.clear();
  CheckList.text.shrink_to_fit();
  CheckList.start.assign(1, 0);
  CheckList.superCheck2Open = false;
}

void LoadCheckList() {
  LoadCheckListFrom(Settings.SpcFileName.View());
}

void LoadCheckListFrom(std::string_view name) {
  ResetCheckList();
  static TextFile f;  // its buffer is too large for the stack of a fuzz run
  if (!OpenTextFile(f, name)) {
    if (f.notRegular) {
      std::string told =
          "tavo: check list " + EscapeControls(name) + ": not a regular file; not read\n";
      StartupNotice(told.c_str());
    }
    return;
  }
  ConsoleWrite(" ");
  ConsoleWrite(name);
  ConsoleWrite(" read");
  std::string line;
  line.reserve(kLineMax);
  bool cut = false;
  while (ReadTextLine(f, line, kLineMax)) {
    if (!line.empty() && line[0] == ';') continue;
    if (CheckEntryCount() >= kCheckListMaxEntries) {
      cut = true;
      break;
    }
    AddEntry(line);
  }
  CloseTextFile(f);
  if (cut) ConsoleWrite(" (first " + std::to_string(kCheckListMaxEntries) + " calls)");
  if (f.readError) ConsoleWrite(" (read error: the rest is left out)");
  ConsoleWriteLn();
}

std::size_t CheckEntryCount() {
  return CheckList.start.size() - 1;
}

std::string_view CheckEntry(std::size_t i) {
  if (i >= CheckEntryCount()) return {};
  uint32_t a = CheckList.start[i], b = CheckList.start[i + 1];
  return std::string_view(CheckList.text).substr(a, b - a - 1);
}

std::string_view SearchText(const QsoRecord& qso) {
  std::size_t n = 1;
  while (n < kCallSize && qso.call[n] != ' ') ++n;
  return std::string_view(qso.call, n);
}

bool WildMatch(std::string_view p, std::string_view t) {
  if (p.find('?') == std::string_view::npos) return t.find(p) != std::string_view::npos;
  if (p.size() > t.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] != '?' && p[i] != t[i]) return false;
  return true;
}

std::size_t FindContaining(std::string_view s, std::size_t from) {
  const std::size_t count = CheckEntryCount();
  if (s.empty() || from >= count) return count;
  const char* base = CheckList.text.data();
  std::size_t at = CheckList.start[from];
  const std::size_t end = CheckList.text.size();
  while (at < end) {
    const void* hit = memmem(base + at, end - at, s.data(), s.size());
    if (!hit) return count;
    std::size_t pos = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    std::size_t i = EntryAt(pos);
    // A text holding a line end could reach over into the next entry.
    if (pos + s.size() < CheckList.start[i + 1]) return i;
    at = pos + 1;
  }
  return count;
}

std::size_t FindWildMatch(std::string_view p, std::size_t from) {
  if (p.find('?') == std::string_view::npos) return FindContaining(p, from);
  // Anchored: only the first p.size() bytes of each entry are compared.
  const std::size_t count = CheckEntryCount(), m = p.size();
  const char* base = CheckList.text.data();
  const uint32_t* start = CheckList.start.data();
  for (std::size_t i = from; i < count; ++i) {
    if (start[i + 1] - start[i] - 1 < m) continue;
    const char* t = base + start[i];
    std::size_t k = 0;
    while (k < m && (p[k] == '?' || p[k] == t[k])) ++k;
    if (k == m) return i;
  }
  return count;
}

void SuperCheckPartial(const QsoRecord& qso) {
  if (Entry.EditMode) SetReverse(false);
  HideCursor();
  const std::string_view search = SearchText(qso);
  OpenPopup(13, 3, 78, 17, "Super Check Partial", kGreen, kGreen);
  ConsoleClrScr();
  int row = 0, group = 1;
  bool stopped = false;
  const std::size_t count = CheckEntryCount();
  for (std::size_t i = FindContaining(search, 0); i < count; i = FindContaining(search, i + 1)) {
    ++row;
    if (row > kPageRows && group < kPageGroups) {
      ++group;
      row = 1;
    } else if (row > kPageRows) {
      // The 37th match of a page.
      ConsoleGotoXY(2, 13);
      ConsoleSetAttr(kGreen);
      WriteAtCursor("Hit any key, ESC to quit");
      ConsoleSetAttr(7);
      bool escaped = false;
      WaitKeyEsc(escaped);
      if (escaped) {
        stopped = true;
        break;
      }
      ConsoleClrScr();
      row = group = 1;
    }
    ConsoleGotoXY(21 * group - 19, row);
    WriteAtCursor(CheckEntry(i));
  }
  if (!stopped) {
    ConsoleGotoXY(2, 13);
    WriteAtCursor("Hit any key");
    bool escaped = false;
    WaitKeyEsc(escaped);
  }
  ConsoleClrScr();
  ClosePopup();
  if (Entry.EditMode) SetReverse(true);
}

void ToggleSuperCheck2() {
  // The cursor is hidden while the box is drawn and shown again after it when
  // it was shown before: the entry line goes on typing where it is seen.
  const bool cursorShown = Cursor.visible;
  WindowState state;
  if (!CheckList.superCheck2Open) {
    HideCursor();
    SaveWindowState(state);
    ConsoleWindow(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom);
    ConsoleClrScr();
    DrawFrame("SuperCheck2", FrameChars, kGreen, kGreen);
    PutString(12, kBoxBottom, kHintAttr, "Alt-E");
    PutString(18, kBoxBottom, kHintAttr, "to");
    PutString(21, kBoxBottom, kHintAttr, "close");
    CheckList.superCheck2Open = true;
    RestoreWindowState(state);
  } else {
    CheckList.superCheck2Open = false;
    HideCursor();
    SaveWindowState(state);
    ConsoleWindow(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom);
    ConsoleClrScr();
    RestoreWindowState(state);
  }
  if (cursorShown) ShowCursor();
}

bool SuperCheck2Open() {
  return CheckList.superCheck2Open;
}

void UpdateSuperCheck2(const QsoRecord& qso) {
  // Nothing to fill while the box is not on the screen.
  if (!CheckList.superCheck2Open) return;
  const bool reverse = Entry.EditMode;
  if (reverse) SetReverse(false);
  for (int y = kListTop; y <= kListBottom; ++y)
    for (int x = kListLeft; x <= kListRight; ++x) PokeCell(x, y, kListAttr, ' ');
  const std::string_view search = SearchText(qso);
  if (search[0] != ' ') {
    const std::size_t count = CheckEntryCount();
    int shown = 0;
    for (std::size_t i = FindWildMatch(search, 0); i < count && shown < kBoxRows;
         i = FindWildMatch(search, i + 1)) {
      PokeString(kListLeft + 1, kListTop + shown, kListAttr, CheckEntry(i));
      ++shown;
    }
  }
  // One notice for the whole list area.
  VideoNotice((kListTop - 1) * kScreenCols, kBoxRows * kScreenCols);
  if (reverse) SetReverse(true);
}
