// The voice memory's operations for the rest of the program, or the
// playback a test put in its place.
#include "voice/playback.h"

#include <atomic>
#include <string>

#include "platform/tick.h"
#include "settings/settings.h"
#include "voice/memory.h"
#include "voice/record.h"

namespace {

// Puts one switch in front of the voice memory: an installed backend takes a call whole, and
// without one the call goes to the voice memory. A message number is turned into a file name and
// then takes the path of any other file. The pointer is atomic because the tick thread reads it
// too.
std::atomic<const VoicePlaybackBackend*> installed{nullptr};

const VoicePlaybackBackend* Installed() {
  return installed.load(std::memory_order_acquire);
}

}  // namespace

// Keeps the pointer, not a copy, so the backend must live as long as it is installed.
void UseVoicePlayback(const VoicePlaybackBackend* playback) {
  installed.store(playback, std::memory_order_release);
}

bool PlayVoiceMessage(int set, int n) {
  if (set < 1 || set > kMessageSets || n < 1 || n > kMessagesPerSet) return false;
  const auto& name = Settings.VoiceFiles[set][n];
  if (name.Empty()) return false;
  return PlayVoiceFile(name.View());
}

namespace {

bool StartPlaying(std::string_view name) {
  if (const VoicePlaybackBackend* p = Installed()) return p->playFile && p->playFile(name);
  if (!VoiceMemory.ready) return false;
  bool ok = StartVoicePlayback(name);
  // A message that plays cut is told once, not at every call.
  static std::string told;
  const std::string& notice = VoiceMemory.notice;
  if (!notice.empty() && (!ok || notice != told)) ShowVoiceNotice(notice);
  told = ok ? notice : std::string();
  return ok;
}

}  // namespace

bool PlayVoiceFile(std::string_view name) {
  if (name.empty() || !StartPlaying(name)) return false;
  // PTT follows the playing message from the keyer's next tick on: the
  // tick thread may be asleep.
  WakeTickThread();
  return true;
}

bool StopIfPlaying() {
  if (const VoicePlaybackBackend* p = Installed()) return p->stopIfPlaying && p->stopIfPlaying();
  // Asked first because StopVoice would end a recording as well. It also frees the message, so a
  // replay afterwards finds nothing loaded.
  if (!IsPlaying()) return false;
  StopVoice();
  return true;
}

bool VoicePlaying() {
  if (const VoicePlaybackBackend* p = Installed()) return p->isPlaying && p->isPlaying();
  return IsPlaying();
}

void ReplayVoiceMessage() {
  if (const VoicePlaybackBackend* p = Installed()) {
    if (p->replay) p->replay();
    return;
  }
  ReplayVoice();
}

bool VoiceMemoryReady() {
  return VoiceMemory.ready;
}

void ShutDownVoice() {
  if (const VoicePlaybackBackend* p = Installed()) {
    if (p->shutDown) p->shutDown();
    return;
  }
  StopVoice();
}
