// What the operator sees of the voice memory: the recording window with its
// texts and counter (RecordVoiceMessage, RecordVoice; Shift+F1..F8 is the
// keyer's key row, which calls it on a phone contact), and the notices of a voice file that cannot
// be played, recorded or saved. The recording itself is voice/memory.h's.
#pragma once

#include <string>
#include <string_view>

// Records message n (1..8) of voice set `set` (1 = A, 2 = B) in its window:
// the file is the set's file for n, or TVOICE<n><A|B>.RAW when it has none;
// afterwards the set names that file whenever it exists. The caller redraws
// the function-key bar.
void RecordVoiceMessage(int set, int n);
// The default file name of message n of set: "TVOICE3B.RAW".
std::string DefaultVoiceFileName(int set, int n);
// Records into name inside the window of RecordVoiceMessage: up to 10
// seconds, ended early by any key, then kept (saved) or dropped with Esc.
void RecordVoice(std::string_view name);
// One line over the bottom frame line of the log window, until the next key
// (which it leaves to the entry line) or a few seconds.
void ShowVoiceNotice(std::string_view text);
// The "Error" pop-up with text, until a key.
void ShowVoiceError(std::string_view text);
