// Playing the recorded voice messages, as the message keys, Esc and the voice
// CQ loop ask for it: the voice memory's operations for the rest of the
// program. They play through the voice memory (voice/memory.h) once InitVoice
// has set it up, and do nothing before. Tests of the callers may put a
// playback of their own in its place. The keyer's tick handler reaches the
// voice memory through the same operations (VoicePlaying, ReplayVoiceMessage,
// ShutDownVoice): this is the one seam between the keyer and the voice.
#pragma once

#include <string_view>

// A playback in the place of the voice memory (tests). A member left null
// does nothing (and answers false).
struct VoicePlaybackBackend {
  bool (*playFile)(std::string_view name);  // load and start a message; false: not started
  bool (*stopIfPlaying)();                  // stop a playing message; true when one played
  bool (*isPlaying)();                      // a message is playing now (tick thread too)
  void (*replay)();                         // the loaded message again from its start (tick thread)
  void (*shutDown)();                       // the voice memory shut down (the keyer's stop)
};
// nullptr: the voice memory again.
void UseVoicePlayback(const VoicePlaybackBackend* playback);

// Message n (1..8) of voice set `set` (1..2): PlayVoiceFile of its file name
// from the settings. An empty file name, or a set or number out of range,
// plays nothing. True when a message started.
bool PlayVoiceMessage(int set, int n);
// Loads and starts the file. True when it started (the keyer's tick thread
// is woken, so that PTT follows at once); when it cannot be played the
// operator is told in one line.
bool PlayVoiceFile(std::string_view name);
// Stops a message that is playing; true when one was.
bool StopIfPlaying();
// A message is playing; called on the tick thread as well.
bool VoicePlaying();
// The loaded message again from its start (the voice CQ loop, on the tick
// thread).
void ReplayVoiceMessage();
// The voice memory shut down (the keyer's stop, when voice is enabled).
void ShutDownVoice();
// The voice memory is set up (SOUND ON succeeded): the keyer follows it.
bool VoiceMemoryReady();
