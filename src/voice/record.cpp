// The recording window and the voice memory's notices.
#include "voice/record.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/notices.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "voice/card.h"
#include "voice/memory.h"

namespace {

// Runs the recording window and shows the voice memory's notices. RecordVoiceMessage chooses the
// file name and opens the window; RecordVoice starts the capture, polls it until the card is done
// or a key arrives, then saves unless Esc is pressed. When a start or a save fails, the text shown
// is the one left in VoiceMemory.notice.
constexpr int kNoticeRow = 24;  // the bottom frame line of the log window
constexpr int kVoiceNoticeMs = 8000;
constexpr int kErrorWidth = 39;

// The lines of text for a window kErrorWidth wide: cut after ": " when too long.
void CentredLines(std::string_view text, int firstRow) {
  std::string_view rest = text;
  for (int row = firstRow; !rest.empty() && row < firstRow + 2; ++row) {
    std::string_view line = rest.substr(0, kErrorWidth);
    std::size_t colon = rest.find(": ");
    // A text that fits stays whole. "Cannot save TVOICE5A.RAW: Is a directory" has 40 characters,
    // one too many, so the first row ends at the colon and the reason goes to the second. What is
    // left after two rows is dropped.
    if (rest.size() > kErrorWidth && colon != std::string_view::npos && colon + 1 < kErrorWidth)
      line = rest.substr(0, colon + 1);
    rest.remove_prefix(line.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    ConsoleGotoXY(1, row);
    WriteCentered(line);
  }
}

}  // namespace

std::string DefaultVoiceFileName(int set, int n) {
  return "TVOICE" + std::to_string(n) + (set == 2 ? "B" : "A") + ".RAW";
}

void ShowVoiceNotice(std::string_view text) {
  // From column 2, 78 characters end at column 79.
  std::string line(text.substr(0, 78));
  if (line.empty()) return;
  // Over the screen until the next key, which goes on to the entry line.
  SaveRow(kNoticeRow);
  PutString(2, kNoticeRow, 14, line);
  PassOverScreen(2, kNoticeRow, 1 + static_cast<int>(line.size()), kNoticeRow, kVoiceNoticeMs);
  // The row's own text goes back into the buffer at once; only the shown screen keeps the notice.
  RestoreRow(kNoticeRow);
}

void ShowVoiceError(std::string_view text) {
  OpenPopup(20, 7, 60, 14, "Error", 4, 4);
  ConsoleSetAttr(kDefaultAttr);
  ConsoleClrScr();
  CentredLines(text, 2);
  ConsoleGotoXY(1, 5);
  WriteCentered("Hit any key");
  WaitKey();
  ClosePopup();
}

void RecordVoice(std::string_view name) {
  if (!StartRecording(10.0)) {
    EndRecording();
    ShowVoiceError(VoiceMemory.notice);
    return;
  }
  int second = ClockNow().second;
  int counter = 0;
  while (!SoundCard.TransferDone.load() && !IdleKeyReady()) {
    VoiceStreamPoll();
    int now = ClockNow().second;
    // Counts changes of the clock's second, not elapsed time: a start at 12:00:00.9 shows 1 sec
    // after a tenth of a second.
    if (now != second) {
      second = now;
      ++counter;
      PutString(22, 12, 14, "Recording... " + std::to_string(counter) + " sec");
    }
  }
  EndRecording();
  // Takes the key that ended the recording, or it would answer the Esc prompt below. After the
  // full 10 seconds none may be waiting.
  if (KeyReady()) ReadKeyCode();
  PutString(22, 12, 10, "Recording finished.");
  PutString(22, 13, 10, "Hit ESC to cancel recording.");
  bool escaped;
  WaitKeyEsc(escaped);
  if (escaped) {
    PutString(22, 14, 14, "Recording cancelled");
  } else if (SaveRecording(name)) {
    PutString(22, 14, 14, "Recording saved.");
  } else {
    ShowVoiceError(VoiceMemory.notice);
  }
  // Leaves the result readable before the caller closes the window.
  DelayMs(1000);
}

void RecordVoiceMessage(int set, int n) {
  // Must come before the set and number index VoiceFiles.
  if (set < 1 || set > kMessageSets || n < 1 || n > kMessagesPerSet) return;
  HideCursor();
  ConsoleSetAttr(kDefaultAttr);
  OpenPopup(20, 8, 61, 16, "Voice Memory #" + std::to_string(n) + (set == 2 ? "b" : "a"), 14, 4);
  ConsoleClrScr();
  auto& file = Settings.VoiceFiles[set][n];
  std::string name = file.Empty() ? DefaultVoiceFileName(set, n) : file.Str();
  PutString(22, 9, 15, "Press any key to start, ESC to cancel.");
  bool escaped;
  WaitKeyEsc(escaped);
  if (!escaped) {
    PutString(22, 10, 15, "10 seconds maximum. Press any key to");
    PutString(22, 11, 15, "terminate.");
    RecordVoice(name);
    // A name whose file was never written would leave the key silent.
    if (DosNameExists(name)) file.Assign(name);
  }
  ClosePopup();
  ShowCursor();
}
