// TickHandler: one tick of the engine. Counts down the code in force, and
// when it has run out reads the next code of the current bank and acts on
// it. Runs on the tick thread: no allocation, no waiting, nothing but
// atomics, the port-line writes and the tone switch.
#include "platform/tick.h"

#include "keyer/engine.h"
#include "keyer/output.h"
#include "voice/playback.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr int32_t kAuxTicks = 100;  // aux line raised
constexpr int32_t kVoiceStartTicks = 100;
constexpr int32_t kShortWaitTicks = 20;
constexpr uint16_t kDividerWrap = 64;

// Positions count 1..kBankSize; anything else found there starts the bank
// again rather than reading outside it.
uint16_t Wrap(int pos) {
  return static_cast<uint16_t>(pos >= 1 && pos <= kBankSize ? pos : 1);
}
uint16_t SlotStart(int slot) {  // slot 1-based; past the end wraps to the start
  return Wrap((slot - 1) % kSlotsPerBank * kCodesPerRow + 1);
}

void Mark(uint16_t ticks) {
  KeyDown();
  if (KeyerOutput.Sidetone.load(kRelaxed)) ToneOn(kSidetoneHz);
  Keyer.Countdown.store(ticks, kRelaxed);
}

void Gap(uint16_t ticks) {
  KeyUp();
  ToneOff();
  Keyer.Countdown.store(ticks, kRelaxed);
}

// The paddle character is complete: its codes go to the capture buffer,
// from the character's first code (behind a PTT delay, or behind the
// characters before it in the same PTT hold) up to the end code, at most 15.
void TakeCapture() {
  int start = Keyer.CharStart.load(kRelaxed);
  int n = (Keyer.WritePos.load(kRelaxed) - start + kBankSize) % kBankSize;
  if (n > 15) n = 15;
  for (int i = 0; i < n; ++i)
    Keyer.CaptureBuffer[i].store(BankCode(0, (start - 1 + i) % kBankSize + 1), kRelaxed);
  Keyer.CaptureBuffer[n].store(EndCode, kRelaxed);
}

// The paddle queue is empty again: the next element starts it at 1.
void EmptyQueue() {
  Keyer.WritePos.store(1, kRelaxed);
  Keyer.PaddleWrapped.store(false, kRelaxed);
}

// A text that ends, or a loop that stops, before its own PTT-off code never
// leaves the transmitter keyed.
void ReleaseTextPtt() {
  if (Keyer.TextPtt.exchange(false, kRelaxed)) PttOff();
}

// Reads the code at ReadPos and acts; returns the new ReadPos.
uint16_t PlayCode(int bank, uint16_t pos) {
  const uint16_t next = Wrap(pos + 1);
  switch (SendBuffer[bank][pos - 1].load(kRelaxed)) {
    case ElementGap:
      Gap(Keyer.GapTicks.load(kRelaxed));
      Keyer.ElementDone.store(false, kRelaxed);
      return next;
    case DitMark:
      Mark(Keyer.DitTicks.load(kRelaxed));
      return next;
    case CharGap:
      Gap(Keyer.CharGapTicks.load(kRelaxed));
      return next;
    case DahMark:
      Mark(Keyer.DahTicks.load(kRelaxed));
      return next;
    case AuxOn:
      if (KeyerOutput.Sidetone.load(kRelaxed)) ToneOn(kSidetoneHz);
      AuxLineOn();
      Keyer.Countdown.store(kAuxTicks, kRelaxed);
      return next;
    case AuxOff:
      AuxLineOff();
      ToneOff();
      Keyer.Countdown.store(Keyer.GapTicks.load(kRelaxed), kRelaxed);
      return next;
    case NextSlot:
      return SlotStart((pos - 1) / kCodesPerRow + 2);
    case PttOnCode:
      PttOn();
      Keyer.TextPtt.store(true, kRelaxed);
      return next;
    case PttOffCode:
      PttOff();
      Keyer.TextPtt.store(false, kRelaxed);
      return next;
    case PttDelayCode:
      Keyer.Countdown.store(Keyer.PttDelayTicks.load(kRelaxed), kRelaxed);
      return next;
    case PttHoldCode: {
      int32_t hold = Keyer.PttHoldCount.load(kRelaxed);
      if (hold > 0) {
        Keyer.PttHoldCount.store(hold - 1, kRelaxed);
        return pos;
      }
      PttOff();
      EmptyQueue();
      Keyer.ElementDone.store(true, kRelaxed);
      Keyer.Sending.store(false, kRelaxed);
      return 1;
    }
    case PaddleEndCode: {
      Keyer.ElementDone.store(true, kRelaxed);
      uint16_t wait = Keyer.PaddleWait.load(kRelaxed);
      if (wait > 0) {
        Keyer.PaddleWait.store(wait - 1, kRelaxed);
        return pos;
      }
      TakeCapture();
      if (KeyerSettings.PttEnabled.load(kRelaxed)) {
        Keyer.PttHoldCount.store(Keyer.PttHoldTicks.load(kRelaxed), kRelaxed);
        SendBuffer[bank][pos - 1].store(PttHoldCode, kRelaxed);
        return pos;
      }
      EmptyQueue();
      Keyer.Sending.store(false, kRelaxed);
      return 1;
    }
    case VoiceStartCode: {
      ReplayVoiceMessage();
      Keyer.Countdown.store(kVoiceStartTicks, kRelaxed);
      return next;
    }
    case ShortWaitCode:
      Keyer.Countdown.store(kShortWaitTicks, kRelaxed);
      return next;
    case VoiceWaitCode:  // the loop interval runs from the end of the PTT hold
      return VoicePlaying() || Keyer.voicePlaying.load(kRelaxed) ? pos : next;
    case HoldCode:
      return pos;
    case LoopRepeatCode: {
      uint8_t count = static_cast<uint8_t>(Keyer.CqCount.load(kRelaxed) + 1);
      Keyer.CqCount.store(count, kRelaxed);
      if (count >= KeyerSettings.CqMax.load(kRelaxed)) {
        Keyer.Sending.store(false, kRelaxed);
        ReleaseTextPtt();
      }
      return 1;
    }
    case CqRepeatCode: {
      uint8_t count = static_cast<uint8_t>(Keyer.CqCount.load(kRelaxed) + 1);
      Keyer.CqCount.store(count, kRelaxed);
      if (count >= KeyerSettings.CqMax.load(kRelaxed)) {
        Keyer.Sending.store(false, kRelaxed);
        ReleaseTextPtt();
        Keyer.CurrentBank.store(0, kRelaxed);
        Keyer.ElementDone.store(true, kRelaxed);
        EmptyQueue();
      } else if (count > 4) {
        Keyer.CurrentBank.store(static_cast<uint8_t>(RandomBank()), kRelaxed);
      }
      return 1;
    }
    case VoiceLoopWaitCode:
      Keyer.Countdown.store(Keyer.VoiceLoopTicks.load(kRelaxed), kRelaxed);
      return next;
    case LoopWaitCode:
      Keyer.Countdown.store(Keyer.LoopTicks.load(kRelaxed), kRelaxed);
      return next;
    case CallSkipCode:
      return SlotStart(Keyer.CallSlot.load(kRelaxed) + 10);
    case EndCode:
      Keyer.Sending.store(false, kRelaxed);
      EmptyQueue();
      Keyer.ElementDone.store(true, kRelaxed);
      Keyer.CallSlot.store(0, kRelaxed);
      KeyUp();
      ToneOff();
      ReleaseTextPtt();
      return 1;
    default:
      return next;
  }
}

}  // namespace

void TickHandler() {
  AdvanceTickCount();
  uint16_t div = static_cast<uint16_t>(Keyer.DividerCount.load(kRelaxed) + 1);
  Keyer.DividerCount.store(div >= kDividerWrap ? 0 : div, kRelaxed);

  // PTT follows the voice memory, switched where playing starts or, after
  // the PTT hold, stops, so that it does not fight a CW text's own PTT
  // between messages. (The voice memory plays the PTT delay as silence.)
  if (KeyerSettings.VoiceEnabled.load(kRelaxed)) {
    if (VoicePlaying()) {
      if (!Keyer.voicePlaying.exchange(true, kRelaxed)) PttOn();
      Keyer.voiceHold.store(Keyer.PttHoldTicks.load(kRelaxed), kRelaxed);
    } else if (Keyer.voicePlaying.load(kRelaxed)) {
      int32_t hold = Keyer.voiceHold.load(kRelaxed);
      Keyer.voiceHold.store(hold - 1, kRelaxed);
      if (hold <= 0) {
        Keyer.voicePlaying.store(false, kRelaxed);
        if (!Keyer.TextPtt.load(kRelaxed)) PttOff();  // a CW text may have PTT by now
      }
    }
  }

  int32_t countdown = Keyer.Countdown.load(kRelaxed);
  if (countdown > 0) {
    Keyer.Countdown.store(countdown - 1, kRelaxed);
    return;
  }
  if (!Keyer.Sending.load(kRelaxed)) return;

  int bank = Keyer.CurrentBank.load(kRelaxed);
  if (bank >= kBanks) bank = 0;
  uint16_t pos = Wrap(Keyer.ReadPos.load(kRelaxed));
  pos = PlayCode(bank, pos);
  Keyer.ReadPos.store(pos, kRelaxed);
  uint16_t callSlot = Keyer.CallSlot.load(kRelaxed);
  if (callSlot != 0 && pos >= kCodesPerRow * (callSlot + 10)) Keyer.CallSlot.store(0, kRelaxed);
}

bool TickMayKey() {
  if (Keyer.Countdown.load(kRelaxed) > 0 || !Keyer.Sending.load(kRelaxed)) return false;
  int bank = Keyer.CurrentBank.load(kRelaxed);
  if (bank >= kBanks) bank = 0;
  // Only the codes that wait tick after tick with the lines as they are say
  // no; any other code may key, so its tick is timed precisely.
  switch (SendBuffer[bank][Wrap(Keyer.ReadPos.load(kRelaxed)) - 1].load(kRelaxed)) {
    case HoldCode:
    case VoiceWaitCode:
      return false;
    case PttHoldCode:
      return Keyer.PttHoldCount.load(kRelaxed) <= 0;
    case PaddleEndCode:
      return Keyer.PaddleWait.load(kRelaxed) == 0;
    default:
      return true;
  }
}
