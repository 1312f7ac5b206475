// The log core's rows of the entry line's key table (the field keys, the
// editors' own keys, the time, report, band and CQ keys, the checks, the
// windows, backup, menu, edit mode and exit) and the rows' use of the
// keyer's messages. The rows call the entry line (log/entry.h), the edit
// mode and the contest loop; none of those calls back in here. Start-up
// registers the rows.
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
// The call field's Tab: message 2, or 8 for a duplicate, and the Tab flow
// started (tabPending).
void CallTab(QsoRecord& r, bool& tabPending);

// The log core's rows of the key table (screen/keytable.h), registered once
// at start-up.
void RegisterEntryKeys();
