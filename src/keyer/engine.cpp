// The engine's state and the main program's side of it: the speed and PTT
// timing in ticks, loading texts into the banks, starting and stopping the
// keyer. The tick handler itself is in keyer/tick.cpp.
#include "keyer/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "keyer/output.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/notices.h"
#include "platform/terminal.h"
#include "platform/tick.h"
#include "voice/playback.h"

std::atomic<uint8_t> SendBuffer[kBanks][kBankSize];
KeyerEngineState Keyer;
KeyerSettingsState KeyerSettings;

namespace {

constexpr uint8_t kMinWpm = 1;
constexpr uint8_t kMaxWpm = 60;
constexpr int32_t kLoadCountdown = 100;  // first ticks after program load

bool audioNoticeGiven = false;

constexpr auto kRelaxed = std::memory_order_relaxed;

int32_t MsToTicks(uint16_t ms) {
  return static_cast<int32_t>(static_cast<uint32_t>(ms) * 1000u / kTickMicros);
}

void KeyerExitHandler() {
  // Runs possibly inside a signal handler: atomic stores and ioctls only.
  RequestTickThreadStop();
  ReleaseTransmitter();
  AudioToneOff(ToneVoice::Beep);
}

uint32_t ClockSeed() {
  ClockDateTime t = ClockNow();
  uint32_t s = static_cast<uint32_t>(ClockMillis());
  for (int part : {t.year, t.month, t.day, t.hour, t.minute, t.second, t.hundredths})
    s = s * 31u + static_cast<uint32_t>(part);
  return s;
}

}  // namespace

uint8_t BankCode(int bank, int pos) {
  if (bank < 0 || bank >= kBanks || pos < 1 || pos > kBankSize) return EndCode;
  return SendBuffer[bank][pos - 1].load(kRelaxed);
}

void SetBankCode(int bank, int pos, uint8_t code) {
  if (bank < 0 || bank >= kBanks || pos < 1 || pos > kBankSize) return;
  SendBuffer[bank][pos - 1].store(code, kRelaxed);
}

void ResetKeyerEngine() {
  InterruptGuard g;
  // Banks start ended, so that a bank never loaded stops at once.
  for (auto& bank : SendBuffer)
    for (auto& code : bank) code.store(EndCode, kRelaxed);
  Keyer.Sending.store(false);
  Keyer.CurrentBank.store(0);
  Keyer.ReadPos.store(1);
  Keyer.WritePos.store(1);
  Keyer.Countdown.store(kLoadCountdown);
  Keyer.DividerCount.store(0);
  Keyer.ElementDone.store(true);
  Keyer.PaddleWait.store(0);
  Keyer.PttHoldCount.store(0);
  Keyer.CqCount.store(0);
  Keyer.CallSlot.store(0);
  Keyer.LoopTicks.store(0);
  Keyer.VoiceLoopTicks.store(0);
  Keyer.SavedWpm.store(0);
  Keyer.randomState.store(1);
  Keyer.voicePlaying.store(false);
  Keyer.voiceHold.store(0);
  Keyer.TextPtt.store(false);
  Keyer.Restarts.store(0);
  for (auto& c : Keyer.CaptureBuffer) c.store(EndCode);
  Keyer.CaptureOn.store(false);
  Keyer.CharStart.store(1);
  Keyer.PaddleWrapped.store(false);
  Keyer.AbortOnTyping = false;
  KeyerSettings.FixedWpm.store(20);
  KeyerSettings.CqMax.store(15);
  KeyerSettings.PttEnabled.store(false);
  KeyerSettings.VoiceEnabled.store(false);
  KeyerSettings.LoopSeconds = 2.0;
  KeyerSettings.VoiceLoopSeconds = 8.0;
  SetAbbreviation('A', 'N', 'O');
  KeyerSettings.DitCode = DitMark;
  KeyerSettings.DahCode = DahMark;
  SetWeight(50);
  SetSpeed(30);
  SetPttDelay(200);
  SetPttHold(200);
  ResetKeyerOutput();
}

void ApplyKeyerSettings(const KeyerSettingsValues& v) {
  SetWeight(v.weight);
  SetFixedSpeed(v.fixedWpm);
  SetSidetone(v.sidetone);
  SetCqMax(v.cqMax);
  SetLoopSeconds(v.loopSeconds);
  SetVoiceLoopSeconds(v.voiceLoopSeconds);
  SetPttEnabled(v.pttEnabled);
  SetPttDelay(v.pttDelayMs);
  SetPttHold(v.pttHoldMs);
  SetCwPort(v.cwPortKind, v.cwPort);
  SetVoiceEnabled(v.voiceEnabled);
  SetAbbreviation(v.oneChar, v.nineChar, v.zeroChar);
  KeyerSettings.DitCode = v.ditCode;
  KeyerSettings.DahCode = v.dahCode;
  SetSpeed(v.wpm);
}

void InitCodeTable() {
  BuildCodeTable();
  ReadCodeFile("tavo.cod");
  Keyer.Countdown.store(kLoadCountdown);
  SetCwPort(PortKind::Lpt, 0x378);
  Keyer.AbortOnTyping = false;
}

void StartKeyer() {
  // Chosen before anything is written, so that the trace holds every write.
  UsePortTraceFromEnvironment();
  SeedKeyerRandom(ClockSeed());
  ToneOff();
  {
    InterruptGuard g;
    Keyer.ReadPos.store(1);
    Keyer.Sending.store(false);
    Keyer.CallSlot.store(0);
    Keyer.DividerCount.store(0);
  }
  SetWeight(50);
  KeyerSettings.LoopSeconds = 2.0;
  KeyerSettings.VoiceLoopSeconds = 8.0;
  SetSidetone(true);
  if (!TickThreadRunning() && !StartTickThread(TickHandler, TickMayKey, TickIdle))
    StartupNotice("tavo: the keyer's timer thread cannot start; CW will not be sent\n");
  else if (const char* notice = TickRealtimeNotice(); notice && !TerminalIsOpen())
    StartupNotice(notice);
  RegisterExitHandler(KeyerExitHandler);
  SetSpeed(30);
  {
    InterruptGuard g;
    Keyer.WritePos.store(1);
    Keyer.ElementDone.store(true);
    Keyer.CaptureOn.store(false);
    Keyer.CaptureBuffer[0].store(EndCode);
    Keyer.CharStart.store(1);
    Keyer.PaddleWrapped.store(false);
  }
  if (!AudioOpen() && !UsingNullAudio() && !audioNoticeGiven) {
    audioNoticeGiven = true;
    char line[256];
    std::snprintf(line, sizeof line,
                  "tavo: no audio output (%s): sidetone silent, beeps on the terminal bell\n",
                  AudioError());
    StartupNotice(line);
  }
}

void StopKeyer() {
  StopTickThread();
  {
    InterruptGuard g;
    Keyer.Sending.store(false);
  }
  // Stopping the timer mid-mark must not leave the transmitter keyed.
  WriteKeyRegister(0);
  PttOff();
  ToneOff();
  AudioClose();
  ClosePorts();
  if (KeyerSettings.VoiceEnabled.load()) ShutDownVoice();
}

void SetSpeed(uint8_t wpm) {
  if (wpm < kMinWpm || wpm > kMaxWpm) return;
  double w = KeyerSettings.Weight.load(kRelaxed);
  double d = 1200000.0 / (static_cast<double>(wpm) * kTickMicros);
  double dit = std::trunc(d * (2.0 * w) / 100.0);
  // A weight above 100 would ask for negative gaps: they are the shortest, 0.
  double gap = std::max(0.0, std::trunc(d * 2.0 * (1.0 - w / 100.0)));
  InterruptGuard g;
  KeyerSettings.Wpm.store(wpm, kRelaxed);
  Keyer.DitTicks.store(static_cast<uint16_t>(dit), kRelaxed);
  Keyer.DahTicks.store(static_cast<uint16_t>(3 * dit), kRelaxed);
  Keyer.GapTicks.store(static_cast<uint16_t>(gap), kRelaxed);
  Keyer.CharGapTicks.store(static_cast<uint16_t>(3 * gap), kRelaxed);
}

void SetWeight(uint8_t weight) {
  KeyerSettings.Weight.store(weight, kRelaxed);
}

void SpeedUp() {
  SetSpeed(static_cast<uint8_t>(KeyerSettings.Wpm.load(kRelaxed) + 1));
}

void SpeedDown() {
  SetSpeed(static_cast<uint8_t>(KeyerSettings.Wpm.load(kRelaxed) - 1));
}

void SetFixedSpeed(uint8_t wpm) {
  if (wpm >= kMinWpm && wpm <= kMaxWpm) KeyerSettings.FixedWpm.store(wpm, kRelaxed);
}

void ToggleFixedSpeed() {
  uint16_t saved = Keyer.SavedWpm.load(kRelaxed);
  if (saved != 0) {
    SetSpeed(static_cast<uint8_t>(saved));
    Keyer.SavedWpm.store(0, kRelaxed);
  } else {
    Keyer.SavedWpm.store(KeyerSettings.Wpm.load(kRelaxed), kRelaxed);
    SetSpeed(KeyerSettings.FixedWpm.load(kRelaxed));
  }
}

void SetPttDelay(uint16_t ms) {
  if (ms == 0) ms = 1;
  KeyerSettings.PttDelayMs.store(ms, kRelaxed);
  Keyer.PttDelayTicks.store(MsToTicks(ms), kRelaxed);
}

void SetPttHold(uint16_t ms) {
  if (ms == 0) ms = 1;
  KeyerSettings.PttHoldMs.store(ms, kRelaxed);
  Keyer.PttHoldTicks.store(MsToTicks(ms), kRelaxed);
}

void SetPttEnabled(bool on) {
  KeyerSettings.PttEnabled.store(on, kRelaxed);
}

void SetCqMax(uint8_t n) {
  if (n != 0) KeyerSettings.CqMax.store(n, kRelaxed);
}

void SetLoopSeconds(double s) {
  KeyerSettings.LoopSeconds = s;
}

void SetVoiceLoopSeconds(double s) {
  KeyerSettings.VoiceLoopSeconds = s;
}

void SetVoiceEnabled(bool on) {
  KeyerSettings.VoiceEnabled.store(on, kRelaxed);
  // PTT follows the voice memory tick by tick.
  WakeTickThread();
}

void SetAbbreviation(char one, char nine, char zero) {
  KeyerSettings.OneChar = one;
  KeyerSettings.NineChar = nine;
  KeyerSettings.ZeroChar = zero;
}

int32_t TickIdle(uint32_t* epoch) {
  if (epoch) *epoch = Keyer.Restarts.load(kRelaxed);
  // PTT follows the voice memory tick by tick while a message plays or its
  // PTT hold runs; a message that starts wakes the thread (PlayVoiceFile).
  if (KeyerSettings.VoiceEnabled.load(kRelaxed) &&
      (VoicePlaying() || Keyer.voicePlaying.load(kRelaxed)))
    return 0;
  // A countdown still running (the one after program load, say) runs out
  // in real ticks, as it would with the timer always on: a paddle touch
  // after it must not wait for its rest first.
  const int32_t countdown = Keyer.Countdown.load(kRelaxed);
  if (countdown > 0) return countdown;
  if (!Keyer.Sending.load(kRelaxed)) return kTickQuietForever;
  int bank = Keyer.CurrentBank.load(kRelaxed);
  if (bank >= kBanks) bank = 0;
  const int pos = Keyer.ReadPos.load(kRelaxed);
  switch (BankCode(bank, pos >= 1 && pos <= kBankSize ? pos : 1)) {
    case HoldCode:  // until the code is written over (which wakes the thread)
      return kTickQuietForever;
    case PttHoldCode:
      return Keyer.PttHoldCount.load(kRelaxed);
    case PaddleEndCode:  // its first tick has set ElementDone
      return Keyer.ElementDone.load(kRelaxed) ? Keyer.PaddleWait.load(kRelaxed) : 0;
    default:
      return 0;
  }
}

void RestartCountdown(int32_t ticks) {
  Keyer.Countdown.store(ticks, kRelaxed);
  Keyer.Restarts.fetch_add(1, kRelaxed);
}

int32_t SecondsToTicks(double seconds) {
  // A negative, absurd or non-numeric interval becomes the nearest that fits.
  if (!(seconds > 0.0)) return 0;
  double t = std::trunc(seconds * 1000000.0 / kTickMicros);
  return t >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(t);
}

int LoadBank(int bank, std::string_view text) {
  if (bank < 0 || bank >= kBanks) return 0;
  if (text.size() > 255) text = text.substr(0, 255);
  if (!text.empty() && text[0] == '>') {
    std::string_view digits = text.substr(1, 2);
    int wpm = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        wpm = 0;
        break;
      }
      wpm = wpm * 10 + (c - '0');
    }
    SetSpeed(static_cast<uint8_t>(wpm));
    text = text.size() > 3 ? text.substr(3) : std::string_view();
  }
  // A bank has room for 159 characters and the end code; more is cut.
  int n = static_cast<int>(std::min<std::size_t>(text.size(), kMaxTextSlots));
  for (int i = 0; i < n; ++i) {
    const uint8_t* row = CodeTable[static_cast<uint8_t>(text[i])];
    std::atomic<uint8_t>* slot = &SendBuffer[bank][i * kCodesPerRow];
    for (int k = 0; k < kCodesPerRow; ++k) slot[k].store(row[k], kRelaxed);
  }
  SendBuffer[bank][n * kCodesPerRow].store(EndCode, kRelaxed);
  return n;
}

void SendText(std::string_view text, uint16_t callSlot) {
  // Loaded with the handler held off (a few microseconds): a tick between
  // the load and the restart below would read the new codes at the old
  // text's position, a stray element or an early end that drops PTT.
  InterruptGuard g;
  LoadBank(0, text);
  // A mark of the text broken off must not go on through the new text's
  // first wait (a PTT delay, say).
  if (Keyer.Sending.load(kRelaxed)) {
    KeyUp();
    ToneOff();
  }
  Keyer.CallSlot.store(callSlot, kRelaxed);
  Keyer.CurrentBank.store(0, kRelaxed);
  Keyer.ReadPos.store(1, kRelaxed);
  RestartCountdown(1);
  Keyer.Sending.store(true, kRelaxed);
  WakeTickThread();
}

void ResetQueue() {
  InterruptGuard g;
  Keyer.ReadPos.store(1, kRelaxed);
  Keyer.WritePos.store(1, kRelaxed);
  Keyer.PaddleWrapped.store(false, kRelaxed);
  Keyer.ElementDone.store(true, kRelaxed);
  RestartCountdown(1);
}

int RandomBank() {
  // xorshift32: no allocation, no lock, safe on the tick thread.
  uint32_t x = Keyer.randomState.load(kRelaxed);
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  Keyer.randomState.store(x, kRelaxed);
  return static_cast<int>((static_cast<uint64_t>(x) * kBanks) >> 32);
}

void SeedKeyerRandom(uint32_t seed) {
  // Mixed first, so that neighbouring seeds (clock readings) start apart.
  uint32_t x = seed + 0x9E3779B9u;
  x = (x ^ (x >> 16)) * 0x85EBCA6Bu;
  x = (x ^ (x >> 13)) * 0xC2B2AE35u;
  x ^= x >> 16;
  Keyer.randomState.store(x != 0 ? x : 0x9E3779B9u, kRelaxed);
}

void UseKeyerTestBackends() {
  UseTicks(&ManualTicks);
  UsePorts(&TestPorts);
  UseAudio(&NullAudio);
}
