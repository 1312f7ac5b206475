// The program's own notices. Start-up notices (a port that is not
// connected, no audio output, a voice or rig set-up that failed) are told
// on standard error while the screen is not up yet, and kept, so that
// start-up can show them once more on the screen, which covers what
// standard error showed.
//
// Notices over the screen hold nothing: the program goes on, the video
// buffer stays as the program draws it, and the renderer draws the notice's
// cells over it. A notice goes at the first key read after it was shown
// (the key itself goes on to whoever reads it) or when its time is up. Owns
// the kept lines and the cells of the notices shown.
#pragma once

#include <cstdint>

// One line (ending in '\n'): on standard error when the screen is not up,
// always kept for the repeat at the end.
void StartupNotice(const char* line);
// The lines kept so far, one after the other ("" when none).
const char* StartupNotices();
// Forgets the kept lines (tests).
void ResetStartupNotices();

inline constexpr int kPassingNotices = 4;

// The cells of the rectangle x1..x2, y1..y2 (from 1, inclusive) as the video
// buffer holds them now, shown over the screen for ms milliseconds from now
// or until the next key is read. The caller draws them, calls this, and puts
// the video buffer back. With kPassingNotices shown the oldest goes.
void PassOverScreen(int x1, int y1, int x2, int y2, int ms);
// A notice is shown over the screen.
bool PassingNoticeShown();
// The character and attribute shown over the screen at (x, y), false when
// no notice covers it (tests).
bool PassingCell(int x, int y, uint8_t& ch, uint8_t& attr);
// The bytes of n cells from (x, y) as the screen shows them: the notices
// over the video buffer (tests).
void ShownText(int x, int y, int n, char* out);
// A key was read: every notice goes.
void PassingNoticesKeyRead();
// Notices whose time is up at now (ClockMillis) go.
void PassingNoticesExpire(int64_t now);
// What the terminal shows: vram itself when no notice is shown, else a copy
// with the notices over it. changed: the notices came or went since the
// last call, so the screen is to be drawn even when the buffer is not.
const uint8_t* ComposeScreen(const uint8_t* vram, bool& changed);
// Every notice gone (tests).
void ResetPassingNotices();
