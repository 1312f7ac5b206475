// The CW window beside the rates (columns 69..80, rows 8..16): the keyer's
// own window, drawn only here. Its title says when the keying goes nowhere
// ("CW no port") or is timed without real-time priority ("CW no RT"); inside
// stand the values in force: speed, weight, sidetone and the letters of the
// number abbreviation. The keyboard window's labels, the sidetone key's
// "On "/"Off" and the mouse paddle's notice on the bottom line are the
// keyer's too.
#pragma once

#include <cstdint>

// The frame in the log's frame colour, the labels and the values.
void DrawCwWindow(uint8_t frameColour);
// The values again (after the CW menu changed them).
void RedrawCwValues();
// The speed alone: Wpm and one space at (72, 10), attribute 10 (the speed
// keys).
void ShowSpeed();
