// Inside the entry line: the log core's rows of the key table (the field
// keys, the editors' own keys, the time, report, band and CQ keys, the
// checks, the windows, backup, menu and exit), the screen places of the
// entry row, and the entry line's use of the keyer's messages. Shared by the
// two field editors of log/entry.cpp; nothing outside the entry line uses it.
#pragma once

#include <cstdint>

#include "log/entry.h"

// Shift+Enter: rcvd one place right with '#' in front, the contact done.
void ShiftEnter(QsoRecord& r);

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
// The call field's Tab: message 2, or 8 for a duplicate, and the Tab flow
// started (tabPending).
void CallTab(QsoRecord& r, bool& tabPending);

// The band field and the multipliers window after a band change.
void ShowNewBand(const QsoRecord& r);
// The rig's band and mode taken over, at an idle step of the entry line
// (rig/rig.h tells when a change is due).
void FollowRig(QsoRecord& r);
