// The audio output of the sidetone and the beeps: an ALSA playback stream
// (default device, or the one named) fed by a thread of its own, which
// renders up to two held tones (the keyer's sidetone and the system's beep)
// with soft edges so that keying makes no clicks. Starting and stopping a
// tone is an atomic store and never blocks, so the tick thread may do it.
// Owns the stream and the renderer; the voice memory's sound card is not
// here. Built without ALSA, or where no device opens, there is no output:
// the sidetone is silent and beeps fall back to the terminal bell
// (platform/beep.h).
#pragma once

#include <atomic>
#include <cstdint>

enum class ToneVoice : int { Sidetone = 0, Beep = 1 };

// Device for the next AudioOpen (settings key AUDIODEV); nullptr or empty:
// "default". The environment variable TAVO_AUDIODEV, when set, wins.
void SetAudioDevice(const char* name);
// Opens the stream and starts the render thread; on success the beeps of
// platform/beep.h go to it. False when no device opens (or no ALSA), with
// the reason in AudioError. With null audio on, opens nothing and fails.
bool AudioOpen();
// Stops the thread, closes the stream, beeps back to the terminal bell.
void AudioClose();
bool AudioIsOpen();
const char* AudioError();

// Any thread, never blocks.
void AudioToneOn(ToneVoice v, int hz);
void AudioToneOff(ToneVoice v);
bool AudioToneIsOn(ToneVoice v);

// Test back end: AudioOpen never touches a device.
void UseNullAudio(bool on);
bool UsingNullAudio();

// The renderer, also used without a device (tests, benchmark): fills n mono
// samples at rate with the current tones, advancing the edges and phases.
struct ToneRenderState {
  double phase[2];  // oscillator phase, 0..1
  double gain[2];   // envelope, 0..1
};
void RenderTones(ToneRenderState& st, int16_t* out, int n, int rate);
inline constexpr double kToneEdgeMs = 5.0;  // rise and fall time of an edge
