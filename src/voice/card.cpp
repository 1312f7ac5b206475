// The card layer over the PCM stream: the period function that the audio
// thread calls, which hands a half to the device (or takes a captured one)
// and then runs the card's interrupt for it.
#include "voice/card.h"

#include <algorithm>

#include "platform/tick.h"

// Moves sound between the two halves of DmaBuffer and the PCM stream, one half per period.
// StartTransfer sets the count and half 1 in SoundCard; the stream then calls CardPeriod, which
// copies a half and runs SoundInterrupt, where the block step refills or stores that half before
// the turn passes to the other. The block step and lead-in have to be set before StartTransfer, on
// a stream that InitSB has opened. The audio thread, tick thread and main program share SoundCard.
SoundCardState SoundCard = {0, 1, true,  nullptr, VoiceDirection::Playback, false, false,
                            0, 0, false, false};
int16_t DmaBuffer[2][kBlockSamples];

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

int16_t* Half(int block) {
  return DmaBuffer[block == 2 ? 1 : 0];
}

PeriodResult CardPeriod(int16_t* frames, int n) {
  InterruptGuard g;
  const bool done = SoundCard.TransferDone.load(kRelaxed);
  // Without a full period of frames nothing is copied or counted; a pending last half still
  // answers More, so it is not lost.
  if (!frames || n != kBlockSamples)
    return done && !SoundCard.finalBlock.load(kRelaxed) ? PeriodResult::Stop : PeriodResult::More;
  if (SoundCard.Direction.load(kRelaxed) == VoiceDirection::Capture) {
    if (done) return PeriodResult::Stop;
    std::copy(frames, frames + n, Half(SoundCard.CurrentBlock.load(kRelaxed)));
    SoundInterrupt();
    return SoundCard.TransferDone.load(kRelaxed) ? PeriodResult::Stop : PeriodResult::More;
  }
  if (done) {
    // The card stops after the half it was playing when the end came.
    if (!SoundCard.finalBlock.exchange(false, kRelaxed)) return PeriodResult::Stop;
    const int16_t* h = Half(SoundCard.CurrentBlock.load(kRelaxed));
    std::copy(h, h + n, frames);
    return PeriodResult::Last;
  }
  // Lead-in periods skip SoundInterrupt, so the count and the half stand still until the message
  // starts.
  int32_t lead = SoundCard.leadInLeft.load(kRelaxed);
  if (lead > 0) {
    SoundCard.leadInLeft.store(lead - 1, kRelaxed);
    std::fill(frames, frames + n, 0);
    return PeriodResult::More;
  }
  const int16_t* h = Half(SoundCard.CurrentBlock.load(kRelaxed));
  // Copied before the interrupt, because the block step overwrites this same half with later
  // samples.
  std::copy(h, h + n, frames);
  SoundInterrupt();
  return PeriodResult::More;
}

// With finalBlock and initialised cleared no last half goes out, and ReplayVoice does nothing
// until InitSB opens the device again.
void CardLost() {
  InterruptGuard g;
  SoundCard.deviceLost.store(true, kRelaxed);
  SoundCard.TransferDone.store(true, kRelaxed);
  SoundCard.finalBlock.store(false, kRelaxed);
  SoundCard.initialised.store(false, kRelaxed);
}

const VoiceCardHandlers kCard = {CardPeriod, CardLost};

// No transfer, and no replay on the tick thread reaches the stream while it
// is closed or reopened (ReplayVoice tests initialised under the guard).
void Halt() {
  InterruptGuard g;
  SoundCard.TransferDone.store(true, kRelaxed);
  SoundCard.finalBlock.store(false, kRelaxed);
  SoundCard.initialised.store(false, kRelaxed);
}

}  // namespace

void SoundInterrupt() {
  if (BlockStep step = SoundCard.blockStep.load(kRelaxed)) step();
  // The end comes one interrupt after the count runs out: 512 goes to 256, then 0, and the third
  // interrupt ends the transfer; CardPeriod then plays a fourth half as the last.
  int32_t left = SoundCard.SamplesLeft.load(kRelaxed);
  if (left > 0) {
    SoundCard.SamplesLeft.store(left - kBlockSamples, kRelaxed);
  } else {
    SoundCard.TransferDone.store(true, kRelaxed);
    SoundCard.finalBlock.store(true, kRelaxed);
  }
  // Has to follow the block step, which reads CurrentBlock to find its half.
  SoundCard.CurrentBlock.store(static_cast<uint8_t>(3 - SoundCard.CurrentBlock.load(kRelaxed)),
                               kRelaxed);
}

bool InitSB(VoiceDirection direction, unsigned rate) {
  Halt();
  SoundCard.Direction.store(direction);
  bool ok = VoiceStreamOpen(direction, rate, &kCard);
  SoundCard.initialised.store(ok);
  if (ok) SoundCard.deviceLost.store(false);
  return ok;
}

void AllocDMABuffer(int) {
  InterruptGuard g;
  std::fill(&DmaBuffer[0][0], &DmaBuffer[0][0] + 2 * kBlockSamples, 0);
  SoundCard.bufferAllocated = true;
}

void FreeDMABuffer() {
  InterruptGuard g;
  std::fill(&DmaBuffer[0][0], &DmaBuffer[0][0] + 2 * kBlockSamples, 0);
  SoundCard.bufferAllocated = false;
}

void StartTransfer(int32_t count) {
  {
    InterruptGuard g;
    SoundCard.SamplesLeft.store(count, kRelaxed);
    SoundCard.CurrentBlock.store(1, kRelaxed);
    SoundCard.finalBlock.store(false, kRelaxed);
    SoundCard.leadInLeft.store(SoundCard.Direction.load(kRelaxed) == VoiceDirection::Playback
                                   ? SoundCard.leadIn.load()
                                   : 0,
                               kRelaxed);
    SoundCard.TransferDone.store(false, kRelaxed);
  }
  VoiceStreamStart();
}

void SetBlockCallback(BlockStep step) {
  InterruptGuard g;
  SoundCard.blockStep.store(step, kRelaxed);
}

void SetLeadIn(int ms) {
  if (ms < 0) ms = 0;
  const int64_t periodUs = 1000000LL * kBlockSamples / kSampleRate;
  // Rounds up in whole microseconds: a period is 11609 us, so 50 ms gives (50000 + 11608) / 11609
  // = 5 periods, and 0 ms gives none.
  SoundCard.leadIn.store(static_cast<int32_t>((ms * 1000LL + periodUs - 1) / periodUs));
}

void ShutdownSB() {
  Halt();
  VoiceStreamClose();
}

void SoundExit() {
  RequestVoiceStreamStop();
}

void ResetSoundCard() {
  VoiceStreamClose();
  SoundCard.SamplesLeft.store(0);
  SoundCard.CurrentBlock.store(1);
  SoundCard.TransferDone.store(true);
  SoundCard.blockStep.store(nullptr);
  SoundCard.Direction.store(VoiceDirection::Playback);
  SoundCard.initialised.store(false);
  SoundCard.finalBlock.store(false);
  SoundCard.leadIn.store(0);
  SoundCard.leadInLeft.store(0);
  SoundCard.deviceLost.store(false);
  SoundCard.bufferAllocated = false;
  FreeDMABuffer();
}
