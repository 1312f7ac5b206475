// Recording and playback of the voice messages: the message in memory, the
// block steps that move it through the card's two halves, loading a voice
// file, starting, restarting and stopping playback, recording into memory
// and saving it. A voice file is raw 16-bit signed mono at 22050 Hz,
// little-endian, no header; a message holds at most 10 seconds. The heap
// is the message memory. The recording window and its texts are
// voice/record.h's; the card is voice/card.h's.
//
// Sharing: the block steps run on the audio thread, ReplayVoice and
// IsPlaying on the tick thread; the message memory is changed only under
// the InterruptGuard, so neither ever sees it half made or freed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t kMaxMessageSamples = 220500;  // 10 seconds
inline constexpr int32_t kPieceBytes = 8192;           // file reads and writes

struct VoiceMemoryState {
  int16_t* block;       // the message or the recording, or none
  int32_t capacity;     // samples the block holds
  int32_t SampleCount;  // samples of the loaded message, or planned ones of a recording
  int32_t PlayPos;      // next sample of the message to go into a half
  int32_t RecordBytes;  // planned bytes of the recording, 2 x SampleCount
  int32_t RecordPos;    // bytes of the recording stored so far, in steps of 512
  bool loaded;          // a message was loaded by PlayVoiceFile
  bool ready;           // InitVoice set the voice memory up
  std::string notice;   // why the last load, recording or save failed ("" none)
};
extern VoiceMemoryState VoiceMemory;

// Loads name (found ignoring case) into the message memory: half the file's
// size in bytes as samples, at most 10 seconds (a longer file is cut there, with a notice).
// False, with the notice, when it cannot be opened or read, holds no
// sample, or the memory cannot be had.
bool LoadVoiceFile(std::string_view name);
// Fills half 1 or 2 of the play buffer with the message's samples from
// `first` on (at most 256), the rest with silence.
void FillHalf(int half, int32_t first);
// The block steps of playback and recording (run by the card's interrupt).
void PlayBlockStep();
void RecordBlockStep();
// PlayVoiceFile's work: load and start the message. False when nothing plays.
bool StartVoicePlayback(std::string_view name);
// Plays the loaded message again from its start, over a playback that may
// still run; nothing when none is loaded. Tick thread; never blocks.
void ReplayVoice();
// A message is playing (or its last samples are still sounding).
bool IsPlaying();
// Ends playback or recording, closes the device, frees the memory.
void StopVoice();
// Starts a recording of seconds into memory. False, with the notice, when
// the memory or the device cannot be had.
bool StartRecording(double seconds);
// Ends a recording: nothing more is stored.
void EndRecording();
// Writes the recorded bytes to name: a temporary file, synced, renamed over
// the old message. False, with the notice, when any step failed (the old
// message is then untouched).
bool SaveRecording(std::string_view name);
// Program-load state, memory freed (tests).
void ResetVoiceMemory();
