// The scratch sheet dialog and its notes.
#include "tools/scratch.h"

#include <algorithm>
#include <cstring>

#include "log/entry.h"
#include "platform/console.h"
#include "screen/editors.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"

// Keeps up to ten fixed-width notes in one global array and runs a modal pick list over them. A
// typed line goes through FormatScratchNote into AddScratchNote; a picked row goes through
// CopyNote, which reads by byte offset and so depends on that layout. The notes must follow row 0
// without a gap, since ScratchRowCount stops at the first empty row. InitScratchSheet has to run
// before the dialog, or the first row shows no text.
ScratchSheetState Scratch;

namespace {

constexpr std::size_t kFreqMax = 7, kCallMax = 12, kExchMax = 9;
constexpr uint8_t kRed = 4, kRowAttr = 0x0F, kPickedAttr = 0xF0, kLabelAttr = 14;
constexpr int kSheetLeft = 42, kSheetTop = 3;
constexpr int kNoteFieldMax = 28;

void DrawRow(int i, uint8_t attr) {
  PutString(kSheetLeft + 1, kSheetTop + i, attr, Scratch.rows[i - 1].View());
}

void Highlight(int i) {
  SetReverse(true);
  DrawRow(i, kPickedAttr);
  SetReverse(false);
}

// The new-note pop-up; true with the typed text unless Esc ended it.
bool TypeNote(ShortString& typed) {
  OpenPopup(47, 18, 78, 20, "", kRed, kRed);
  PutString(48, 18, kLabelAttr, "freq");
  PutString(56, 18, kLabelAttr, "call");
  PutString(66, 18, kLabelAttr, "exchange");
  ConsoleClrScr();
  bool escaped = false;
  EditField(1, 1, kNoteFieldMax, true, true, true, "", typed, escaped);
  ClosePopup();
  return !escaped;
}

// The noted station into the contact: 10 bytes of the call field, and the
// exchange bytes the note has.
void CopyNote(std::string_view note, QsoRecord& qso) {
  // The call starts at byte 8, behind the blank and the 7 frequency bytes. A short note gives
  // blanks here, but leaves the remaining rcvd bytes as they were.
  for (std::size_t i = 0; i < kCallSize; ++i) qso.call[i] = 8 + i < note.size() ? note[8 + i] : ' ';
  for (std::size_t i = 1; i <= kRcvdSize; ++i)
    if (note.size() >= 20 + i) qso.rcvd[i - 1] = note[19 + i];
}

}  // namespace

void InitScratchSheet() {
  Scratch.rows[0] = kScratchNewRow;
  for (int i = 1; i < kScratchRows; ++i) Scratch.rows[i] = "";
}

std::string FormatScratchNote(std::string_view text) {
  std::string freq, call, exch;
  int word = 1;
  for (std::size_t c = 0; c < text.size(); ++c) {
    char b = text[c];
    if (b == ' ' || b == ',') {
      // Only the first separator of a run ends a word: in "21.25 ,XX1ABC" the blank moves to word
      // 2 and the comma changes nothing.
      if (c == 0 || (text[c - 1] != ' ' && text[c - 1] != ',')) ++word;
    } else if (word == 1) {
      if (freq.size() < kFreqMax) freq.push_back(b);
    } else if (word == 2) {
      if (call.size() < kCallMax) call.push_back(b);
    } else if (word == 3) {
      if (exch.size() < kExchMax) exch.push_back(b);
    }
  }
  // The words were capped while collecting, so resize only pads: 1 + 7 + 12 + 9 = 29 bytes, even
  // for empty text.
  freq.resize(kFreqMax, ' ');
  call.resize(kCallMax, ' ');
  exch.resize(kExchMax, ' ');
  return " " + freq + call + exch;
}

int ScratchRowCount() {
  int n = 1;
  while (n < kScratchRows && !Scratch.rows[n].Empty()) ++n;
  return n;
}

void AddScratchNote(std::string_view note) {
  int n = ScratchRowCount();
  if (n < kScratchRows) {
    Scratch.rows[n] = note;
    return;
  }
  // Starting at 1 spares the New data row; rows 2..10 move to 1..9 and the note takes 10.
  for (int i = 1; i < kScratchRows - 1; ++i) Scratch.rows[i] = Scratch.rows[i + 1];
  Scratch.rows[kScratchRows - 1] = note;
}

void ScratchSheet(QsoRecord& qso) {
  SetReverse(false);
  int current = 1;
  const int n = ScratchRowCount();
  int w = 0;
  for (int i = 0; i < n; ++i) w = std::max(w, static_cast<int>(Scratch.rows[i].Length()));
  OpenPopup(kSheetLeft, kSheetTop, w + 44, n + 4, "Scratch Sheet", kRed, kRed);
  ConsoleClrScr();
  for (int i = 1; i <= n; ++i) DrawRow(i, kRowAttr);
  Highlight(current);
  uint16_t key = 0;
  do {
    key = WaitKey();
    if (key == Key::Esc) {
      // 0 is no row: it ends the loop and skips both branches below.
      current = 0;
    } else if (IsKey(key, Key::UpPad) || IsKey(key, Key::DownPad)) {
      DrawRow(current, kRowAttr);
      if (IsKey(key, Key::UpPad))
        current = current == 1 ? n : current - 1;
      else
        current = current == n ? 1 : current + 1;
      Highlight(current);
    }
  } while ((key & 0xFF) != 13 && current != 0);

  if (current == 1) {
    ShortString typed;
    if (TypeNote(typed)) AddScratchNote(FormatScratchNote(typed.View()));
  } else if (current > 1) {
    CopyNote(Scratch.rows[current - 1].View(), qso);
  }
  ClosePopup();
  if (Entry.EditMode) SetReverse(true);
}
