// The paddle: its two levers read from a parallel port's status lines, a
// serial port's CTS and DSR lines or the mouse buttons; PollPaddle, which
// queues the elements into bank 0 with iambic alternation and dot and dash
// memory and breaks a message in; the decode of a completed character for
// the entry line (paddle capture). Owns the lever source and the idle
// handler that polls it (PaddleIdle, in the idle chain while the contest
// screen is up). Tests give the levers through the test ports' input
// registers (platform/ports.h), as a paddle on a port gives them. The timing of the queued
// elements, the end of a character and the capture itself are the tick handler's (keyer/tick.cpp).
//
// PollPaddle runs on the main thread only, from the idle chain that every
// key wait runs (never inside the tick handler); the key waits run the chain
// at least once per tick while a paddle is set up.
#pragma once

#include <cstdint>

#include "platform/ports.h"

enum class Levers : uint8_t { None = 0, Dit = 1, Dah = 2, Both = 3 };

enum class LeverSource : uint8_t {
  None,   // no paddle: the levers read none, nothing is polled
  Lpt,    // status register at base + 1, 0x30: bit 5 low dit, bit 4 low dah
  Com,    // modem status at base + 6: CTS (0x10) dit, DSR (0x20) dah
  Mouse,  // the terminal's mouse reports: right button dit, left button dah
};

// How often the key waits poll the paddle, in microseconds: while a lever
// is held or its character is being sent, well inside one tick (858 us);
// with the levers at rest still within one tick, so that a touch starts its
// element within one tick and one poll. A serial port's levers at rest are
// not polled where the kernel waits for their lines (WatchPortInput,
// platform/ports.h): a change ends the key wait at once.
inline constexpr int kPaddlePollMicros = 300;
inline constexpr int kPaddleRestPollMicros = 800;
// How often they run the idle chain while a text with a live call field is
// sent and no paddle needs polling (the entry line watches the Tab
// message's call field); other sending needs no polling.
inline constexpr int kSendingPollMicros = 1000;

// The levers now (none while no source is set up).
Levers ReadLevers();
// Chooses the lever source; base is the port's base address (LPT, COM).
void SetLeverSource(LeverSource source, uint16_t base = 0);
LeverSource CurrentLeverSource();

// One poll of the levers (see paddle.cpp).
void PollPaddle();
// Queues one element code (a mark, or ElementGap after a break-in) into
// bank 0 behind the paddle queue.
void QueueElement(uint8_t code);
// The dot and dash levers change places (Ctrl+R; REVERSE in tavo.cfg).
void ReversePaddle();

// The key code of the captured character: 0xAA00 + the character, 0x0E08
// for Backspace, 0x1117 for Ctrl+W. Reads the capture buffer as it stands.
uint16_t DecodeCapture();
// While capture is on and a character has been captured: its key code in
// code, the buffer emptied, true. The entry line's key wait asks this.
bool TakePaddleKey(uint16_t& code);

// Start-up: the source the settings name (Settings.Paddle), the port opened
// for input, mouse reports switched on for the mouse paddle. The operator is
// told once when the source cannot work.
void StartPaddleFromSettings();
// The contest screen is up: PaddleIdle joins the idle chain, so every key
// wait polls the levers from now on; a serial port's lines are watched.
void StartPaddlePoll();
// The exit command and Esc at the log name: out of the idle chain, mouse
// reports off, no source. (The terminal's restore switches the reports off
// on every other way out.)
void StopPaddle();
// Keyboard mode holds the poll while its ring is in bank 0.
void HoldPaddlePoll(bool held);
bool PaddlePollHeld();
// The idle chain's step: PollPaddle and the key waits' polling period.
void PaddleIdle();
// Back to program load: no source, the capture's wrap state cleared (tests).
void ResetPaddle();
