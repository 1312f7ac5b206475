// Stored messages: macro expansion into a text the engine can send, the live
// call field, sending a message (or its voice recording), the CQ loop, the
// abort of any transmission, the function-key bar, the message editor and
// the speed figure. Owns MessageSet and VoiceSet; AbortOnTyping is the
// engine's (Keyer.AbortOnTyping), set and cleared by the keys that start the
// loops, the message keys and the abort on typing. The timing is the
// engine's (keyer/engine.h); the contact being typed is the log core's,
// lent here as `entry`; the recorded messages are the voice memory's
// (voice/playback.h).
//
// Every text built here releases PTT before it ends, however it ends: at its
// end, at a character without a pattern (the text is cut there and ")" put
// after it) or at the end of the bank.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "record/record.h"

struct MessageStateRecord {
  uint8_t MessageSet;  // 1 = A, 2 = B: the set F1..F8 send and the bar shows
  uint8_t VoiceSet;    // 1 = A, 2 = B: the voice set played in voice mode
};
extern MessageStateRecord MessageState;

// Both sets back to A, AbortOnTyping off (program start and tests).
void ResetMessages();

// The voice memory plays instead of the keyer: VoiceEnabled and the entry's
// mode is not CW.
bool VoiceMode(const QsoRecord& entry);

struct ExpandedText {
  ShortString text;      // what SendText / LoadBank take
  uint16_t callSlot;     // first slot of the live call field, 0 = none
  bool stopped = false;  // cut at a character that stops the text
};
// The template with PTT switching around it when PttEnabled, every macro
// ($W $P $S $R $Q $V $M $C, in that order) expanded, cut at the first
// character that has no pattern and to what a bank holds, with ")" after the
// cut while PTT is on. The last whole call field is the live one: ten slots,
// padded with "%". Earlier call fields keep their ten slots but are padded
// with pauses ("{"), so that their padding does not jump over the text
// between them.
ExpandedText ExpandMacros(std::string_view tmpl, const QsoRecord& entry);
// A fixed text of the entry line (QRL?) sent as the stored messages are:
// with PTT switched around it when PTT is enabled, so that an amplifier
// sequenced by PTT is never keyed cold; no live call field.
void SendFixedText(std::string_view text);

// The text of a CQ loop bank (1 and 2: CQ2, CQ3), which is not
// macro-expanded: PTT switching around it when PttEnabled, cut and closed as
// ExpandMacros does, then the loop step "@" — unless a character without a
// pattern cut it: then sending of that bank stops there (the loop ends with
// it, PTT off).
ShortString LoopBankText(std::string_view text);

// Message n (1..8) of set (1..2): the voice message n of VoiceSet in voice
// mode, otherwise the expansion sent with its call slot. Anything out of
// range does nothing.
void SendMessage(int set, int n, const QsoRecord& entry);
// The CQ loop of message 1 of set A (CW), of voice message 1 of set A (voice
// mode), or of the aux line for an external voice keyer (other modes).
void StartCqLoop(const QsoRecord& entry);
// Stops any transmission at once: voice, key, PTT, aux line, tone; the
// engine back at the start of bank 0.
void AbortSending();
// Writes the entry's call into the live call field of the text being sent,
// while there is one; the character being sent finishes as it began, the
// correction takes effect from the next one on.
void RefreshCallField(const QsoRecord& entry);

// Row 25: labels of messages 1..8 of MessageSet (voice labels of VoiceSet in
// voice mode), " Multi " and "Partial".
void DrawFunctionKeyBar(const QsoRecord& entry);
void ToggleMessageSet(const QsoRecord& entry);
// The "Message #<n><set>" editor over message n of MessageSet; Esc keeps the
// message as it was. The bar is redrawn for entry.
void EditMessage(int n, const QsoRecord& entry);

// The keyer takes what the settings file gave (Settings, which it only
// reads): every timing and port value, the abbreviation letters and the
// lever codes, the timing with the final Weight, then the CQ2/CQ3 loop
// banks, the key register cleared; voice follows the voice memory when it
// is set up; it starts from message set A and voice set A, no CQ
// repetition, bank 0. Start-up calls it once the file is read and the voice
// memory is set up.
void StartKeyerFromSettings();

// ---- what the entry line asks of the keyer ----------------------------------

// A text is being sent.
bool IsSending();
// The live call field of the text being sent (0 when none).
uint16_t LiveCallSlot();
// The text being sent replaced in place by `text` (an expansion for the call
// as it now stands), going on where it was; when the new text ends before
// the place reached, the sending ends there instead.
void ReloadSending(const ExpandedText& text);
// Typing a call character stops the sending (Ctrl+Z's CQ loop) or not.
void SetStopOnTyping(bool on);
// A call character was typed: when it is to stop the sending, the sending
// stops and true is returned.
bool StopSendingOnTyping();
// Esc: a voice message playing is stopped, else a text being sent is
// aborted; false when nothing was going out.
bool StopTransmission();
// Ctrl+Q: paddle capture on or off, its buffer emptied.
void ToggleCapture();
// The keyer's keys of the entry line (messages, CQ loop, speed, sidetone,
// PTT, aux line, paddle), into the key table.
void RegisterKeyerKeys();
