// The audio output of the sidetone and the beeps: an ALSA playback stream
// (default device, or the one named) fed by a thread of its own, which
// renders up to two held tones (the keyer's sidetone and the beeps)
// with soft edges so that keying makes no clicks. Starting and stopping a
// tone is an atomic store and never blocks, so the tick thread may do it.
// Owns the stream and the renderer, and the voice memory's PCM stream
// (below); the card's state and its block steps are the voice memory's. Built without ALSA, or
// where no device opens, there is no output: the sidetone is silent and beeps fall back to the
// terminal bell (platform/beep.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

enum class ToneVoice : int { Sidetone = 0, Beep = 1 };

// Device for the next AudioOpen (settings key AUDIODEV); nullptr or empty:
// "default". The environment variable TAVO_AUDIODEV, when set, wins. While
// a stream is wanted (AudioOpen called, AudioClose not since) it moves to
// the new device at once; one that does not open is told on standard error
// while no screen is up.
void SetAudioDevice(const char* name);
// The device the next AudioOpen opens.
const char* AudioDeviceName();
// Opens the stream and starts the render thread; on success the beeps of
// platform/beep.h go to it. False when no device opens (or no ALSA), with
// the reason in AudioError. With NullAudio in place, opens nothing and fails.
bool AudioOpen();
// Stops the thread, closes the stream, beeps back to the terminal bell.
void AudioClose();
bool AudioIsOpen();
const char* AudioError();

// Any thread, never blocks.
void AudioToneOn(ToneVoice v, int hz);
void AudioToneOff(ToneVoice v);
bool AudioToneIsOn(ToneVoice v);

// What AudioOpen opens: the stream on device and its render thread (false
// with the reason in why), and what AudioClose closes; and the clock the
// render thread keeps a device that does not keep time to (CLOCK_MONOTONIC
// in nanoseconds, and a sleep to such a time; platform/tick.h's).
struct AudioBackend {
  bool (*open)(const char* device, const char** why);
  void (*close)();
  int64_t (*now)();
  void (*sleepUntil)(int64_t ns);
};
// The real back end. A test copies it to run the render thread on a
// scripted clock.
extern const AudioBackend AlsaAudio;
// Test back end: AudioOpen never touches a device.
extern const AudioBackend NullAudio;
// Puts b in place for the next AudioOpen; nullptr: ALSA (none when built
// without it).
void UseAudio(const AudioBackend* b);
// NullAudio is in place (its failure to open is no news to the operator).
bool UsingNullAudio();

// The renderer, also used without a device (tests, benchmark): fills n mono
// samples at rate with the current tones, advancing the edges and phases.
struct ToneRenderState {
  double phase[2];  // oscillator phase, 0..1
  double gain[2];   // envelope, 0..1
};
void RenderTones(ToneRenderState& st, int16_t* out, int n, int rate);
inline constexpr double kToneEdgeMs = 5.0;  // rise and fall time of an edge

// ---- The voice memory's sound card ----------------------------------------
// One PCM stream at a time, playback or capture, 16-bit signed mono, run in
// periods of kVoicePeriodFrames by an audio thread of its own (never the tick
// thread) that calls the card's period function once per period. A device
// that takes or gives data faster than real time (ALSA's null and file
// plugins) is paced by the clock, so that a message always lasts its length.
// The test back end runs nothing by itself: VoiceStreamPoll runs the periods
// that the (fake) clock says are due, RunVoicePeriods a given number.
inline constexpr int kVoicePeriodFrames = 256;
enum class VoiceDirection : uint8_t { Playback, Capture };
enum class PeriodResult : uint8_t { More, Last, Stop };
struct VoiceCardHandlers {
  // Playback: fill frames with the next period (Last: it is the final one,
  // Stop: nothing more is sent). Capture: frames holds the period just
  // read (anything but More ends the stream). frames == nullptr asks
  // whether a transfer is running (More) or not.
  PeriodResult (*period)(int16_t* frames, int n);
  // The device failed for good mid-stream; the stream is closed.
  void (*lost)();
};

// Device of the voice memory (settings key VOICEDEV); empty: the audio
// output's device. The environment variable TAVO_VOICEDEV, when set, wins.
void SetVoiceDevice(const char* name);
// The name VoiceStreamOpen uses now.
const char* VoiceDeviceName();
// Opens the device in dir at rate (a stream open in the other direction is
// closed first) and starts its thread, idle. False with the reason in
// VoiceStreamError when it cannot be opened.
bool VoiceStreamOpen(VoiceDirection dir, unsigned rate, const VoiceCardHandlers* card);
// Any thread, never blocks: the stream starts calling the card's period
// function now (a running stream just goes on).
void VoiceStreamStart();
// Main thread: stops the thread, drops what is queued, closes the device.
void VoiceStreamClose();
bool VoiceStreamIsOpen();
// Samples handed to the device are still sounding (or the stream runs).
bool VoiceStreamSounding();
const char* VoiceStreamError();
// Async-signal-safe: the thread stops at its next period; no join.
void RequestVoiceStreamStop();
// Test back end: the periods due by ClockMillis are run; real stream: nothing.
void VoiceStreamPoll();

// What stands behind the stream: open (false with the reason in why), the
// thread told to start, close, and the poll of VoiceStreamPoll; and the
// clock a device that does not keep time is paced by, as AudioBackend's.
struct VoiceStreamBackend {
  bool (*open)(VoiceDirection dir, unsigned rate, const char** why);
  void (*start)();
  void (*close)();
  void (*poll)();
  int64_t (*now)();
  void (*sleepUntil)(int64_t ns);
};

struct VoiceStreamReport {
  std::atomic<uint64_t> periods;       // periods handed over
  std::atomic<uint64_t> underruns;     // the device ran dry (or overflowed)
  std::atomic<int64_t> startNs;        // CLOCK_MONOTONIC of the last VoiceStreamStart
  std::atomic<int64_t> firstPeriodNs;  // ... of the first period of that start at the device
  std::atomic<bool> realtime;          // the thread got SCHED_FIFO
  // Playback, by the clock: the least audio still queued when a period was
  // handed over, and the periods for which nothing was (a device that keeps
  // its own time would have run dry there).
  std::atomic<int64_t> minQueuedNs;
  std::atomic<uint64_t> dryPeriods;
  std::atomic<int64_t> cpuNs;   // the thread's CPU time during transfers
  std::atomic<int64_t> wallNs;  // their length
};
void ResetVoiceReport();
extern VoiceStreamReport VoiceReport;

// The real back end (none when built without ALSA). A test copies it to
// pace the audio thread by a scripted clock.
extern const VoiceStreamBackend AlsaVoiceStream;
// Test back end: opens no device; what the card plays is kept in
// VoiceTest.played, captures read VoiceTest.capture (silence after its end).
extern const VoiceStreamBackend TestVoiceStream;
// Closes the stream and puts b in place; nullptr: ALSA (none when built
// without it).
void UseVoiceStream(const VoiceStreamBackend* b);
struct VoiceTestRecord {
  std::vector<int16_t> played;   // every period handed over, in order
  std::vector<int16_t> capture;  // what the microphone gives
  std::size_t capturePos;
  int opens;                 // successful opens
  bool failOpen;             // the next opens fail
  int failAfterPeriods;      // > 0: the device vanishes after that many periods
  VoiceDirection direction;  // of the last open
  int64_t clockMs;           // ClockMillis at the open (VoiceStreamPoll counts from it)
};
extern VoiceTestRecord VoiceTest;
void ResetVoiceTest();
// Runs up to n periods as the thread would; returns how many ran.
int RunVoicePeriods(int n);
