// The parallel and serial port registers of the keyer (key, PTT, aux lines
// and the paddle contacts) and the table that says which Linux device stands
// behind each of LPT1-3 and COM1-4. Owns the port table, the emulated
// register file and the device back ends (ppdev for LPT, modem-line ioctls
// for COM). What each register bit means to the transmitter is the keyer's
// business (keyer/output.h); the UART of the packet terminal is not here.
//
// Registers are addressed as on the PC: base address + register offset.
// LPT: +0 data (written through PPWDATA), +1 status (read through
// PPRSTATUS), +2 control (PPWCONTROL). COM: +4 modem control (DTR = bit 0
// and RTS = bit 1 reach the pins through TIOCMBIS/TIOCMBIC; the other bits
// have no pin and live only in the emulated register), +6 modem status
// (read through TIOCMGET). Every write lands in the emulated register first,
// so a read gives back what was written, whether or not a device is there.
//
// Settings keys (tavo.cfg, value as written): LPT1DEV, LPT2DEV, LPT3DEV,
// COM1DEV, COM2DEV, COM3DEV, COM4DEV, each a device path, e.g.
// "COM1DEV /dev/ttyUSB0" (docs/HARDWARE.md).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

enum class PortKind : uint8_t { Lpt = 0, Com = 1 };

inline constexpr int kLptPorts = 3;
inline constexpr int kComPorts = 4;
inline constexpr int kPortCount = kLptPorts + kComPorts;
inline constexpr int kPortDeviceMax = 96;  // bytes of a device path, with the NUL

// One port of the table. Index 0..2 are LPT1..LPT3, 3..6 are COM1..COM4.
struct PortEntry {
  PortKind kind;
  uint8_t number;               // 1-based: LPTn / COMn
  uint16_t base;                // conventional PC base address
  char device[kPortDeviceMax];  // Linux device path
  std::atomic<int> fd;          // open device, -1 when none
  std::atomic<bool> written;    // used for output: released on every way out
  std::atomic<uint8_t> reg[8];  // emulated registers, offsets 0..7
};
extern PortEntry PortTable[kPortCount];

// Back to the conventional table (3F8h, 2F8h, 3E8h, 2E8h; 378h, 278h, 3BCh;
// /dev/ttyS0-3, /dev/parport0-2), all devices closed, registers 0 (the LPT
// status register reads FFh, as an empty bus does; a COM port's status
// registers read 0, no line asserted), write log cleared.
void ResetPorts();

// The base address of LPTn (1..3) or COMn (1..4), as the BIOS data words
// gave it; 0 for a number out of range.
uint16_t BiosPortAddress(PortKind kind, int n);
// The port whose base address is base, nullptr when none.
PortEntry* FindPortByBase(uint16_t base);
// The port that register address belongs to (base .. base+7), nullptr when none.
PortEntry* FindPortByAddress(uint16_t address);
// "LPT1", "COM3" ...
const char* PortName(const PortEntry& p);

// Overrides the device of LPTn / COMn. False (nothing changed) for a number
// out of range, an empty path, a path not starting with '/', a path too long
// or holding control bytes. Takes effect at the next open.
bool SetPortDevice(PortKind kind, int n, std::string_view path);
// For the settings reader: when key (any case) is one of LPT1DEV..LPT3DEV,
// COM1DEV..COM4DEV, applies value as the device and returns true (also when
// the value was refused); false for any other key.
bool ApplyPortDeviceSetting(std::string_view key, std::string_view value);

// Opens the device of the port at base, when not yet tried. A COM device has
// DTR and RTS dropped at once (Linux raises both on open); an LPT device is
// claimed. For output (the key port), the emulated output registers are then
// written to the device, so the lines show what the program last wrote (0 at
// start: nothing keyed); an input-only port (the paddle) is never written.
// A device that is absent, cannot be opened or is not a port of that kind
// leaves the port unconnected; the reason goes to standard error once
// ("tavo: CW port LPT1 (/dev/parport0): ..."), what naming its use. Returns
// whether the port is connected.
bool OpenPortAt(uint16_t base, const char* what, bool forOutput);
// Every notice given so far, one line each ("" when none). While the
// terminal is open (TerminalOpen) the notice is not written to standard
// error, which would land among the screen's cells: the caller shows these.
const char* PortNotices();
// True when the device behind base is open (always true on the test back end).
bool PortConnected(uint16_t base);
// A serial port's TXD held positive (a break) or released: the supply of
// a paddle's common wired to TXD. Nothing on another kind of port or an
// unconnected one.
void PortSetBreak(uint16_t base, bool on);
// Closes every device (DTR/RTS dropped, parport released). Not while a tick
// thread may still write.
void ClosePorts();

// The paddle at rest: a thread of its own waits in the kernel for a change
// of the CTS or DSR line of the serial port at base (TIOCMIWAIT) and ends
// the current key wait at each change (IdleWake, platform/idle.h), so that
// the levers need no polling while nobody touches them. False (nothing
// started) when the port gives no such wait: not a COM port, not
// connected, or its back end has none; a device that turns out not to
// support it ends the watch (PortInputWatched false, and a key wait is
// ended so that the caller polls again). One port at a time; a new watch
// ends the old one.
bool WatchPortInput(uint16_t base);
// The watch of the port at base is running.
bool PortInputWatched(uint16_t base);
// Ends the watch without waiting for it: its thread is woken out of the
// kernel's wait (a signal only it takes) and leaves, doing nothing more.
// Main thread only, as is WatchPortInput.
void StopPortInputWatch();
// Watch threads not yet gone (the running one and any still leaving).
int PortWatchThreads();

// Register access. Writes always update the emulated register; on a
// connected port the device follows when its line state changes. An address
// that belongs to no port is ignored (reads give FFh).
uint8_t PortRead(uint16_t address);
void PortWrite(uint16_t address, uint8_t value);

// Releases every output line the program has written: LPT data and control
// registers to 0, COM DTR and RTS dropped; afterwards every register write
// only reaches the emulated register, so nothing can key the transmitter
// again (until ResetPorts). Async-signal-safe: atomic stores, ioctl and the
// trace's write(2) only; waits at most a few milliseconds for a write in
// progress on another thread.
void ReleaseAllPorts();
bool PortsReleased();

// What stands behind the registers of a port of the table. A register
// write lands in the emulated register in any case; the back end says what
// else happens.
struct PortsBackend {
  // OpenPortAt of p (the port's use in what): whether it is connected.
  bool (*open)(PortEntry& p, const char* what, bool forOutput);
  bool (*connected)(const PortEntry& p);  // PortConnected
  // The input register at offset off read from the device; false: the
  // emulated register is what reads.
  bool (*readInput)(const PortEntry& p, int off, uint8_t& value);
  void (*setBreak)(const PortEntry& p, bool on);  // a COM port's break
  // Every register write, with the exit chain's release (null: nothing).
  // Async-signal-safe.
  void (*wrote)(uint16_t address, uint8_t value);
  // Blocks until a COM port's input lines may have changed since the last
  // call with this cookie (0 at the first); false when the port gives no
  // such wait. Null: none.
  bool (*waitInput)(const PortEntry& p, uint32_t& cookie);
};
// Test back end: no device is ever opened, every port counts as connected,
// and every register write is recorded with the tick it happened in.
extern const PortsBackend TestPorts;
// Puts b in place; nullptr: the devices of the table.
void UsePorts(const PortsBackend* b);
// TestPorts is in place (the serial driver then opens no device either).
bool UsingTestPorts();

struct PortWriteRecord {
  uint32_t tick;     // TickCount (platform/tick.h) at the write
  int64_t nanos;     // CLOCK_MONOTONIC time of the write
  uint16_t address;  // register address
  uint8_t value;     // value written
};
inline constexpr int kPortLogSize = 16384;
// The write log of the test back end. Read it only while no other thread
// writes ports. Writes past kPortLogSize are counted but not kept.
extern PortWriteRecord PortWriteLog[kPortLogSize];
extern std::atomic<int> PortWriteCount;
// Test back end: what an input register (LPT status, COM modem status)
// reads; a watch of the port's input (WatchPortInput) sees the change.
void SetTestPortInput(uint16_t address, uint8_t value);

// Recording back end of the real program, a testing aid (docs/HARDWARE.md):
// with the environment variable TAVO_PORT_TRACE naming a file, ports behave
// as on the test back end (no device opened, every port connected) and every
// register write is appended to that file as one line, also the writes the
// exit chain makes inside a signal handler:
//   "<tick> <nanos> <address> <value> <kind>\n"
// tick and nanos in decimal (TickCount, CLOCK_MONOTONIC), address as 4 and
// value as 2 lower-case hex digits, kind 'W' for a write that reaches the
// line, 'R' for the exit chain's release, 'M' for a write after the release,
// which reaches the emulated register only.
inline constexpr const char* kPortTraceVariable = "TAVO_PORT_TRACE";
// Opens path for appending (created 0644 when missing) and switches to the
// recording back end (TestPorts, with the trace). False, with the reason in *why, when the file
// cannot be opened: the back end is still the test one, so that no device is keyed.
bool UsePortTrace(const char* path, const char** why);
// UsePortTrace(getenv(TAVO_PORT_TRACE)) when the variable is set and not
// empty; tells on standard error when the file cannot be opened. True when
// the recording back end is in use.
bool UsePortTraceFromEnvironment();
// The trace file back to closed (tests); the back end stays as it is.
void ClosePortTrace();
bool UsingPortTrace();
