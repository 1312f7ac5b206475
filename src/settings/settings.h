// The Settings record and the settings file reader. Owns every field of the
// record, their defaults, the key table of tavo.cfg and the end-of-file
// steps. The keyer's timing, the send banks and the port lines belong to the
// keyer (keyer/engine.h); the sound card to the voice memory (voice/voice.h);
// the command-line options that override these values to the main program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/ports.h"

// Where the paddle's levers are read: the mouse buttons (no PADDLE line),
// the status lines of a parallel port (PADDLE LPTn), the CTS and DSR lines
// of a serial port (PADDLECOM COMn), or nowhere (PADDLE OFF).
enum class PaddleKind : uint8_t { Mouse = 0, Lpt = 1, Com = 2, None = 3 };

// Sets and message numbers are counted from 1 as the operator knows them:
// index [set][n] with set 1 = A, 2 = B and n 1..9; index 0 is never used.
inline constexpr int kMessageSets = 2;
inline constexpr int kMessagesPerSet = 9;
inline constexpr int kBands = 12;

struct SettingsRecord {
  ShortStr<32> MyCall;       // own call sign ($M), upper case
  ShortStr<255> Province;    // own province or zone ($Q, $V)
  uint8_t Wpm;               // keying speed 1..60
  uint8_t FixedWpm;          // the speed '.' switches to, 1..60
  uint8_t Weight;            // mark weight in percent, 1..99
  bool Sidetone;             // marks sound the sidetone
  uint8_t CqMax;             // transmissions of one CQ loop, 1..255
  double LoopSeconds;        // CQ loop interval
  double VoiceLoopSeconds;   // voice CQ loop interval
  bool PttEnabled;           // PTT is switched around transmissions
  uint16_t PttDelayMs;       // PTT on to first mark
  uint16_t PttHoldMs;        // PTT hold after a paddle character
  uint16_t CwPort;           // base address of the key line's port
  PortKind CwPortKind;       // LPT or COM
  uint8_t CwPortNumber;      // n of LPTn / COMn, for the Linux device table
  uint16_t PaddlePort;       // base address of the paddle's LPT or COM port, 0 = none
  uint8_t PaddlePortNumber;  // n of that LPTn / COMn, 0 = none
  PaddleKind Paddle;         // where the levers are read: mouse, LPT, COM, none
  uint8_t DitCode;           // element code the dot lever queues (1 or 3)
  uint8_t DahCode;           // element code the dash lever queues (3 or 1)
  char ZeroChar;             // sent for a 0 in numbers
  char OneChar;              // sent for a 1
  char NineChar;             // sent for a 9
  ShortStr<100> Messages[kMessageSets + 1][kMessagesPerSet + 1];   // F1_A..F9_B
  ShortStr<70> Cq2Text;                                            // text of send bank 1 (CQ2)
  ShortStr<70> Cq3Text;                                            // text of send bank 2 (CQ3)
  ShortStr<7> VoiceLabels[kMessageSets + 1][kMessagesPerSet + 1];  // VFd_s labels
  ShortStr<32> VoiceFiles[kMessageSets + 1][kMessagesPerSet + 1];  // VFd_s files
  bool SoundOn;               // SOUND ON: the voice memory is to be set up
  ShortStr<255> AudioDevice;  // AUDIODEV: the ALSA device of sidetone and beeps, or empty
  ShortStr<255> VoiceDevice;  // VOICEDEV: the ALSA device of the voice memory, or empty
  uint8_t BaudIndex;          // packet terminal speed, 0..9 (4 = 1200 bit/s)
  uint8_t TncPort;            // packet terminal port COM1..COM2
  ShortStr<255> Cluster;      // host:port of a DX cluster node: the terminal's line instead
  uint8_t BackupEvery;        // automatic backup after this many contacts
  ShortStr<255> BackupDir;    // backup directory ending in '/' (or '\'), or empty
  bool BandEnabled[kBands];   // bands that can be selected, by band index
  ShortStr<25> SubFileName;   // sub-screen text file
  ShortStr<25> SpcFileName;   // check-partial list file
  uint32_t RigModel;          // hamlib rig model (RIGMODEL), 0 none, 0xFFFFFFFF no number
  ShortStr<255> RigDevice;    // the rig's device (RIGDEV), as written
  uint32_t RigBaud;           // the rig's serial speed (RIGBAUD), 0 its default
  ShortStr<255> RigHost;      // host:port of a running rigctld (RIGCTLD)
  ShortStr<8> Station;        // STATION: this position's name in a shared station log
  ShortStr<255> ShareUrls;    // SHARE: the NATS server URL or URLs (comma list), empty: no sharing
  ShortStr<32> ShareName;     // SHARENAME: the station log's name all positions share
  ShortStr<255>
      ShareCreds;  // SHARECREDS: path of the credentials file (only the path is ever shown)
  bool RigTune;    // band and mode changes in tavo set the radio (RIGTUNE ON)
};
extern SettingsRecord Settings;

// The settings file that ReadSettings reads: "tavo.cfg" unless start-up
// names another one.
extern ShortString SettingsFileName;
// A line shown after the message that the settings file is missing (where a
// sample is); start-up sets it, empty for none.
extern std::string SettingsFileHint;

// Every field to the value in force before the file is read (for the keyer's
// values, those it starts with).
void ResetSettings();

// Reads SettingsFileName into Settings: defaults, the BAK environment
// variable, every line, the end-of-file steps. Only the record is written:
// start-up hands what was read to the subsystems (the keyer, the voice
// memory, the audio device) afterwards. A file that cannot be opened prints
// "<name> がみつかりません" and ends the program through the exit chain with
// exit code 1; a read error ends it with the run-time error report.
void ReadSettings();

// The line and end-of-file part of ReadSettings over a text already in
// memory (the defaults and BAK are not touched). Used by ReadSettings and by
// the fuzz target.
void ReadSettingsText(std::string_view text);

// The value that a settings file text gives one text field of the record
// ("MyCall" from MYCALL, "Province" from PROV or ZONE), read line by line as
// ReadSettings reads them (comments, the key split, upper case where the key
// has it), with no rule run and Settings untouched: for the programs that
// run beside the logger. The last line that sets the field wins; false when
// no line sets it.
bool SettingsTextValue(std::string_view text, std::string_view field, std::string& value);

// One line of the file (without its line end), as ReadSettings treats it.
void ApplySettingsLine(std::string_view line);

// The end-of-file steps: "$M" in message 1 of set A, the CQ2/CQ3 defaults.
void FinishSettings();
