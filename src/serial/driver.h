// The serial driver of the packet terminal: COM1 and COM2 with their
// transmit and receive rings, the line format and speed, the port check and
// its error codes. The UART interrupt's work is done by a thread per open
// line (platform/serialline.h) over the same rings: it fills RxBuffer while
// it has room and sends from TxBuffer. A port's line is the tty device that
// the port table names for COMn (COMnDEV), or a TCP connection to a cluster
// node, spoken to with the telnet filter (serial/telnet.h).
//
// Rings are single-producer, single-consumer: the line thread writes RxHead
// and TxTail, the main program RxTail and TxHead; every index update happens
// holding the InterruptGuard. The client takes received bytes itself (see
// TakeReceived).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/telnet.h"

inline constexpr int kComPortsServed = 2;
inline constexpr int kTxRingSize = 512;  // holds at most 511
inline constexpr int kRxRingSize = 256;  // holds at most 255
inline constexpr int kLineNotices = 4;
inline constexpr int kLineNoticeMax = 120;

// Bit/s of the speed indices 0..9 and the divisor the UART took for each.
extern const long BaudRate[10];
extern const uint16_t BaudDivisor[10];

enum class LinePhase : uint8_t {
  Closed,      // not installed, or no device
  Connecting,  // a network line on its way
  Up,          // bytes flow
  Down,        // the device went away, or the connection failed or ended
};

struct ComPortState;
// What serves a port's line between its rings and the wire. The real one is
// the platform's serial line (platform/serialline.h: a device, or a network
// connection, each with a thread of its own); the test line has neither,
// the test hands it bytes and takes what went out.
struct SerialLineBackend {
  bool (*ready)(uint8_t port);  // a device is open (LineReady)
  // The line format, the connection (host:service of a network line).
  void (*setFormat)(uint8_t port, long bitsPerSecond, int dataBits, int parity, int stopBits);
  void (*useNetwork)(uint8_t port, const std::string& host, const std::string& service);
  // InstallInt's start: true when the line is up at once.
  bool (*start)(uint8_t port, const ComPortState& p);
  // WriteCOM's bytes past the ring, as they go on the wire: the count sent.
  int (*writeDirect)(uint8_t port, const ComPortState& p, const uint8_t* b, int n);
  // The ring has bytes to send, or room again: false when no thread drains
  // it (the test takes it with TestLineSent).
  bool (*kick)(uint8_t port);
};

struct ComPortState {
  uint8_t TxBuffer[kTxRingSize];
  std::atomic<uint16_t> TxHead;  // next free byte (main program)
  std::atomic<uint16_t> TxTail;  // next byte to send (line thread)
  uint8_t RxBuffer[kRxRingSize];
  std::atomic<uint16_t> RxHead;  // next byte the line thread puts
  std::atomic<uint16_t> RxTail;  // next byte for the client
  bool PortInstalled;            // between InstallInt and RemoveInt
  bool LineControl;              // Set_DTR_RTS may act (never set)
  // Line format given to SetupCOMPort.
  uint8_t speedIndex, dataBits, parity, stopBits;
  bool formatSet;
  // The Linux line behind the port.
  bool network;                                // a cluster connection, not a device
  std::string host, service;                   // of the connection
  std::atomic<LinePhase> phase;                // what the line does now
  bool openFailed;                             // the device could not be opened
  TelnetState telnet;                          // network lines: receive state
  char notices[kLineNotices][kLineNoticeMax];  // what the line told, oldest first
  uint64_t noticeAt[kLineNotices];             // rxPut when it was told
  int noticeCount;
  uint64_t rxPut, rxTaken;        // bytes ever put into / taken from RxBuffer
  const SerialLineBackend* line;  // what serves the line; nullptr: the platform's
};

struct SerialDriverState {
  ComPortState Port[kComPortsServed + 1];  // index 1..2
  uint8_t HookedIrqs;                      // bit n: the line of the port on IRQ n is served
  uint8_t ComErrorCode;                    // last error (0 none, 1..4, see CheckPort)
  uint8_t ComErrorPort;                    // the port given with it
};
extern SerialDriverState Serial;

// Program start: registers SerialExit with the exit chain, rings empty,
// nothing installed, no error.
void InitSerial();
// The state InitSerial leaves, every line closed, without the exit chain
// (tests).
void ResetSerial();
// The first step of every operation. expected: -1 no installed check, 0 must
// not be installed, 1 must be. Sets ComErrorCode 0, or 1 (port not 1 or 2),
// 2 (installed), 3 (not installed), with ComErrorPort.
bool CheckPort(uint8_t port, int expected);

// Line format and speed (data bits 5..8, parity code 0..7, stop bits 1..2).
// Opens the port's device when it is not open; a device that is missing or
// refuses leaves the port unconnected (told once, see LineNotice).
void SetupCOMPort(uint8_t port, uint8_t speedIndex, uint8_t dataBits, uint8_t parity,
                  uint8_t stopBits);
// Starts serving the port's line (its thread; a network line connects).
void InstallInt(uint8_t port);
// Stops serving it and lets the device or connection go. The rings stay.
void RemoveInt(uint8_t port);
// Sends s directly, past the ring. True when every byte went out; error 4
// when the line did not take a byte in time (or there is no line).
bool WriteCOM(uint8_t port, std::string_view s);
// Queues s for the line thread, waiting for room while the ring is full (at
// most a couple of seconds: then error 4 and the rest is not queued). A
// line that carries nothing (unconnected, lost) takes nothing: error 4.
void IWriteCOM(uint8_t port, std::string_view s);
// Queues s whole, or nothing when the ring has no room for all of it now:
// never waits. False, with error 4, when s was not queued (a full ring, a
// line that carries nothing); the two bytes of an extended key stay
// together.
bool QueueCOM(uint8_t port, std::string_view s);
// DTR and RTS: acts only with LineControl, which nothing sets.
void Set_DTR_RTS(uint8_t port, bool off);
// Exit handler: RemoveInt-like release of every installed port, safe in a
// signal handler.
void SerialExit();

// Makes the port's line a TCP connection to host:service (before
// SetupCOMPort/InstallInt); an empty host goes back to the device.
void UseNetworkLine(uint8_t port, const std::string& host, const std::string& service);
// The client's receive take: moves up to cap waiting bytes out of RxBuffer,
// holding the guard; returns the count. It stops where the line told
// something (TakeLineNotice), so that the notice comes in its place.
int TakeReceived(uint8_t port, uint8_t* out, int cap);
// Bytes waiting in the rings.
int RxCount(uint8_t port);
int TxCount(uint8_t port);
// The oldest thing the line told (connected, closed, device lost), taken out;
// false when nothing waits, or the bytes received before it are not all
// taken yet.
bool TakeLineNotice(uint8_t port, char* text, int cap);
LinePhase LinePhaseOf(uint8_t port);
// Copies text into dst of cap bytes, cut to fit, always ended with a NUL.
void CopyCut(char* dst, int cap, const char* text);
// The device path of COMn from the port table.
const char* ComDevicePath(uint8_t port);

// Puts b in place as the port's line (before SetupCOMPort/InstallInt);
// nullptr: the platform's serial line.
void UseSerialLine(uint8_t port, const SerialLineBackend* b);
// Test back end: the port's line is served by the test instead of a thread.
extern const SerialLineBackend TestLine;
// The test line stands for a network connection (telnet on the wire) or a
// device.
void TestLineNetwork(uint8_t port, bool network);
// Bytes arriving on the test line (as much as the ring takes; returns that).
int TestLineReceive(uint8_t port, const uint8_t* b, int n);
// What the test line sent since the last call.
std::string TestLineSent(uint8_t port);
// A line event on the test line.
void TestLineEvent(uint8_t port, bool up, const char* text);
