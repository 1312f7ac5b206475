// The keyer's timing engine: the three send banks, the engine state shared
// between the tick handler and the main program, the keyer's working copies
// of its settings, and the operations that load texts and set the speed.
// TickHandler plays the element codes of the current bank, one tick at a
// time, through the outputs of keyer/output.h. The code table and the
// "tavo.cod" reader are in keyer/codetable.h; the messages and the CQ loop
// (keyer/messages.h), the paddle (keyer/paddle.h) and keyboard sending
// (keyer/kbmode.h) send through these operations.
//
// Sharing: every field the handler reads or writes is an atomic (relaxed).
// Where the main program changes several fields that belong together it
// holds the InterruptGuard (platform/tick.h), which the tick thread takes
// around each tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "keyer/codetable.h"
#include "platform/ports.h"

inline constexpr int kBanks = 3;
inline constexpr int kSlotsPerBank = 160;
inline constexpr int kBankSize = kSlotsPerBank * kCodesPerRow;  // 2560 positions
inline constexpr int kMaxTextSlots = kSlotsPerBank - 1;         // one slot for EndCode
// Nominal tick length for every conversion from time to ticks.
inline constexpr int kTickMicros = 859;

// The three banks, positions 1..2560 stored at [0..2559]: bank 0 the text
// being sent (and the keyboard ring and paddle queue), banks 1 and 2 the
// CQ2 and CQ3 loop texts.
extern std::atomic<uint8_t> SendBuffer[kBanks][kBankSize];
uint8_t BankCode(int bank, int pos);  // 1-based pos; 0xFF outside the bank
void SetBankCode(int bank, int pos, uint8_t code);

struct KeyerEngineState {
  std::atomic<bool> Sending;            // the handler reads codes
  std::atomic<uint8_t> CurrentBank;     // bank the handler reads, 0..2
  std::atomic<uint16_t> ReadPos;        // next code to read, 1..2560
  std::atomic<uint16_t> WritePos;       // where the paddle queues next (bank 0)
  std::atomic<int32_t> Countdown;       // ticks to wait before the next read
  std::atomic<uint16_t> DividerCount;   // ticks modulo 64 (the old 18.2 Hz share)
  std::atomic<bool> ElementDone;        // last paddle element and its gap done
  std::atomic<uint16_t> PaddleWait;     // ticks still to wait for a paddle element
  std::atomic<int32_t> PttHoldCount;    // ticks PTT stays on after a paddle character
  std::atomic<uint8_t> CqCount;         // loop transmissions completed
  std::atomic<uint16_t> CallSlot;       // first slot of the live call field, 0 = none
  std::atomic<uint16_t> DitTicks;       // countdown of a dit mark
  std::atomic<uint16_t> DahTicks;       // of a dah mark
  std::atomic<uint16_t> GapTicks;       // of an element gap
  std::atomic<uint16_t> CharGapTicks;   // of a character gap
  std::atomic<int32_t> PttDelayTicks;   // countdown of the PTT delay
  std::atomic<int32_t> PttHoldTicks;    // ticks of PTT hold
  std::atomic<int32_t> LoopTicks;       // countdown of the CQ loop interval
  std::atomic<int32_t> VoiceLoopTicks;  // countdown of the aux loop interval
  std::atomic<uint16_t> SavedWpm;       // speed saved while FixedWpm is in force, 0 = none
  std::atomic<uint32_t> randomState;    // generator of the CQ loop's random bank
  std::atomic<bool> voicePlaying;       // voice PTT on: playing, or in its hold (PTT follows edges)
  std::atomic<int32_t> voiceHold;       // ticks the voice PTT still holds after a message
  std::atomic<bool> TextPtt;            // the text being sent switched PTT on and not yet off
  std::atomic<uint32_t> Restarts;       // counts RestartCountdown (the tick thread's epoch)
  // The paddle's capture (the handler fills it at the end of a character):
  // positions 1..17 at [0..16], position 1 = 0xFF means empty.
  std::atomic<uint8_t> CaptureBuffer[17];
  std::atomic<bool> CaptureOn;      // paddle capture switched on
  std::atomic<uint16_t> CharStart;  // bank 0 position of the paddle character's first code
  std::atomic<bool> PaddleWrapped;  // the paddle queue runs round the end of bank 0
  bool AbortOnTyping;               // typing a call character aborts (main thread only)
};
extern KeyerEngineState Keyer;

// The keyer's values in force: what the settings file gave
// (ApplyKeyerSettings at start-up), as the CW menu, the speed keys, -L and
// Ctrl+R have changed them since. The keyer alone writes them; the Settings
// record keeps what the file said.
struct KeyerSettingsState {
  std::atomic<uint8_t> Wpm;          // 1..60
  std::atomic<uint8_t> FixedWpm;     // 1..60, the speed of ToggleFixedSpeed
  std::atomic<uint8_t> Weight;       // percent, marks vs gaps
  std::atomic<uint8_t> CqMax;        // loop transmissions, 1..255
  std::atomic<bool> PttEnabled;      // texts and the paddle switch PTT
  std::atomic<bool> VoiceEnabled;    // voice memory set up (PTT follows it)
  std::atomic<uint16_t> PttDelayMs;  // as set by SetPttDelay
  std::atomic<uint16_t> PttHoldMs;   // as set by SetPttHold
  double LoopSeconds;                // CQ loop interval (main thread only)
  double VoiceLoopSeconds;           // aux loop interval (main thread only)
  // Main thread only:
  char OneChar, NineChar, ZeroChar;  // sent for 1, 9 and 0 in numbers
  uint8_t DitCode, DahCode;          // element codes the dot and dash levers queue
};
extern KeyerSettingsState KeyerSettings;

// Everything the settings file gives the keyer, for ApplyKeyerSettings.
struct KeyerSettingsValues {
  uint8_t wpm = 35;
  uint8_t fixedWpm = 20;
  uint8_t weight = 50;
  bool sidetone = true;
  uint8_t cqMax = 15;
  double loopSeconds = 2.0;
  double voiceLoopSeconds = 8.0;
  bool pttEnabled = false;
  uint16_t pttDelayMs = 200;
  uint16_t pttHoldMs = 200;
  PortKind cwPortKind = PortKind::Lpt;
  uint16_t cwPort = 0x378;
  bool voiceEnabled = false;
  char oneChar = 'A', nineChar = 'N', zeroChar = 'O';
  uint8_t ditCode = 1, dahCode = 3;
};
// Takes over all of them: Weight before SetSpeed(wpm), SetPttDelay,
// SetPttHold, SetCwPort. Banks are not touched.
void ApplyKeyerSettings(const KeyerSettingsValues& v);

// Program load: CodeTable (built-in rows, then "tavo.cod" from the current
// directory), Countdown 100, CW port LPT1 at 0x378, AbortOnTyping off.
void InitCodeTable();
// Start-up: the recording port back end when TAVO_PORT_TRACE names a file
// (platform/ports.h), random generator seeded from the clock, sidetone off,
// the start values of the engine, SetSpeed(30), the tick thread and the exit
// handler, the audio output for the sidetone and beeps.
void StartKeyer();
// Exit: tick thread stopped, key and PTT released, tone off, audio closed,
// ports closed, voice memory shut down when VoiceEnabled.
void StopKeyer();

// 1..60: sets Wpm and the four tick counts with the current Weight; any
// other value is ignored.
void SetSpeed(uint8_t wpm);
void SetWeight(uint8_t weight);  // takes effect at the next SetSpeed
void SpeedUp();
void SpeedDown();
void SetFixedSpeed(uint8_t wpm);  // FixedWpm, 1..60, else ignored
void ToggleFixedSpeed();
// ms 0 is taken as 1; PttDelayTicks / PttHoldTicks become ms * 1000 / 859,
// rounded down (kTickMicros, 859 µs a tick).
void SetPttDelay(uint16_t ms);
void SetPttHold(uint16_t ms);
void SetPttEnabled(bool on);
void SetCqMax(uint8_t n);  // 1..255, 0 ignored
void SetLoopSeconds(double s);
void SetVoiceLoopSeconds(double s);
void SetVoiceEnabled(bool on);
// The letters sent for 1, 9 and 0 in numbers (the CW menu's item 4).
void SetAbbreviation(char one, char nine, char zero);
// Seconds to ticks, trunc(s * 1000000 / 859), kept within 0..INT32_MAX.
int32_t SecondsToTicks(double seconds);

// Converts text into the bank: a leading ">nn" sets the speed (not a number:
// ignored) and is removed; each character's CodeTable row fills one slot;
// EndCode at the slot after the last. Text beyond 159 characters is cut.
// ReadPos, CurrentBank and Sending are not changed. Returns the characters
// loaded.
int LoadBank(int bank, std::string_view text);
// LoadBank(0, text), then CallSlot, CurrentBank 0, ReadPos 1, Countdown 1 and
// Sending on: the first code is read on the second tick.
void SendText(std::string_view text, uint16_t callSlot);
// ReadPos 1, WritePos 1, ElementDone on, Countdown 1.
void ResetQueue();

// How many of the coming ticks only count down (a mark, a gap, a loop
// interval, a PTT hold or the paddle's wait): the tick thread sleeps
// through them; kTickQuietForever when nothing is sent (or the text holds
// at "#" or the keyboard ring's end) and no voice message plays. Every
// path that starts sending or writes over the code being waited at wakes
// it (WakeTickThread, platform/tick.h); *epoch is Restarts.
int32_t TickIdle(uint32_t* epoch);
// The main program starts a count afresh (a new text, the queue reset, a
// break-in): Countdown := ticks and Restarts moves on.
void RestartCountdown(int32_t ticks);

// One tick of the engine (the tick thread calls it 1165.2 times a second;
// tests call it directly).
void TickHandler();
// Whether the coming tick may change the key, PTT or aux line (the tick
// thread's question before each tick, see platform/tick.h).
bool TickMayKey();

// Draws a bank 0..2 for the CQ loop (uniform); seeding for tests.
int RandomBank();
void SeedKeyerRandom(uint32_t seed);

// Every engine, settings and output value back to program load (tests).
void ResetKeyerEngine();
// Tests and scenario runs: the keyer's test back ends at once
// (UseTicks(&ManualTicks), UsePorts(&TestPorts), UseAudio(&NullAudio)).
void UseKeyerTestBackends();
