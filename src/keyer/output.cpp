// Key, PTT, aux and sidetone: the register arithmetic of the transmitter
// interface over the port layer's registers, and the sidetone switch over
// the audio output. Nothing here waits but AuxPulse (main thread).
#include "keyer/output.h"

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/tick.h"
#include "screen/screen.h"

KeyerOutputState KeyerOutput;

namespace {

constexpr uint8_t kKeyBit = 0x01;
constexpr uint8_t kComPttBit = 0x02;
constexpr uint8_t kKeyClearBit = 0x08;
constexpr uint8_t kLptPttData = 0x08;
constexpr uint8_t kAuxBit = 0x80;
constexpr uint8_t kSidetoneAttr = 10;

bool IsLpt() {
  return KeyerOutput.CwPortKind.load(std::memory_order_relaxed) == PortKind::Lpt;
}
uint16_t Base() {
  return KeyerOutput.CwPort.load(std::memory_order_relaxed);
}

// Every read-modify-write of a register is one step under the guard: on a
// COM port key and PTT share the modem-control register, and the tick
// thread changes the key bit between a read and a write otherwise.
void ChangeKeyRegister(uint8_t set, uint8_t clear) {
  InterruptGuard g;
  uint16_t a = KeyRegisterAddress();
  PortWrite(a, static_cast<uint8_t>((PortRead(a) | set) & ~clear));
}

void TransmitterReleaseHandler() {
  ReleaseTransmitter();
}

}  // namespace

void ResetKeyerOutput() {
  KeyerOutput.CwPortKind.store(PortKind::Lpt);
  KeyerOutput.CwPort.store(0x378);
  KeyerOutput.Sidetone.store(true);
  KeyerOutput.toneOn.store(false);
  KeyerOutput.toneHz.store(0);
  KeyerOutput.toneStarts.store(0);
  AudioToneOff(ToneVoice::Sidetone);
}

void SetCwPort(PortKind kind, uint16_t base) {
  KeyerOutput.CwPortKind.store(kind);
  KeyerOutput.CwPort.store(base);
}

uint16_t KeyRegisterAddress() {
  return static_cast<uint16_t>(Base() + (IsLpt() ? 2 : 4));
}

uint16_t PttRegisterAddress() {
  return static_cast<uint16_t>(Base() + (IsLpt() ? 0 : 4));
}

bool OpenKeyPort() {
  return OpenPortAt(Base(), "CW port", true);
}

bool KeyPortConnected() {
  return PortConnected(Base());
}

void KeyDown() {
  ChangeKeyRegister(kKeyBit, kKeyClearBit);
}

void KeyUp() {
  ChangeKeyRegister(0, kKeyBit | kKeyClearBit);
}

void PttOn() {
  if (IsLpt())
    PortWrite(PttRegisterAddress(), kLptPttData);
  else
    ChangeKeyRegister(kComPttBit, 0);
}

void PttOff() {
  if (IsLpt()) {
    PortWrite(PttRegisterAddress(), 0);
  } else {
    InterruptGuard g;
    uint16_t a = PttRegisterAddress();
    PortWrite(a, PortRead(a) & kKeyBit);
  }
}

void TogglePtt() {
  InterruptGuard g;
  uint16_t a = PttRegisterAddress();
  PortWrite(a, PortRead(a) ^ (IsLpt() ? kLptPttData : kComPttBit));
}

void AuxLineOn() {
  ChangeKeyRegister(kAuxBit, 0);
}

void AuxLineOff() {
  ChangeKeyRegister(0, kAuxBit);
}

void WriteKeyRegister(uint8_t value) {
  PortWrite(KeyRegisterAddress(), value);
}

void AuxPulse() {
  WriteKeyRegister(kAuxBit);
  DelayMs(30);
  WriteKeyRegister(0);
}

void ToneOn(uint16_t hz) {
  KeyerOutput.toneHz.store(hz, std::memory_order_relaxed);
  KeyerOutput.toneOn.store(true, std::memory_order_relaxed);
  KeyerOutput.toneStarts.fetch_add(1, std::memory_order_relaxed);
  AudioToneOn(ToneVoice::Sidetone, hz);
}

void ToneOff() {
  KeyerOutput.toneOn.store(false, std::memory_order_relaxed);
  AudioToneOff(ToneVoice::Sidetone);
}

void SetSidetone(bool on) {
  KeyerOutput.Sidetone.store(on, std::memory_order_relaxed);
}

void ToggleSidetone(int x, int y) {
  bool on = !KeyerOutput.Sidetone.load(std::memory_order_relaxed);
  SetSidetone(on);
  PutString(x, y, kSidetoneAttr, on ? "On " : "Off");
}

void ReleaseTransmitter() {
  KeyerOutput.toneOn.store(false, std::memory_order_relaxed);
  AudioToneOff(ToneVoice::Sidetone);
  ReleaseAllPorts();
}

void RegisterTransmitterRelease() {
  // Before everything else, whatever registers after it (the terminal is
  // taken over only at the first flush).
  RegisterFirstExitHandler(TransmitterReleaseHandler);
}
