// The playback seam: the voice memory fills it in with the real playback
// when it is built. Until then no playback is installed, so every message
// "fails to start" and nothing is ever playing: the message keys and the
// voice CQ loop then do nothing, which is what an operator without a set-up
// sound card gets.
#include "voice/playback.h"

#include <atomic>

#include "settings/settings.h"

namespace {

std::atomic<const VoicePlayback*> installed{nullptr};

}  // namespace

void SetVoicePlayback(const VoicePlayback* playback) {
  installed.store(playback, std::memory_order_release);
}

bool PlayVoiceMessage(int set, int n) {
  if (set < 1 || set > kMessageSets || n < 1 || n > kMessagesPerSet) return false;
  const auto& name = Settings.VoiceFiles[set][n];
  if (name.Empty()) return false;
  return PlayVoiceFile(name.View());
}

bool PlayVoiceFile(std::string_view name) {
  const VoicePlayback* p = installed.load(std::memory_order_acquire);
  return p && !name.empty() && p->playFile(name);
}

bool StopIfPlaying() {
  const VoicePlayback* p = installed.load(std::memory_order_acquire);
  return p && p->stopIfPlaying();
}

bool VoicePlaying() {
  const VoicePlayback* p = installed.load(std::memory_order_acquire);
  return p && p->isPlaying();
}
