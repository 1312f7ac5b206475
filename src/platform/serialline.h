// The serial lines of the packet terminal on Linux: a tty device (a real
// port or a USB-serial adapter) in raw mode, or a TCP connection to a
// cluster node. Each started line has a thread of its own that does what
// the UART interrupt did: it moves bytes between the descriptor and the
// driver's rings through the handler the driver gives, reading only while
// the receive side has room, so the kernel (and TCP) hold the rest. Owns the
// descriptors, the threads and the connecting; the rings, the telnet bytes
// and every rule about them are the driver's (serial/driver.h).
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kSerialLines = 2;  // lines 1 and 2 (COM1, COM2)

enum class LineEvent : uint8_t {
  Connecting,  // a network line started to connect
  Up,          // the line carries data (a network line is connected)
  Failed,      // a network line could not connect
  Lost,        // the device went away or the connection ended
};

// The driver's side, called on the line's thread. Each call holds the
// InterruptGuard (platform/tick.h) and is made only while the line is still
// the one started, so a line stopped meanwhile never reaches the rings.
struct LineHandler {
  int (*room)(int line);                                   // bytes received() may take now
  void (*received)(int line, const uint8_t* b, int n);     // n <= room
  int (*take)(int line, uint8_t* b, int cap);              // bytes to send now, at most cap
  void (*event)(int line, LineEvent e, const char* text);  // text says what happened
};

// Opens a tty device for line 1..2 in raw mode: no echo, no line editing,
// no flow control, CLOCAL (no carrier needed), reads that never block.
// DTR and RTS are left as the device has them. False with the reason in why
// when the device is missing, refuses to open or is not a tty; the line is
// then not open.
bool LineOpenDevice(int line, const char* path, std::string& why);
// Makes line a network line to host:service; it connects when started. An
// empty host makes it a device line again.
void LineUseNetwork(int line, const std::string& host, const std::string& service);
// Line format of an open tty: bit/s, data bits 5..8, parity code (0 none,
// 1 odd, 3 even, 5 mark, 7 space; 2, 4, 6 none), stop bits 1 or 2. False
// when the device refuses it (nothing to do for a network line: true).
bool LineSetFormat(int line, long bitsPerSecond, int dataBits, int parity, int stopBits);
// The termios size, parity and stop bits (c_cflag) of a line format.
unsigned LineFormatFlags(int dataBits, int parity, int stopBits);
// What the tty holds now (tests): bit/s, data bits, parity code, stop bits.
bool LineGetFormat(int line, long& bitsPerSecond, int& dataBits, int& parity, int& stopBits);
// True when the line has an open device or is a network line.
bool LineReady(int line);
bool LineIsNetwork(int line);
// Starts the line's thread with the driver's handler (connecting first for
// a network line). False when the line is not ready or already runs.
bool LineStart(int line, const LineHandler* h);
bool LineRunning(int line);
// Something was queued to send, or receive room was made: the thread looks
// again. Cheap; safe from any thread.
void LineKick(int line);
// Writes bytes directly, past the thread's queue, waiting at most
// timeoutMs for the line to take each part. Returns the count written.
int LineWriteDirect(int line, const uint8_t* b, int n, int timeoutMs);
// Stops the thread and closes the descriptor (a socket is shut down
// first). The line is neither ready nor running afterwards. Main thread.
void LineClose(int line);
// Every line closed from the exit chain: async-signal-safe, waits a few
// milliseconds at most for a thread, joins nothing.
void CloseAllLinesAtExit();
// A short wait for a line thread to make progress: the screen is brought up
// to date, then the caller sleeps ms milliseconds.
void LineNap(int ms);
