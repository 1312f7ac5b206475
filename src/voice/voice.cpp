// BLASTER parsing and the SOUND ON set-up: the device opened, the exit
// handler, VoiceEnabled.
#include "voice/voice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/notices.h"
#include "platform/terminal.h"
#include "settings/settings.h"
#include "voice/card.h"
#include "voice/memory.h"

// Parses the BLASTER variable and switches the voice memory on. InitVoice looks at BLASTER only
// when it is set, then opens the device for playback, and sets VoiceMemory.ready last, so that a
// failure on the way leaves the memory off.
BlasterRecord Blaster = {255, 255, 255, 255};

namespace {

bool exitRegistered = false;  // SoundExit is on the exit chain

// Gives -1 for a character that is no digit. Only upper-case hexadecimal letters count, so
// ParseBlaster raises its text first.
int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint16_t BlasterValue(std::string_view text, char letter, bool hex) {
  std::size_t at = text.find(letter);
  if (at == std::string_view::npos) return 255;
  std::string_view field = text.substr(at + 1);
  field = field.substr(0, field.find(' '));
  if (field.empty()) return 255;
  const uint32_t limit = hex ? 0xFFFF : 0xFF;
  uint32_t v = 0;
  for (char c : field) {
    int d = DigitValue(c, hex);
    if (d < 0) return 255;
    v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    // Checked after each digit, so v cannot wrap however long the field is: decimal "300" goes 3,
    // 30, 300 and gives 255.
    if (v > limit) return 255;
  }
  return static_cast<uint16_t>(v);
}

bool ParseBlaster(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  Blaster.BlasterBase = BlasterValue(upper, 'A', true);
  Blaster.BlasterIrq = static_cast<uint8_t>(BlasterValue(upper, 'I', false));
  Blaster.BlasterDma8 = static_cast<uint8_t>(BlasterValue(upper, 'D', false));
  Blaster.BlasterDma16 = static_cast<uint8_t>(BlasterValue(upper, 'H', false));
  // The fields stay stored even when the answer is false: "A220 I5 D1" leaves 0x220, 5, 1 and 255.
  // A missing H fails the upper bound of 7.
  return !upper.empty() && Blaster.BlasterBase != 255 && Blaster.BlasterIrq != 255 &&
         Blaster.BlasterDma8 != 255 && Blaster.BlasterDma16 >= 5 && Blaster.BlasterDma16 <= 7;
}

bool GetBlasterSettings() {
  const char* v = std::getenv("BLASTER");
  return ParseBlaster(v ? v : "");
}

void InitVoice() {
  if (VoiceMemory.ready) return;  // already set up
  // A BLASTER that is set but empty counts as malformed, since ParseBlaster refuses an empty text.
  if (std::getenv("BLASTER") && !GetBlasterSettings()) {
    ConsoleWriteLn("Invalid or non-existant BLASTER environment variable");
    DelayMs(1000);
    return;
  }
  if (!InitSB(VoiceDirection::Playback, kSampleRate)) {
    char line[200];
    std::snprintf(line, sizeof line, "tavo: voice memory off: sound device %s: %s",
                  EscapeControls(VoiceDeviceName()).c_str(), VoiceStreamError());
    if (!TerminalIsOpen()) {
      // The bound keeps room for the terminating null; a line already cut at 199 characters gets
      // no newline.
      std::strncat(line, "\n", sizeof line - std::strlen(line) - 1);
      StartupNotice(line);
    } else {
      // A start-up text before (a "!" line) brought the screen up: say it
      // there, as the BLASTER message is said.
      ConsoleWriteLn(line);
      DelayMs(1000);
    }
    return;
  }
  // ResetVoice leaves this flag alone, so a later InitVoice does not register SoundExit twice.
  if (!exitRegistered) {
    exitRegistered = true;
    RegisterExitHandler(SoundExit);
  }
  VoiceMemory.ready = true;
}

void ResetVoice() {
  Blaster = {255, 255, 255, 255};
  ResetVoiceMemory();
  ResetSoundCard();
}
