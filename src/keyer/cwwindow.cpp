// The CW window: frame, labels and the values the keyer has in force.
#include "keyer/cwwindow.h"

#include <string>

#include "base/text.h"
#include "keyer/engine.h"
#include "keyer/output.h"
#include "platform/console.h"
#include "platform/tick.h"
#include "screen/popup.h"
#include "screen/screen.h"

void DrawCwWindow(uint8_t frameColour) {
  // Keying that goes nowhere, or is timed without real-time priority,
  // shows in the title.
  WindowState saved;
  SaveWindowState(saved);
  ConsoleWindow(69, 8, 80, 16);
  DrawFrame(!KeyPortConnected()     ? "CW no port"
            : TickRealtimeRefused() ? "CW no RT"
                                    : "CW",
            FrameChars, frameColour, frameColour);
  RestoreWindowState(saved);
  PutString(71, 9, 14, "Speed");
  PutString(71, 11, 14, "Weight");
  PutString(71, 14, 14, "Tone:");
  PutString(71, 15, 14, "Abbr:");
  PutString(72, 10, 10, ByteToText(KeyerSettings.Wpm).Str() + " WPM");
  PutString(72, 12, 10, ByteToText(KeyerSettings.Weight).Str() + " %");
  RedrawCwValues();
}

void RedrawCwValues() {
  PutString(72, 10, 10, "  ");
  PutString(72, 10, 10, ByteToText(KeyerSettings.Wpm));
  PutString(72, 12, 10, "  ");
  PutString(72, 12, 10, ByteToText(KeyerSettings.Weight));
  PutString(76, 14, 10, KeyerOutput.Sidetone ? "On " : "Off");
  PutString(76, 15, 10,
            std::string{KeyerSettings.OneChar, KeyerSettings.NineChar, KeyerSettings.ZeroChar});
}

void ShowSpeed() {
  PutString(72, 10, 10, ByteToText(KeyerSettings.Wpm.load()).Str() + " ");
}
