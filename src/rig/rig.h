// Rig control: a thread that polls the radio's frequency and mode (through
// hamlib, directly or over a shared rigctld) and hands each reading to the
// main loop in one lock-free slot; the entry line's follow step that turns
// a new reading into a band or mode change; and the rig field on the top
// row. Owns the rig thread, the slot and RigFollow. What a band or mode
// change redraws is the entry line's business (log/entrykeys.cpp); the
// settings keys are settings/'s.
#pragma once

#include <cstdint>
#include <string>

#include "rig/bands.h"

// Why there is no reading (or Online when there is one).
enum class RigStatus : uint8_t {
  Off,           // no rig in the settings
  Connecting,    // the first answer has not come yet
  Online,        // the reading is the radio's
  NoAnswer,      // the radio or rigctld did not answer in time
  CannotOpen,    // device missing, refused or an I/O error
  BadReply,      // an answer that makes no sense
  UnknownModel,  // hamlib does not know the model number
  NotSerial,     // the device is not a serial port
  BadSetting,    // a rig setting that cannot work (speed, path, host:port)
  NoHamlib,      // built without hamlib
};

struct RigReading {
  RigStatus status;
  RigMode mode;
  uint64_t hz;
};

// What the rig thread opens, from the settings.
struct RigConfig {
  uint32_t model;      // hamlib model number (2: rigctld over the network)
  std::string device;  // device path, or host:port for the network model
  uint32_t baud;       // serial speed, 0 for the rig's own default
};
inline constexpr uint32_t kRigctldModel = 2;
inline constexpr uint32_t kRigNotANumber = 0xFFFFFFFF;  // a setting that was no number

// The back end the thread talks through. Every call runs on the rig thread.
struct RigBackend {
  RigStatus (*open)(const RigConfig& config);  // Online, or why not
  RigStatus (*read)(RigReading& reading);      // Online with hz and mode, or why not
  void (*close)();                             // after a successful open
  // Sets the radio: the frequency when hz is not 0, the mode when it is
  // not Unknown. nullptr: a back end that cannot.
  RigStatus (*tune)(uint64_t hz, RigMode mode) = nullptr;
};
// hamlib (or the "no hamlib" back end when built without it).
extern const RigBackend HamlibRig;
// Tests: the back end StartRig uses (nullptr: hamlib).
void UseRig(const RigBackend* backend);

// Poll period and the pause before opening again after a failed open.
inline constexpr int kRigPollMs = 200;
inline constexpr int kRigRetryMs = 1000;

// The configuration the settings ask for; false when they name no rig.
// status is BadSetting when a setting cannot work.
bool RigConfigFromSettings(RigConfig& config, RigStatus& status);
// Start-up: starts the rig thread when the settings name a rig (a setting
// that cannot work is told on the rig field) and registers the exit
// handler. Nothing without a rig.
void StartRig();
// Every normal way out: the thread closes the connection and ends (waited
// for at most about two seconds: a stalled radio cannot hold up the exit).
void StopRig();
bool RigThreadRunning();

// The slot as it stands.
RigReading RigNow();
// The rig thread's side of the slot (tests publish through it too).
void PublishRigReading(const RigReading& r);

// A change the entry line is to make: band index and log mode, -1 none.
struct RigChange {
  int band;
  int mode;
};
// The entry line's follow step, run at every idle step of its key waits:
// the rig field redrawn when the reading changed; and true with the change
// due when the radio has moved into another enabled band (or mode) since
// the last change applied and `mayChange` (between contacts, call field
// empty). A change that may not be made now is kept until it may.
bool RigFollow(bool mayChange, RigChange& change);

// Tuning the radio from tavo (RIGTUNE ON in the settings; off by default).
// The entry line's tuning step, run with its follow step: when the band or
// mode of the entry changed in tavo (a band key, the mode list) to one the
// radio is not on, the radio is set to it: on a new band to the last
// frequency it was read on in that band, else the band's start for the
// mode. Held while `transmitting` (the keyer or the voice memory sends)
// and made once it ends; a change that came from following the radio sets
// nothing. The rig thread makes the setting; the reading that follows it
// is followed as any other.
void RigTuneStep(int band, int mode, bool transmitting);
// Where a band starts for a log mode (0 SSB, 1 CW, 2 FM, 3 AM): the CW or
// phone end of the band, the FM calling range on the bands that have one.
uint64_t BandStartFor(int band, int mode);
// The radio's mode for a log mode on a frequency (SSB: LSB below 10 MHz).
RigMode RigModeFor(int mode, uint64_t hz);

// The rig field: columns 48..69 of row 1, between the version line and the
// -CL clock. Its text for a reading ("14250.00 kHz USB", "no rig (..)").
inline constexpr int kRigFieldCol = 48;
inline constexpr int kRigFieldWidth = 22;
std::string RigFieldText(const RigReading& r);
// Draws the field now (blank without a rig).
void ShowRigField();

// Stops the thread and clears the slot and the follow state (tests).
void ResetRig();
