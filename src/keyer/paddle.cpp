// The paddle's levers, PollPaddle and QueueElement over bank 0, and the
// decode of a captured character. Every change of the engine state is made
// holding the InterruptGuard, so a poll and the tick handler never
// interleave; the levers are read before the guard is taken.
#include "keyer/paddle.h"

#include <string>
#include <string_view>

#include "keyer/engine.h"
#include "keyer/output.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/tick.h"
#include "screen/screen.h"
#include "settings/settings.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

LeverSource source = LeverSource::None;
uint16_t sourceBase = 0;
bool mouseNoticeGiven = false;
bool pollHeld = false;
Levers lastLevers = Levers::None;  // as the last poll read them

// Positions of bank 0 taken round the end of the bank (2561 is 1 again),
// as the handler reads them.
uint16_t At(int pos) {
  return static_cast<uint16_t>((pos - 1 + 2 * kBankSize) % kBankSize + 1);
}

// The distance from ReadPos to WritePos. While the queue runs round the end of the bank it is
// counted round it too; while another bank is read, the queue is not being played (a distance
// beyond 5).
uint16_t QueueDistance() {
  if (Keyer.CurrentBank.load(kRelaxed) != 0) return 0xFFFF;
  uint16_t w = Keyer.WritePos.load(kRelaxed), r = Keyer.ReadPos.load(kRelaxed);
  if (Keyer.PaddleWrapped.load(kRelaxed))
    return static_cast<uint16_t>((w - r + kBankSize) % kBankSize);
  return static_cast<uint16_t>(w - r);
}

// The other mark than the one given, for squeeze alternation; 0 for none.
// It compares with the codes 1 and 3 themselves, not DitCode and DahCode.
uint8_t Alternate(uint8_t code) {
  if (code == DitMark) return DahMark;
  if (code == DahMark) return DitMark;
  return 0;
}

void BreakIn() {
  // The message's mark must not go on through the paddle's first wait (a
  // PTT delay).
  KeyUp();
  ToneOff();
  Keyer.CurrentBank.store(0, kRelaxed);
  Keyer.ReadPos.store(1, kRelaxed);
  Keyer.WritePos.store(1, kRelaxed);
  Keyer.PaddleWrapped.store(false, kRelaxed);
  RestartCountdown(1);
  Keyer.ElementDone.store(true, kRelaxed);
  QueueElement(ElementGap);
}

// Decode tables: each character, "$", its pattern ('o' dit, '-' dah), "$".
constexpr std::string_view kMorseDecodeTable =
    "A$o-$B$-ooo$C$-o-o$D$-oo$E$o$F$oo-o$G$--o$H$oooo$I$oo$J$o---$K$-o-$L$o-oo$M$--$N$-o$"
    "O$---$P$o--o$Q$--o-$R$o-o$S$ooo$T$-$U$oo-$V$ooo-$W$o--$X$-oo-$Y$-o--$Z$--oo$1$o----$"
    "2$oo---$3$ooo--$4$oooo-$5$ooooo$6$-oooo$7$--ooo$8$---oo$9$----o$0$-----$/$-oo-o$";
constexpr char kSpecialDecodeTable[] = "\x08$oooooooo$\x08$ooooooo$\x08$oooooo$\x17$ooo-o$";

// The character just before the first occurrence of s in table, 0 for none.
char Lookup(std::string_view table, std::string_view s) {
  std::size_t at = table.find(s);
  return at == std::string_view::npos || at == 0 ? 0 : table[at - 1];
}

void MouseNotice() {
  if (mouseNoticeGiven || source != LeverSource::Mouse) return;
  if (PlatformMouseSupport() != MouseSupport::No) return;
  mouseNoticeGiven = true;
  // On the CW window's bottom line: the terminal gives no mouse reports,
  // so the mouse paddle reads no lever.
  PutString(70, 16, 12, "no mouse");
}

}  // namespace

Levers ReadLevers() {
  switch (source) {
    case LeverSource::Lpt:
      switch (PortRead(static_cast<uint16_t>(sourceBase + 1)) & 0x30) {
        case 0x10:
          return Levers::Dit;
        case 0x20:
          return Levers::Dah;
        case 0x00:
          return Levers::Both;
        default:
          return Levers::None;
      }
    case LeverSource::Com: {
      if (!PortConnected(sourceBase)) return Levers::None;
      uint8_t m = PortRead(static_cast<uint16_t>(sourceBase + 6));
      return static_cast<Levers>(((m & 0x10) ? 1 : 0) | ((m & 0x20) ? 2 : 0));
    }
    case LeverSource::Mouse: {
      uint8_t b = PlatformMouseButtons();
      return static_cast<Levers>(((b & 2) ? 1 : 0) | ((b & 1) ? 2 : 0));
    }
    case LeverSource::None:
      break;
  }
  return Levers::None;
}

void SetLeverSource(LeverSource s, uint16_t base) {
  lastLevers = Levers::None;
  source = s;
  sourceBase = base;
}

LeverSource CurrentLeverSource() {
  return source;
}

void PollPaddle() {
  if (source == LeverSource::None) return;
  const Levers levers = ReadLevers();
  lastLevers = levers;
  InterruptGuard g;
  const uint16_t d = QueueDistance();
  const bool done = Keyer.ElementDone.load(kRelaxed);
  const bool wrapped = Keyer.PaddleWrapped.load(kRelaxed);
  const uint8_t ditCode = KeyerSettings.DitCode, dahCode = KeyerSettings.DahCode;
  if (d == 0) {
    // The queue has been played up to its end code, or nothing is queued.
    switch (levers) {
      case Levers::Both: {
        int w = Keyer.WritePos.load(kRelaxed);
        // Nothing queued before: nothing to alternate with.
        if (w < 3 && !wrapped) return;
        uint8_t next = Alternate(BankCode(0, At(w - 2)));
        if (next) QueueElement(next);
        return;
      }
      case Levers::Dit:
        if (done) QueueElement(ditCode);
        return;
      case Levers::Dah:
        if (done) QueueElement(dahCode);
        return;
      case Levers::None:
        return;
    }
  }
  if (d == 1) {
    // The mark of the last queued element is sounding.
    const uint8_t sounding = BankCode(0, At(Keyer.ReadPos.load(kRelaxed) - 1));
    switch (levers) {
      case Levers::Both: {
        uint8_t next = Alternate(sounding);
        if (next) QueueElement(next);
        return;
      }
      case Levers::Dit:  // dot memory
        if (sounding == dahCode) QueueElement(ditCode);
        return;
      case Levers::Dah:  // dash memory
        if (sounding == ditCode) QueueElement(dahCode);
        return;
      case Levers::None:
        return;
    }
  }
  // Something else is being sent: one lever breaks it in, a squeeze does not.
  if ((levers == Levers::Dit || levers == Levers::Dah) && d > 5 && Keyer.Sending.load(kRelaxed))
    BreakIn();
}

void QueueElement(uint8_t code) {
  InterruptGuard g;
  int w = Keyer.WritePos.load(kRelaxed);
  const bool fresh = w == 1 && !Keyer.PaddleWrapped.load(kRelaxed);
  if (fresh && !Keyer.Sending.load(kRelaxed)) {
    // A bank the handler stopped in (a loop's) is not the queue's.
    Keyer.CurrentBank.store(0, kRelaxed);
    Keyer.ReadPos.store(1, kRelaxed);
  }
  if (fresh && KeyerSettings.PttEnabled.load(kRelaxed)) {
    PttOn();
    SetBankCode(0, 1, PttDelayCode);
    w = 2;
  }
  // A character starts on an empty queue or over the PTT hold of the one
  // before; the capture takes the codes from there.
  if (fresh || BankCode(0, w) == PttHoldCode)
    Keyer.CharStart.store(static_cast<uint16_t>(w), kRelaxed);
  // Near the end of the bank the element runs on round it, as the handler
  // reads: no gap, no stray code.
  SetBankCode(0, At(w), code);
  SetBankCode(0, At(w + 1), ElementGap);
  SetBankCode(0, At(w + 2), PaddleEndCode);
  if (w + 2 > kBankSize) Keyer.PaddleWrapped.store(true, kRelaxed);
  Keyer.WritePos.store(At(w + 2), kRelaxed);
  Keyer.PaddleWait.store(static_cast<uint16_t>(3 * Keyer.DitTicks.load(kRelaxed) / 2), kRelaxed);
  Keyer.Sending.store(true, kRelaxed);
  Keyer.AbortOnTyping = false;
  Keyer.ElementDone.store(false, kRelaxed);
  WakeTickThread();
}

void ReversePaddle() {
  uint8_t t = KeyerSettings.DitCode;
  KeyerSettings.DitCode = KeyerSettings.DahCode;
  KeyerSettings.DahCode = t;
}

uint16_t DecodeCapture() {
  std::string s = "$";
  for (int i = 1; i <= 16; i += 2) {
    uint8_t c = Keyer.CaptureBuffer[i - 1].load(kRelaxed);
    if (c == DitMark) s += 'o';
    if (c == DahMark) s += '-';
    if (c == EndCode) {
      s += '$';
      break;
    }
  }
  if (s.size() > 7) s.resize(7);
  char ch = Lookup(kMorseDecodeTable, s);
  if (!ch) ch = Lookup(std::string_view(kSpecialDecodeTable, sizeof kSpecialDecodeTable - 1), s);
  if (!ch) ch = '?';
  if (Keyer.CaptureBuffer[0].load(kRelaxed) == ElementGap) ch = '&';
  if (ch == 0x08) return 0x0E08;
  if (ch == 0x17) return 0x1117;
  return static_cast<uint16_t>(0xAA00 + static_cast<uint8_t>(ch));
}

bool TakePaddleKey(uint16_t& code) {
  InterruptGuard g;
  if (!Keyer.CaptureOn.load(kRelaxed) || Keyer.CaptureBuffer[0].load(kRelaxed) == EndCode)
    return false;
  code = DecodeCapture();
  Keyer.CaptureBuffer[0].store(EndCode, kRelaxed);
  return true;
}

void HoldPaddlePoll(bool held) {
  pollHeld = held;
}

bool PaddlePollHeld() {
  return pollHeld;
}

void PaddleIdle() {
  MouseNotice();
  if (!PaddlePollHeld()) PollPaddle();
  // The key waits' period: a port paddle is polled all the time, often
  // while it is in use; the mouse only while a button is held or its
  // character is being played (a touch wakes the wait by itself); otherwise
  // only while the entry line watches a live call field going out (the Tab
  // message), so that it reloads the message in time.
  const bool sending = Keyer.Sending.load(kRelaxed);
  const bool inUse = lastLevers != Levers::None || (sending && QueueDistance() <= 5);
  int us = 0;
  if (source == LeverSource::Lpt)
    us = inUse ? kPaddlePollMicros : kPaddleRestPollMicros;
  else if (source == LeverSource::Com && inUse)
    us = kPaddlePollMicros;
  // At rest a serial port's lines are waited for in the kernel; only where
  // the port gives no such wait are they polled (an unconnected port has
  // no levers to read at all).
  else if (source == LeverSource::Com && PortConnected(sourceBase) && !PortInputWatched(sourceBase))
    us = kPaddleRestPollMicros;
  else if (source == LeverSource::Mouse && (inUse || PlatformMouseButtonsPending() != 0))
    us = kPaddlePollMicros;
  else if (sending && Keyer.CallSlot.load(kRelaxed) != 0)
    us = kSendingPollMicros;
  SetIdlePollMicros(us);
}

void StartPaddleFromSettings() {
  mouseNoticeGiven = false;
  const uint16_t base = Settings.PaddlePort;
  switch (Settings.Paddle) {
    case PaddleKind::Lpt:
      OpenPortAt(base, "paddle port", false);
      SetLeverSource(LeverSource::Lpt, base);
      break;
    case PaddleKind::Com:
      OpenPortAt(base, "paddle port", false);
      // The levers' common is fed from TXD, held positive by a break.
      PortSetBreak(base, true);
      SetLeverSource(LeverSource::Com, base);
      break;
    case PaddleKind::Mouse:
      PlatformMouseReports(true);
      SetLeverSource(LeverSource::Mouse);
      break;
    case PaddleKind::None:
      SetLeverSource(LeverSource::None);
      break;
  }
}

void StartPaddlePoll() {
  AddIdleHandler(PaddleIdle);
  if (source == LeverSource::Com) WatchPortInput(sourceBase);
}

void StopPaddle() {
  RemoveIdleHandler(PaddleIdle);
  StopPortInputWatch();
  SetIdlePollMicros(0);
  if (source == LeverSource::Mouse) PlatformMouseReports(false);
  if (source == LeverSource::Com) PortSetBreak(sourceBase, false);
  SetLeverSource(LeverSource::None);
}

void ResetPaddle() {
  StopPaddle();
  mouseNoticeGiven = false;
  HoldPaddlePoll(false);
}
