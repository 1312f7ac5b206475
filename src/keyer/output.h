// The keyer's outputs: the transmitter's key line, the PTT line, the aux
// line and the sidetone, on the parallel or serial port chosen as CW port.
// Owns the register and bit behaviour seen by the transmitter interface and
// the sidetone switch; the registers themselves live in the port layer
// (platform/ports.h), the tone in the audio output (platform/audio.h).
//
// Key register: LPT base + 2 (control), COM base + 4 (modem control).
//   bit 0 key line (LPT STROBE pin 1, COM DTR), bit 1 PTT on COM (RTS),
//   bit 3 cleared with every key change (LPT SELECT IN pin 17, COM OUT2),
//   bit 7 aux line (no pin on either).
// PTT on LPT: data register (base) bit 3, D3 pin 5; the PTT operations write
// the whole data register.
//
// Called from the tick thread (KeyDown, KeyUp, PttOn, PttOff, AuxLineOn,
// AuxLineOff, ToneOn, ToneOff) and from the main thread (the rest). Every
// change except WriteKeyRegister is a read-modify-write of the register, so
// lines this module does not own keep their state.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/ports.h"

inline constexpr uint16_t kSidetoneHz = 800;

struct KeyerOutputState {
  std::atomic<PortKind> CwPortKind;  // kind of the CW port (LPT at load)
  std::atomic<uint16_t> CwPort;      // its base address (0x378 at load)
  std::atomic<bool> Sidetone;        // marks sound the 800 Hz tone
  std::atomic<bool> toneOn;          // the tone is sounding now
  std::atomic<uint16_t> toneHz;      // frequency asked for by the last ToneOn
  std::atomic<uint32_t> toneStarts;  // ToneOn calls (tests)
};
extern KeyerOutputState KeyerOutput;

// Program-load values: CW port LPT1 at 0x378, sidetone on, tone off.
void ResetKeyerOutput();
// Chooses the CW port (kind and base address, as BiosPortAddress gives them).
void SetCwPort(PortKind kind, uint16_t base);
// Register addresses of the current CW port.
uint16_t KeyRegisterAddress();
uint16_t PttRegisterAddress();
// Opens the CW port's device (see OpenPortAt); start-up calls it once the
// settings are read and before the screen starts, so that the operator sees
// on standard error when the port is not connected.
bool OpenKeyPort();
// The CW port's device is open (the CW window shows it).
bool KeyPortConnected();

void KeyDown();
void KeyUp();
void PttOn();
void PttOff();
void TogglePtt();
void AuxLineOn();
void AuxLineOff();
void WriteKeyRegister(uint8_t value);
// Aux line for 30 ms, then the key register 0.
void AuxPulse();

void ToneOn(uint16_t hz);
void ToneOff();
void SetSidetone(bool on);
// Flips Sidetone and writes "On " or "Off" at (x, y) in attribute 10. A tone
// sounding now goes on until the next key-up.
void ToggleSidetone(int x, int y);

// Key register 0 and PTT off on the CW port, and every other output line of
// the port layer released; after it nothing keys the transmitter again.
// Async-signal-safe.
void ReleaseTransmitter();
// Registers ReleaseTransmitter with the exit chain as a first handler: it
// runs before every other exit handler on every way out.
void RegisterTransmitterRelease();
