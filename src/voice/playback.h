// Playing the recorded voice messages, as the message keys, Esc and the voice
// CQ loop ask for it. Owns the playback seam: the functions below hand over
// to the playback that the voice memory installs. The voice memory (the
// sound card, the sample memory, recording) is not built yet; until it
// installs its playback, nothing plays and nothing is reported as playing.
// The keyer's tick handler reaches the same playback through its own hooks
// (keyer/engine.h, KeyerVoiceHooks).
#pragma once

#include <string_view>

// The playback behind the functions below. Every member must be set.
struct VoicePlayback {
  bool (*playFile)(std::string_view name);  // load and start a message; false: not started
  bool (*stopIfPlaying)();                  // stop a playing message; true when one played
  bool (*isPlaying)();                      // a message is playing now
};
// The voice memory installs its playback here (tests a fake); nullptr takes
// it away again.
void SetVoicePlayback(const VoicePlayback* playback);

// Message n (1..8) of voice set `set` (1..2): PlayVoiceFile of its file name
// from the settings. An empty file name, or a set or number out of range,
// plays nothing. True when a message started.
bool PlayVoiceMessage(int set, int n);
// Loads and starts the file. True when it started.
bool PlayVoiceFile(std::string_view name);
// Stops a message that is playing; true when one was.
bool StopIfPlaying();
bool VoicePlaying();
