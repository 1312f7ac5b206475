// Inside the entry line: the command keys of the key table, the keys that
// change the record, and the entry line's use of the keyer (the Tab
// message, the messages of set A, the live call field). Shared by the two
// field editors of log/entry.cpp; nothing outside the entry line uses it.
#pragma once

#include <cstdint>

#include "log/entry.h"

// EntryCommandHook, or 0 while it is not wired.
int AskHook(EntryCommand command, int arg, QsoRecord& r);

// Screen row of the entry line, and the red background of the edit mode.
int EntryRow();
uint8_t EntryBg();
void ShowEntryCall(const QsoRecord& r);
void ShowEntryNumber(const QsoRecord& r);
void ShowEntryTime(const QsoRecord& r);

// How a handled key leaves the field editor.
enum class After { Stay, EndField };

// Shift+Enter: rcvd one place right with '#' in front, the contact done.
void ShiftEnter(QsoRecord& r);
// A key of the key table other than the field keys and the editors' own
// (Space, Enter, Tab, Ctrl+L, the logging keys); false when it is none.
bool CommandKey(uint16_t key, QsoRecord& r, bool callField, After& after);
// The key opens a window or starts another subsystem (so a Tab message
// being sent is brought up to date first).
bool OpensSomething(uint16_t key);

// Message n of set A expanded for r and sent (in CW also in voice mode).
void SendSetA(int n, const QsoRecord& r);
// The Tab message n (2, or 8 for a duplicate): the voice message of VoiceSet
// in voice mode, else message n of set A.
void SendTabMessage(int n, const QsoRecord& r);
// Message n of set A expanded for the call as it stands and loaded in place
// of the text being sent, which goes on where it was (ends when the new
// text is shorter than that). Nothing in voice mode, where the Tab message
// was a voice message.
void ReloadTabMessage(int n, const QsoRecord& r);
// The live call field of the text being sent (0 when none).
uint16_t LiveCallSlot();
// A call character was typed: when it is to stop the sending (Ctrl+Z), the
// sending stops; true then.
bool TypingStopsSending();
