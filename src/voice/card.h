// The sound card of the voice memory: an ALSA PCM stream (platform/audio.h)
// in the place of the card, its DMA buffer and its interrupt. The transfer
// buffer keeps its two halves of 256 samples; the audio thread runs, once
// per period, what the card's interrupt did after each half: the block
// step, SamplesLeft, TransferDone and the change of half. Owns the transfer
// state below; the block steps themselves (what goes into a half, where a
// captured half goes) are voice/memory.h's.
//
// Sharing: the audio thread runs each period holding the InterruptGuard; the
// main program and the tick thread change the transfer state and the halves
// holding it too. Single values are atomics, read without it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/audio.h"

inline constexpr uint16_t kSampleRate = 22050;
inline constexpr int kBlockSamples = kVoicePeriodFrames;  // one half of the buffer

using BlockStep = void (*)();

struct SoundCardState {
  std::atomic<int32_t> SamplesLeft;       // samples the transfer still has to run
  std::atomic<uint8_t> CurrentBlock;      // the half the card has just finished, 1 or 2
  std::atomic<bool> TransferDone;         // no transfer runs
  std::atomic<BlockStep> blockStep;       // run for each finished half, or none
  std::atomic<VoiceDirection> Direction;  // of the last InitSB
  std::atomic<bool> initialised;          // the last InitSB opened the device
  std::atomic<bool> finalBlock;           // the transfer ended: one more half goes out
  std::atomic<int32_t> leadIn;            // periods of silence before half 1
  std::atomic<int32_t> leadInLeft;        // of this transfer
  std::atomic<bool> deviceLost;           // the device failed during a transfer
  bool bufferAllocated;                   // AllocDMABuffer without FreeDMABuffer
};
extern SoundCardState SoundCard;
// The two halves: [0] half 1, [1] half 2. Under the InterruptGuard.
extern int16_t DmaBuffer[2][kBlockSamples];

// Opens the device for direction at rate, ending whatever transfer ran (the
// block step is left as it is). False when the device does not open; the
// reason is VoiceStreamError().
bool InitSB(VoiceDirection direction, unsigned rate);
// The buffer is in use / given back (cleared either way).
void AllocDMABuffer(int blockSize);
void FreeDMABuffer();
// Starts (or, over a running playback, restarts) a transfer of count
// samples in Direction from half 1. Any thread; never blocks.
void StartTransfer(int32_t count);
void SetBlockCallback(BlockStep step);
// Periods of silence the card plays before half 1 of each transfer
// (the PTT delay): ms rounded up to whole periods.
void SetLeadIn(int ms);
// Ends any transfer and closes the device.
void ShutdownSB();
// The exit handler: stops the audio thread at its next period (safe in a
// signal handler); the device is closed when the process ends.
void SoundExit();
// One interrupt of the card: the block step for CurrentBlock, the count,
// the end of the transfer, the other half. Called by the period function.
void SoundInterrupt();
// Program-load state (tests).
void ResetSoundCard();
