// The edit mode: the edit loop over the log window's 20 contact rows, its
// keys, and the edit, insert, delete, band and mode changes with their
// screen updates. Every change goes through log/change.h: to the list first
// (the score rebuilt), then to the file; the window is drawn from the list,
// so what the operator sees is what the log holds even after a write that
// failed (told here by the Error pop-up, written by the next rewrite).
#include "log/editmode.h"

#include <cstring>
#include <string>
#include <vector>

#include "log/change.h"
#include "log/entry.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/sjis.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/keytable.h"
#include "screen/popup.h"
#include "screen/screen.h"

EditLoopState EditLoop;

namespace {

constexpr int kRows = 20;  // contact rows of the log window

// ---- the contacts by position ---------------------------------------------------

// Every kStride-th node of the list, so that a row deep in a long log is
// found without walking from the head; rebuilt after the list changed.
constexpr long kStride = 512;
struct NodeIndex {
  unsigned long edits = ~0ul;
  long count = -1;
  std::vector<QsoNode*> every;
} Index;

QsoNode* ContactNode(long pos) {
  if (pos < 0 || pos >= Log.count) return nullptr;
  if (Index.edits != Log.edits || Index.count != Log.count) {
    Index.every.clear();
    long i = 0;
    for (QsoNode* n = Log.head.next; n; n = n->next, ++i)
      if (i % kStride == 0) Index.every.push_back(n);
    Index.edits = Log.edits;
    Index.count = Log.count;
  }
  QsoNode* n = Index.every[pos / kStride];
  for (long i = pos % kStride; i > 0 && n; --i) n = n->next;
  return n;
}

// ---- the window --------------------------------------------------------------

void NarrowWindow() {
  ConsoleWindow(2, kLogTopRow + 1, 31, kLogTopRow + kRows);
}

void WidenWindow() {
  ConsoleWindow(2, kLogTopRow + 1, 31, kLogTopRow + kLogLines);
}

void BlankRow(int row) {
  PutString(2, LogScreenRow(row), 15, std::string(30, ' '));
}

// Rows from..20 drawn from the list: row k shows the contact at
// Pos + k - Row - shift (shift 1 below a line being inserted), or blanks.
void DrawRows(int from = 1, int shift = 0) {
  long top = EditLoop.Pos - EditLoop.Row + 1 - shift;  // contact on row 1
  long q0 = top + from - 1;
  QsoNode* n = ContactNode(q0 < 0 ? 0 : q0);
  for (int row = from; row <= kRows; ++row) {
    long q = top + row - 1;
    if (q < 0 || !n) {
      BlankRow(row);
      continue;
    }
    ShowContactLine(n->record, row, false);
    n = n->next;
  }
}

// The pop-up of the delete, band and mode questions, placed beside the
// cursor row.
void OpenQuestion(const char* utf8) {
  int r = EditLoop.Row < 16 ? EditLoop.Row : EditLoop.Row - 8;
  OpenPopup(3, r + 3, 43, r + 9, "", 4, 4);
  ConsoleClrScr();
  ConsoleGotoXY(2, 2);
  ConsoleWrite(Utf8ToSjis(utf8));
  ConsoleGotoXY(10, 4);
  ConsoleWrite("Hit ESC to cancel");
}

// True when the edit changed anything the file keeps other than newMulti.
bool Changed(QsoRecord a, QsoRecord b) {
  a.newMulti = b.newMulti = 0;
  uint8_t x[kQsoRecordSize], y[kQsoRecordSize];
  EncodeRecord(a, x);
  EncodeRecord(b, y);
  return std::memcmp(x, y, sizeof x) != 0;
}

// The entry line's editors on r, shown highlighted on the cursor row;
// editPos is the contact that is not its own duplicate (-1: none). False
// when the edit was given up (Esc) or the program is ending.
bool EditOnCursorRow(QsoRecord& r, long editPos) {
  Windows.LogRow = EditLoop.Row;  // the entry line's editors work on this row
  SetReverse(true);
  ShowContactLine(r, EditLoop.Row, true);
  Entry.Done = Entry.EditCancel = false;
  Entry.CallCursor = Entry.NumberCursor = 1;
  EditEntry(r, editPos);
  SetReverse(false);
  if (Entry.Quit) EditLoop.Done = true;
  return !Entry.Quit && !Entry.EditCancel;
}

// ---- the keys ----------------------------------------------------------------

void UpKey(KeyContext&) {
  if (EditLoop.Pos == 0) return;
  --EditLoop.Pos;
  if (EditLoop.Row == 1)
    DrawRows();
  else
    --EditLoop.Row;
}

void DownKey(KeyContext&) {
  if (EditLoop.Pos + 1 >= Log.count) return;
  ++EditLoop.Pos;
  if (EditLoop.Row == kRows)
    DrawRows();
  else
    ++EditLoop.Row;
}

void PageUpKey(KeyContext&) {
  long top = EditLoop.Pos - EditLoop.Row + 1;
  if (top >= kRows)
    EditLoop.Pos -= kRows;
  else if (Log.count > kRows)
    EditLoop.Pos = EditLoop.Row - 1;
  else
    return;
  DrawRows();
}

void PageDownKey(KeyContext&) {
  long top = EditLoop.Pos - EditLoop.Row + 1;
  if (Log.count > top + 2 * kRows)
    EditLoop.Pos += kRows;
  else if (Log.count > kRows)
    EditLoop.Pos = Log.count - (kRows + 1) + EditLoop.Row;
  else
    return;
  DrawRows();
}

void HomeKey(KeyContext&) {
  if (Log.count <= kRows) return;
  EditLoop.Pos = 0;
  EditLoop.Row = 1;
  DrawRows();
}

void EditKey(KeyContext&) {
  QsoNode* node = ContactNode(EditLoop.Pos);
  if (!node) return;
  QsoRecord r = node->record;
  const QsoRecord before = r;
  ShowMultipliers(r);
  // A failure is told; the list has the change.
  if (EditOnCursorRow(r, EditLoop.Pos) && Changed(r, before))
    TellIfFailed(EditContact(EditLoop.Pos, r));
  if (!Entry.Quit) DrawRows();
}

void InsertKey(KeyContext&) {
  QsoNode* node = ContactNode(EditLoop.Pos);
  if (!node) return;
  // That contact's date, time, band, mode, report, power and CQ flag; the
  // marks it had are not the new one's.
  QsoRecord r = node->record;
  ClearRecord(r);
  r.newMulti = r.points = 0;
  DrawRows(EditLoop.Row + 1, 1);
  if (EditOnCursorRow(r, -1)) TellIfFailed(InsertContact(EditLoop.Pos, r));
  if (!Entry.Quit) DrawRows();
}

void DeleteKey(KeyContext&) {
  OpenQuestion("ＱＳＯを削除します。よろしいですか？");
  bool escaped = false;
  WaitKeyEsc(escaped);
  ClosePopup();
  if (escaped) return;
  long p = EditLoop.Pos, before = Log.count;
  TellIfFailed(DeleteContact(p));
  if (Log.count == before) return;
  if (Log.count == 0) {
    EditLoop.Done = true;
    return;
  }
  // The rows above move down over the deleted line; the cursor keeps its
  // row on the contact before, or the one after when none is before.
  if (p > 0) {
    EditLoop.Pos = p - 1;
  } else if (EditLoop.Row < kRows) {
    ++EditLoop.Row;
  }
  DrawRows();
}

// The question and the pick list of the band and mode changes: the chosen
// item (1..n), 0 after Esc.
int AskFromList(const char* question, int id, const ShortStr<20> entries[12], int x, int y) {
  OpenQuestion(question);
  uint16_t choice = 0;
  PickFromList(id, entries, x, y, choice, true);
  SetReverse(false);  // the pick list turns it on again for the editors
  ClosePopup();
  return choice;
}

void BandKey(KeyContext&) {
  int k = AskFromList("以下のＱＳＯのバンドを変更します", kPickBand, HelpTexts().band, 37, 4);
  if (k == 0) return;
  TellIfFailed(SetBandFrom(EditLoop.Pos, static_cast<uint8_t>(k - 1)));
  DrawRows();
}

void ModeKey(KeyContext&) {
  static const uint8_t kModeOfItem[] = {1, 0, 2, 3};  // CW, SSB, FM, AM
  int k = AskFromList("以下のＱＳＯのモードを変更します", kPickMode, HelpTexts().mode, 37, 9);
  if (k < 1 || k > 4) return;
  uint8_t mode = kModeOfItem[k - 1];
  TellIfFailed(SetModeFrom(EditLoop.Pos, mode));
  DrawRows();
  // The changed rows carry the mode's name at their left end until they
  // are drawn again.
  for (int row = EditLoop.Row; row <= kRows; ++row)
    PutString(1, LogScreenRow(row), 15, ModeName(mode));
}

void LeaveKey(KeyContext&) {
  EditLoop.Done = true;
}

constexpr uint8_t L = kInEditLoop, E = kEditing, A = kAnyShift;

// clang-format off
const KeyRow kEditLoopKeys[] = {
  {Key::Up, Key::CtrlP, 0, "Up, Ctrl+P", L, E, A, 0, UpKey, "previous contact"},
  {Key::Down, Key::CtrlN, 0, "Down, Ctrl+N", L, E, A, 0, DownKey, "next contact"},
  {Key::PgUp, 0, 0, "PgUp", L, E, A, 0, PageUpKey, "20 contacts back"},
  {Key::PgDn, 0, 0, "PgDn", L, E, A, 0, PageDownKey, "20 contacts on"},
  {Key::Home, 0, 0, "Home", L, E, A, 0, HomeKey, "the first 20 contacts"},
  {Key::Enter, 0, 0, "Enter", L, E, A, 0, EditKey,
   "edit this contact with the entry-line keys; Esc gives up the changes"},
  {Key::Ins, 0, 0, "Ins", L, E, A, 0, InsertKey, "insert a contact before this one"},
  {Key::Del, Key::CtrlY, 0, "Del, Ctrl+Y", L, E, A, 0, DeleteKey,
   "delete this contact (asks first; Esc keeps it)"},
  {Key::b, 0, 0, "b", L, E, A, 0, BandKey, "band of this and all later contacts"},
  {Key::m, 0, 0, "m", L, E, A, 0, ModeKey, "mode of this and all later contacts"},
  {Key::Esc, 0, 0, "Esc", L, E, A, 0, LeaveKey, "leave edit mode"},
};
// clang-format on

void RunEditLoop(QsoRecord& current) {
  NarrowWindow();
  EditLoop = {kRows, Log.count - 1, false};
  DrawRows();
  while (!EditLoop.Done && !Entry.Quit && Log.count > 0) {
    Windows.LogRow = EditLoop.Row;
    VideoSetCursorPos(7, LogScreenRow(EditLoop.Row));
    uint16_t key = WaitKey();
    int index = 0;
    const KeyRow* row = FindKey(key, kInEditLoop, ShiftDown(), &index);
    if (!row || !ActsIn(*row, true)) continue;  // other keys are ignored
    int cursor = 1;
    bool tabPending = false;
    KeyContext ev{current, false, true, nullptr, 0, cursor, index, tabPending, KeyAfter::Stay};
    row->action(ev);
  }
  // Leaving: the entry row belongs to the window again, the last contacts
  // above it, and the frame's left side is whole again where a mode change
  // wrote the mode's name over it.
  WidenWindow();
  ShowLast20(Log);
  for (int row = 1; row <= kRows; ++row)
    PutCell(1, LogScreenRow(row), Windows.FrameColour, FrameChars.c[3]);
}

}  // namespace

void EnterEditMode(QsoRecord& current) {
  if (Entry.EditMode || Log.count == 0) return;
  int callCursor = Entry.CallCursor, numberCursor = Entry.NumberCursor;
  Entry.CallCursor = Entry.NumberCursor = 1;
  Entry.EditMode = true;
  // The SuperCheck2 box stands over the log window.
  bool box = SuperCheck2Shown();
  if (box) {
    ToggleSuperCheck2Box();
    ShowLast20(Log);
  }
  RunEditLoop(current);
  if (box && !Entry.Quit) ToggleSuperCheck2Box();
  Entry.CallCursor = callCursor;
  Entry.NumberCursor = numberCursor;
  Entry.EditMode = false;
  Entry.Done = false;
  if (Entry.Quit) return;
  ShowMultipliers(current);
  ShowEntryLine(current);
  ShowCqFlag(current.cq);
}

void RegisterEditModeKeys() {
  RegisterKeys(kEditLoopKeys);
}
