// The audio output: one ALSA playback stream, mono 16-bit at 48 kHz with a
// short buffer (about 15 ms) so that the sidetone follows the key closely,
// fed by a render thread that reads the two tone switches once per period.
// Each tone rises and falls along a raised cosine of kToneEdgeMs, which is
// what keeps the keying free of clicks. Without ALSA at build time only the
// renderer is built and AudioOpen always fails.
#include "platform/audio.h"

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "platform/notices.h"
#include "platform/terminal.h"
#include "platform/tick.h"

#if defined(TAVO_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

namespace {

constexpr int kVoices = 2;
constexpr double kAmplitude = 0.3 * 32767.0;  // per voice; two never clip

std::atomic<bool> toneOn[kVoices];
std::atomic<int> toneHz[kVoices];
std::atomic<const AudioBackend*> backend{&AlsaAudio};
const AudioBackend* openedBy = nullptr;  // the back end of the open stream
std::atomic<bool> audioOpen{false};
char deviceName[128] = "";
char openedDevice[128] = "";  // the device of the open stream
bool wanted = false;          // AudioOpen was asked for and AudioClose not since
const char* lastError = "";

#if defined(TAVO_HAVE_ALSA)
constexpr unsigned kRate = 48000;
constexpr unsigned kLatencyUs = 15000;
constexpr int kMaxPeriod = 4096;

snd_pcm_t* pcm = nullptr;
snd_pcm_uframes_t periodFrames = 256;
pthread_t renderThread;
std::atomic<bool> stopRender{false};

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void* RenderMain(void*) {
  static int16_t buf[kMaxPeriod];
  ToneRenderState st = {};
  int n = static_cast<int>(periodFrames > kMaxPeriod ? kMaxPeriod : periodFrames);
  // A device that takes data faster than it plays (ALSA's null plugin) is
  // kept at most one latency ahead of the clock instead of being spun at.
  const AudioBackend* clock = openedBy;  // set before the thread was made
  const int64_t t0 = clock->now();
  int64_t frames = 0;
  const int64_t ahead = static_cast<int64_t>(kLatencyUs) * kRate / 1000000;
  while (!stopRender.load(std::memory_order_relaxed)) {
    RenderTones(st, buf, n, kRate);
    snd_pcm_sframes_t w = snd_pcm_writei(pcm, buf, n);
    if (w < 0 && snd_pcm_recover(pcm, static_cast<int>(w), 1) < 0) break;
    if (w > 0) frames += w;
    if (frames > ahead) clock->sleepUntil(t0 + (frames - ahead) * 1000000000 / kRate);
  }
  return nullptr;
}
#endif

}  // namespace

void SetAudioDevice(const char* name) {
  std::snprintf(deviceName, sizeof deviceName, "%s", name ? name : "");
  // The stream is opened before the settings are read: a device named
  // afterwards takes its place at once.
  if (!wanted || (audioOpen.load() && std::strcmp(openedDevice, AudioDeviceName()) == 0)) return;
  AudioClose();
  if (!AudioOpen() && !UsingNullAudio()) {
    char line[300];
    std::snprintf(line, sizeof line,
                  "tavo: no audio output on %s (%s): sidetone silent, beeps on the terminal bell\n",
                  AudioDeviceName(), AudioError());
    StartupNotice(line);
  }
}

const char* AudioDeviceName() {
  const char* env = std::getenv("TAVO_AUDIODEV");
  return env && *env ? env : (deviceName[0] ? deviceName : "default");
}

namespace {

#if defined(TAVO_HAVE_ALSA)
bool AlsaOpen(const char* dev, const char** why) {
  snd_lib_error_set_handler(SilentAlsaErrors);
  int rc = snd_pcm_open(&pcm, dev, SND_PCM_STREAM_PLAYBACK, 0);
  if (rc < 0) {
    *why = snd_strerror(rc);
    pcm = nullptr;
    return false;
  }
  rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                          kLatencyUs);
  snd_pcm_uframes_t bufferFrames = 0;
  if (rc >= 0) rc = snd_pcm_get_params(pcm, &bufferFrames, &periodFrames);
  if (rc < 0) {
    *why = snd_strerror(rc);
    snd_pcm_close(pcm);
    pcm = nullptr;
    return false;
  }
  stopRender.store(false);
  if (pthread_create(&renderThread, nullptr, RenderMain, nullptr) != 0) {
    *why = "cannot start the audio thread";
    snd_pcm_close(pcm);
    pcm = nullptr;
    return false;
  }
  return true;
}

void AlsaClose() {
  stopRender.store(true);
  pthread_join(renderThread, nullptr);
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
  pcm = nullptr;
}
#else
bool AlsaOpen(const char*, const char** why) {
  *why = "built without ALSA";
  return false;
}
void AlsaClose() {}
#endif

bool NullOpen(const char*, const char** why) {
  *why = "no audio (test back end)";
  return false;
}
void NullClose() {}

}  // namespace

const AudioBackend AlsaAudio = {AlsaOpen, AlsaClose, MonotonicNs, SleepUntilNs};
const AudioBackend NullAudio = {NullOpen, NullClose, MonotonicNs, SleepUntilNs};

bool AudioOpen() {
  wanted = true;
  if (audioOpen.load()) return true;
  const AudioBackend* b = backend.load();
  const char* dev = AudioDeviceName();
  openedBy = b;  // the render thread's clock
  if (!b->open(dev, &lastError)) {
    openedBy = nullptr;
    return false;
  }
  std::snprintf(openedDevice, sizeof openedDevice, "%s", dev);
  audioOpen.store(true);
  return true;
}

void AudioClose() {
  wanted = false;
  if (!audioOpen.load()) return;
  openedBy->close();
  audioOpen.store(false);
}

bool AudioIsOpen() {
  return audioOpen.load();
}

const char* AudioError() {
  return lastError;
}

void AudioToneOn(ToneVoice v, int hz) {
  int i = static_cast<int>(v);
  toneHz[i].store(hz, std::memory_order_relaxed);
  toneOn[i].store(true, std::memory_order_release);
}

void AudioToneOff(ToneVoice v) {
  toneOn[static_cast<int>(v)].store(false, std::memory_order_release);
}

bool AudioToneIsOn(ToneVoice v) {
  return toneOn[static_cast<int>(v)].load(std::memory_order_acquire);
}

void UseAudio(const AudioBackend* b) {
  backend.store(b ? b : &AlsaAudio);
}
bool UsingNullAudio() {
  return backend.load() == &NullAudio;
}

void RenderTones(ToneRenderState& st, int16_t* out, int n, int rate) {
  const double step = 1000.0 / (kToneEdgeMs * rate);  // envelope per sample
  bool on[kVoices];
  double inc[kVoices];
  for (int v = 0; v < kVoices; ++v) {
    on[v] = toneOn[v].load(std::memory_order_acquire);
    int hz = toneHz[v].load(std::memory_order_relaxed);
    inc[v] = hz > 0 && hz < rate / 2 ? static_cast<double>(hz) / rate : 0.0;
  }
  for (int s = 0; s < n; ++s) {
    double sum = 0.0;
    for (int v = 0; v < kVoices; ++v) {
      double& e = st.gain[v];
      if (on[v] && e < 1.0) e = e + step > 1.0 ? 1.0 : e + step;
      if (!on[v] && e > 0.0) e = e - step < 0.0 ? 0.0 : e - step;
      if (e <= 0.0) {
        st.phase[v] = 0.0;  // every tone starts at a zero crossing
        continue;
      }
      double shaped = 0.5 - 0.5 * std::cos(std::numbers::pi * e);
      sum += kAmplitude * shaped * std::sin(2.0 * std::numbers::pi * st.phase[v]);
      st.phase[v] += inc[v];
      if (st.phase[v] >= 1.0) st.phase[v] -= 1.0;
    }
    out[s] = static_cast<int16_t>(std::lround(sum));
  }
}
