// The serial driver: port check, line format, the two rings per port and
// the handler through which the line thread fills and drains them.
#include "serial/driver.h"

#include <cstdio>
#include <cstring>

#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/notices.h"
#include "platform/ports.h"
#include "platform/serialline.h"
#include "platform/terminal.h"
#include "platform/tick.h"

// Moves bytes between the program and one line thread handler per serial port, which may stand for
// a device or a telnet network line. Received bytes pass through HandlerReceived into the receive
// ring and leave by TakeReceived; outgoing bytes are queued by IWriteCOM or QueueCOM and fetched
// by HandlerTake, while WriteCOM goes past the ring. The usual order is InitSerial, UseNetworkLine
// for a network line, SetupCOMPort, InstallInt, traffic, RemoveInt; sending before InstallInt is
// refused. Both sides share the port records under InterruptGuard, and failures are left in
// ComErrorCode and ComErrorPort.
SerialDriverState Serial;

const long BaudRate[10] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
// Each divisor is 115200 divided by the rate at the same index: 115200 / 9600 = 12 = 000Ch at
// index 7. The two tables must stay in step.
const uint16_t BaudDivisor[10] = {0x0417, 0x0300, 0x0180, 0x00C0, 0x0060,
                                  0x0030, 0x0018, 0x000C, 0x0006, 0x0003};

namespace {

// Indexed by port from 1; entry 0 only fills the place. COM1 gives the HookedIrqs bit 1 << 4 =
// 10h, COM2 1 << 3 = 08h.
constexpr int kComIrq[3] = {0, 4, 3};
std::string testSent[kComPortsServed + 1];  // test lines: what went out
constexpr int kWriteTimeoutMs = 100;        // a byte the line does not take by then fails
constexpr int kQueueWaitNaps = 2000;        // about 2 s of 1 ms naps for ring room

ComPortState& P(uint8_t port) {
  return Serial.Port[port];
}

// Adding the ring size keeps the difference from going negative once the head has wrapped: head 3
// and tail size - 2 give 5 bytes. Equal indexes mean empty, so one slot stays free and a ring
// holds at most size - 1 bytes.
int RxUsed(const ComPortState& p) {
  return (p.RxHead.load() - p.RxTail.load() + kRxRingSize) % kRxRingSize;
}
int TxUsed(const ComPortState& p) {
  return (p.TxHead.load() - p.TxTail.load() + kTxRingSize) % kTxRingSize;
}

// Does not check for room: the caller must, or a full ring would look empty. The byte is stored
// before the head is released, so a reader that sees the new head also sees the byte. rxPut counts
// on without wrapping at the ring size and gives notices their place in the stream.
void PutRx(ComPortState& p, uint8_t b) {
  uint16_t h = p.RxHead.load();
  p.RxBuffer[h] = b;
  p.RxHead.store(static_cast<uint16_t>((h + 1) % kRxRingSize), std::memory_order_release);
  ++p.rxPut;
}

// Needs at least one notice. Text and position move down together, so entry 0 is again the oldest.
void DropNotice(ComPortState& p) {
  for (int i = 1; i < p.noticeCount; ++i) {
    std::memcpy(p.notices[i - 1], p.notices[i], kLineNoticeMax);
    p.noticeAt[i - 1] = p.noticeAt[i];
  }
  --p.noticeCount;
}

void AddNotice(ComPortState& p, const char* text) {
  if (p.noticeCount == kLineNotices) {  // the oldest goes
    DropNotice(p);
  }
  // Marks the notice as following the bytes put so far. With rxPut at 120, TakeLineNotice holds it
  // back until 120 bytes have been taken, so the reader gets text and notices in the order they
  // happened.
  p.noticeAt[p.noticeCount] = p.rxPut;
  CopyCut(p.notices[p.noticeCount++], kLineNoticeMax, text);
}

// ---- the line thread's side (holding the guard) ------------------------

int HandlerRoom(int line) {
  const ComPortState& p = P(static_cast<uint8_t>(line));
  int room = kRxRingSize - 1 - RxUsed(p);
  // The answers to what is read must fit beside the ones not sent yet.
  if (p.network) {
    int answered = TelnetRoom(p.telnet);
    if (answered < room) room = answered;
  }
  return room;
}

void HandlerReceived(int line, const uint8_t* b, int n) {
  ComPortState& p = P(static_cast<uint8_t>(line));
  // Bytes beyond the ring's room are dropped, so callers offer no more than HandlerRoom allows. On
  // a network line a byte may belong to the telnet protocol and put nothing into the ring.
  for (int i = 0; i < n && RxUsed(p) < kRxRingSize - 1; ++i) {
    uint8_t d;
    if (!p.network)
      PutRx(p, b[i]);
    else if (TelnetReceive(p.telnet, b[i], &d))
      PutRx(p, d);
  }
}

int HandlerTake(int line, uint8_t* out, int cap) {
  ComPortState& p = P(static_cast<uint8_t>(line));
  int n = 0;
  if (p.network) {
    // Telnet answers go out ahead of queued data. What does not fit in cap moves to the front of
    // the reply buffer for the next call.
    int r = p.telnet.replyLength < cap ? p.telnet.replyLength : cap;
    std::memcpy(out, p.telnet.reply, static_cast<std::size_t>(r));
    std::memmove(p.telnet.reply, p.telnet.reply + r,
                 static_cast<std::size_t>(p.telnet.replyLength - r));
    p.telnet.replyLength -= r;
    n = r;
  }
  // Two places are kept because one byte can become two when telnet-encoded. The test is the same
  // on a device line: with cap 10 and one byte each, the loop stops at n = 9.
  while (TxUsed(p) > 0 && n + 2 <= cap) {
    uint16_t t = p.TxTail.load();
    uint8_t b = p.TxBuffer[t];
    if (p.network)
      n += TelnetEncode(b, out + n);
    else
      out[n++] = b;
    // The slot is given back only after its byte has been copied out; moving the tail earlier
    // would let a sender overwrite it.
    p.TxTail.store(static_cast<uint16_t>((t + 1) % kTxRingSize), std::memory_order_release);
  }
  return n;
}

void HandlerEvent(int line, LineEvent e, const char* text) {
  ComPortState& p = P(static_cast<uint8_t>(line));
  switch (e) {
    case LineEvent::Connecting:
      p.phase.store(LinePhase::Connecting);
      break;
    case LineEvent::Up:
      // Each new connection starts with fresh telnet state, before the phase tells senders that
      // the line is up.
      TelnetReset(p.telnet);
      p.phase.store(LinePhase::Up);
      break;
    case LineEvent::Failed:
    case LineEvent::Lost:
      // From here IWriteCOM and QueueCOM refuse with error 4 until the line connects again.
      p.phase.store(LinePhase::Down);
      break;
  }
  AddNotice(p, text);
}

const LineHandler kHandler = {HandlerRoom, HandlerReceived, HandlerTake, HandlerEvent};

// ---- the lines -----------------------------------------------------------

void PlatformSetFormat(uint8_t port, long bps, int dataBits, int parity, int stopBits) {
  LineSetFormat(port, bps, dataBits, parity, stopBits);
}
void PlatformUseNetwork(uint8_t port, const std::string& host, const std::string& service) {
  LineUseNetwork(port, host, service);
}
bool PlatformReady(uint8_t port) {
  return LineReady(port);
}
bool PlatformStart(uint8_t port, const ComPortState& p) {
  if (p.network) LineUseNetwork(port, p.host, p.service);
  // LineStart runs for both kinds of line, but the result is true only for a device, which
  // InstallInt then marks Up at once. A network line gets its phase from the handler's events.
  return LineStart(port, &kHandler) && !p.network;
}
int PlatformWriteDirect(uint8_t port, const ComPortState& p, const uint8_t* b, int n) {
  // Zero bytes sent makes WriteCOM record error 4 for any text that is not empty.
  if (p.phase.load() != LinePhase::Up) return 0;
  return LineWriteDirect(port, b, n, kWriteTimeoutMs);
}
bool PlatformKick(uint8_t port) {
  LineKick(port);
  return true;
}
const SerialLineBackend kPlatformLine = {PlatformReady, PlatformSetFormat,   PlatformUseNetwork,
                                         PlatformStart, PlatformWriteDirect, PlatformKick};

bool TestReady(uint8_t) {
  return true;
}
void TestSetFormat(uint8_t, long, int, int, int) {}
void TestUseNetwork(uint8_t, const std::string&, const std::string&) {}
bool TestStart(uint8_t, const ComPortState&) {
  return true;
}
int TestWriteDirect(uint8_t port, const ComPortState&, const uint8_t* b, int n) {
  testSent[port].append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
  return n;
}
bool TestKick(uint8_t) {
  // False tells IWriteCOM that no thread drains the ring, so it returns after filling it once
  // instead of waiting.
  return false;
}

const SerialLineBackend& Line(const ComPortState& p) {
  // A null line pointer, as ResetPort leaves it, selects the platform's lines.
  return p.line ? *p.line : kPlatformLine;
}

void RecordError(uint8_t code, uint8_t port) {
  Serial.ComErrorCode = code;
  Serial.ComErrorPort = port;
}

// Tells once that the port's device cannot be used: on standard error
// while the screen has not started, and among the line's notices.
void TellOpenFailure(uint8_t port, const char* why) {
  ComPortState& p = P(port);
  // One message per failure: the flag holds until SetupCOMPort opens the device or the port is
  // reset.
  if (p.openFailed) return;
  p.openFailed = true;
  char line[kLineNoticeMax];
  std::snprintf(line, sizeof line, "terminal port COM%d (%s): %s; not connected", port,
                EscapeControls(ComDevicePath(port)).c_str(), why);
  if (!TerminalIsOpen()) {
    // The 8 extra bytes hold the 6 of the prefix and the newline, so a line of full length is not
    // cut.
    char told[kLineNoticeMax + 8];
    std::snprintf(told, sizeof told, "tavo: %s\n", line);
    StartupNotice(told);
  }
  // The line thread adds notices too, so the list is changed under the guard.
  InterruptGuard g;
  AddNotice(p, line);
}

void ResetPort(ComPortState& p) {
  p.TxHead.store(0);
  p.TxTail.store(0);
  p.RxHead.store(0);
  p.RxTail.store(0);
  p.PortInstalled = false;
  p.LineControl = false;
  // Index 4 is 1200 bps; with the next three fields the default is 1200, 8 data bits, no parity
  // setting, 1 stop bit.
  p.speedIndex = 4;
  p.dataBits = 8;
  p.parity = 0;
  p.stopBits = 1;
  p.formatSet = false;
  p.network = false;
  p.host.clear();
  p.service.clear();
  p.phase.store(LinePhase::Closed);
  p.openFailed = false;
  TelnetReset(p.telnet);
  p.noticeCount = 0;
  p.rxPut = p.rxTaken = 0;
  p.line = nullptr;
  // The port number is worked out from the record's address, so p must be an element of
  // Serial.Port.
  testSent[&p - Serial.Port].clear();
}

}  // namespace

void ResetSerial() {
  for (int port = 1; port <= kComPortsServed; ++port) {
    // Closing comes before ResetPort, which clears the rings without taking the guard.
    LineUseNetwork(port, "", "");  // closes the line; a device line again
    ResetPort(Serial.Port[port]);
  }
  Serial.ComErrorCode = 0;
  Serial.ComErrorPort = 0;
  Serial.HookedIrqs = 0;
}

void InitSerial() {
  RegisterExitHandler(SerialExit);
  ResetSerial();
}

// With expected -1 only the port number is checked; 0 asks for a port not installed, 1 for an
// installed one. The codes are 1 for a bad number, expected + 2 for the wrong state: 2 when
// already installed, 3 when not installed. Each call clears the code first, so a caller must read
// an error before its next driver call that checks the port.
bool CheckPort(uint8_t port, int expected) {
  Serial.ComErrorCode = 0;
  if (port != 1 && port != 2)
    RecordError(1, port);
  else if (expected >= 0 && P(port).PortInstalled != (expected == 1))
    RecordError(static_cast<uint8_t>(expected + 2), port);
  return Serial.ComErrorCode == 0;
}

void CopyCut(char* dst, int cap, const char* text) {
  if (cap <= 0) return;
  std::size_t n = std::strlen(text);
  // cap counts the closing zero: "Hello!" with cap 5 becomes "Hell".
  if (n > static_cast<std::size_t>(cap - 1)) n = static_cast<std::size_t>(cap - 1);
  std::memcpy(dst, text, n);
  dst[n] = '\0';
}

const char* ComDevicePath(uint8_t port) {
  if (port < 1 || port > kComPortsServed) return "";
  // The printer ports come first in the table, so COM1 is at kLptPorts.
  return PortTable[kLptPorts + port - 1].device;
}

void UseNetworkLine(uint8_t port, const std::string& host, const std::string& service) {
  if (port < 1 || port > kComPortsServed) return;
  ComPortState& p = P(port);
  // An empty host means a device line.
  p.network = !host.empty();
  p.host = host;
  p.service = service;
  if (p.network) Line(p).useNetwork(port, host, service);
}

void SetupCOMPort(uint8_t port, uint8_t speedIndex, uint8_t dataBits, uint8_t parity,
                  uint8_t stopBits) {
  if (!CheckPort(port, -1)) return;
  Set_DTR_RTS(port, false);
  ComPortState& p = P(port);
  // Values out of range do not fail: a speed index above 9 keeps the earlier speed, data bits
  // outside 5 to 8 become 8, and stop bits other than 2 become 1.
  if (speedIndex <= 9) p.speedIndex = speedIndex;
  p.dataBits = dataBits >= 5 && dataBits <= 8 ? dataBits : 8;
  p.parity = parity & 7;
  p.stopBits = stopBits == 2 ? 2 : 1;
  p.formatSet = true;
  // The test back end of the ports opens no device: the line is a test line.
  if (UsingTestPorts() && !p.network) p.line = &TestLine;
  // A device is opened only when the line is not ready yet, and before the format is set. A
  // failure to open does not set ComErrorCode; it is told through TellOpenFailure.
  if (!p.network && !Line(p).ready(port)) {
    std::string why;
    if (LineOpenDevice(port, ComDevicePath(port), why))
      p.openFailed = false;
    else
      TellOpenFailure(port, why.c_str());
  }
  Line(p).setFormat(port, BaudRate[p.speedIndex], p.dataBits, p.parity, p.stopBits);
  Set_DTR_RTS(port, true);
}

void InstallInt(uint8_t port) {
  if (!CheckPort(port, 0)) return;
  ComPortState& p = P(port);
  {
    InterruptGuard g;
    Serial.HookedIrqs |= static_cast<uint8_t>(1 << kComIrq[port]);
    p.PortInstalled = true;
  }
  Set_DTR_RTS(port, true);
  // If a device does not start, the port still counts as installed but its phase does not become
  // Up; RemoveInt is then still the way to release it.
  if (Line(p).start(port, p)) p.phase.store(LinePhase::Up);
}

void RemoveInt(uint8_t port) {
  if (!CheckPort(port, 1)) return;
  Set_DTR_RTS(port, false);
  ComPortState& p = P(port);
  LineClose(port);
  InterruptGuard g;
  p.PortInstalled = false;
  // Stored after LineClose, so it replaces any phase an event set before. The rings are left
  // alone: bytes already received can still be taken.
  p.phase.store(LinePhase::Closed);
  Serial.HookedIrqs &= static_cast<uint8_t>(~(1 << kComIrq[port]));
}

bool WriteCOM(uint8_t port, std::string_view s) {
  if (!CheckPort(port, 1)) return false;
  ComPortState& p = P(port);
  // The bytes as they go on the wire: telnet-encoded on a network line.
  uint8_t wire[2 * 255];
  int n = 0;
  // At most 255 bytes are sent in a call, so a caller must split longer text. The buffer allows
  // two wire bytes for each.
  for (std::size_t i = 0; i < s.size() && i < 255; ++i) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (p.network)
      n += TelnetEncode(b, wire + n);
    else
      wire[n++] = b;
  }
  int sent = Line(p).writeDirect(port, p, wire, n);
  // Anything less than the whole is an error, though part of the text may have gone out. Empty
  // text succeeds even on a line that is down.
  if (sent == n) return true;
  RecordError(4, port);
  return false;
}

void IWriteCOM(uint8_t port, std::string_view s) {
  if (!CheckPort(port, 1) || s.empty()) return;
  ComPortState& p = P(port);
  LinePhase phase = p.phase.load();
  // A line that carries nothing takes nothing (a network line that is still
  // connecting keeps what is queued for when it is up).
  if (phase != LinePhase::Up && phase != LinePhase::Connecting) {
    RecordError(4, port);
    return;
  }
  std::size_t i = 0;
  // Text longer than the free room goes in by pieces. The naps are counted over the whole call,
  // not per piece, so the waiting ends after about 2 s even if the ring is draining slowly; what
  // was queued by then stays queued.
  for (int naps = 0; i < s.size();) {
    {
      InterruptGuard g;
      while (i < s.size() && TxUsed(p) < kTxRingSize - 1) {
        uint16_t h = p.TxHead.load();
        p.TxBuffer[h] = static_cast<uint8_t>(s[i++]);
        p.TxHead.store(static_cast<uint16_t>((h + 1) % kTxRingSize), std::memory_order_release);
      }
    }
    if (!Line(p).kick(port)) return;  // the test takes the ring with TestLineSent
    if (i == s.size()) return;
    // The ring is full: wait for the line thread to free a slot.
    if (++naps > kQueueWaitNaps || !LineRunning(port)) {
      RecordError(4, port);
      return;
    }
    // The nap is outside the guard's block, since the line thread needs the guard to empty the
    // ring.
    LineNap(1);
  }
}

bool QueueCOM(uint8_t port, std::string_view s) {
  if (!CheckPort(port, 1)) return false;
  if (s.empty()) return true;
  ComPortState& p = P(port);
  LinePhase phase = p.phase.load();
  if (phase != LinePhase::Up && phase != LinePhase::Connecting) {
    RecordError(4, port);
    return false;
  }
  {
    InterruptGuard g;
    // All or nothing, without waiting: with 10 places free, 11 bytes queue none and give error 4.
    // Check and copy share one hold of the guard, so the room cannot change between them.
    if (static_cast<std::size_t>(kTxRingSize - 1 - TxUsed(p)) < s.size()) {
      RecordError(4, port);
      return false;
    }
    for (char c : s) {
      uint16_t h = p.TxHead.load();
      p.TxBuffer[h] = static_cast<uint8_t>(c);
      p.TxHead.store(static_cast<uint16_t>((h + 1) % kTxRingSize), std::memory_order_release);
    }
  }
  Line(p).kick(port);
  return true;
}

void Set_DTR_RTS(uint8_t port, bool off) {
  if (!CheckPort(port, -1)) return;
  // Nothing sets LineControl: the lines keep the state the device has.
  if (!P(port).LineControl) return;
  (void)off;
}

void SerialExit() {
  CloseAllLinesAtExit();
  for (int port = 1; port <= kComPortsServed; ++port) Serial.Port[port].PortInstalled = false;
  Serial.HookedIrqs = 0;
}

int TakeReceived(uint8_t port, uint8_t* out, int cap) {
  if (port < 1 || port > kComPortsServed) return 0;
  ComPortState& p = P(port);
  int n = 0;
  bool wasFull;
  {
    InterruptGuard g;
    wasFull = RxUsed(p) == kRxRingSize - 1;
    // Stops at the first pending notice: with 100 bytes taken, a notice at 120 and cap 50, cap
    // becomes 20. At the notice itself the result is 0 until TakeLineNotice removes it, so a
    // reader must call both. The difference cannot wrap, because reading never passes the first
    // notice.
    if (p.noticeCount > 0 && p.noticeAt[0] - p.rxTaken < static_cast<uint64_t>(cap))
      cap = static_cast<int>(p.noticeAt[0] - p.rxTaken);
    while (n < cap && p.RxTail.load() != p.RxHead.load(std::memory_order_acquire)) {
      uint16_t t = p.RxTail.load();
      out[n++] = p.RxBuffer[t];
      p.RxTail.store(static_cast<uint16_t>((t + 1) % kRxRingSize));
      ++p.rxTaken;
    }
  }
  // The thread stopped reading while the ring was full.
  if (wasFull && n > 0) Line(p).kick(port);
  return n;
}

int RxCount(uint8_t port) {
  if (port < 1 || port > kComPortsServed) return 0;
  InterruptGuard g;
  return RxUsed(P(port));
}

int TxCount(uint8_t port) {
  if (port < 1 || port > kComPortsServed) return 0;
  InterruptGuard g;
  return TxUsed(P(port));
}

bool TakeLineNotice(uint8_t port, char* text, int cap) {
  if (port < 1 || port > kComPortsServed || cap <= 0) return false;
  ComPortState& p = P(port);
  InterruptGuard g;
  // Held back while bytes that came before the notice are still in the ring.
  if (p.noticeCount == 0 || p.noticeAt[0] > p.rxTaken) return false;
  CopyCut(text, cap, p.notices[0]);
  DropNotice(p);
  return true;
}

LinePhase LinePhaseOf(uint8_t port) {
  if (port < 1 || port > kComPortsServed) return LinePhase::Closed;
  return P(port).phase.load();
}

const SerialLineBackend TestLine = {TestReady, TestSetFormat,   TestUseNetwork,
                                    TestStart, TestWriteDirect, TestKick};

void UseSerialLine(uint8_t port, const SerialLineBackend* b) {
  if (port < 1 || port > kComPortsServed) return;
  // Null goes back to the platform's lines. Only the pointer is kept, so the back end must outlive
  // its use here.
  P(port).line = b;
  testSent[port].clear();
}

void TestLineNetwork(uint8_t port, bool network) {
  if (port < 1 || port > kComPortsServed) return;
  // Switches the telnet handling alone; host and service stay as they are.
  P(port).network = network;
}

int TestLineReceive(uint8_t port, const uint8_t* b, int n) {
  if (port < 1 || port > kComPortsServed) return 0;
  InterruptGuard g;
  // Clips the input to the room, and the result tells how many bytes were taken, so a test can
  // offer the rest again.
  int room = HandlerRoom(port);
  int k = n < room ? n : room;
  HandlerReceived(port, b, k);
  return k;
}

std::string TestLineSent(uint8_t port) {
  if (port < 1 || port > kComPortsServed) return {};
  uint8_t buf[2048];
  {
    InterruptGuard g;
    // Empties the ring in pieces of up to 2048 bytes behind what WriteCOM recorded, so direct
    // writes come first even if made after queueing. The swap below clears the record, and each
    // byte is returned once.
    for (int n; (n = HandlerTake(port, buf, sizeof buf)) > 0;)
      testSent[port].append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  std::string out;
  out.swap(testSent[port]);
  return out;
}

void TestLineEvent(uint8_t port, bool up, const char* text) {
  if (port < 1 || port > kComPortsServed) return;
  InterruptGuard g;
  // Goes through the same handler as a real line, so Up also resets the telnet state and both
  // cases add a notice.
  HandlerEvent(port, up ? LineEvent::Up : LineEvent::Lost, text);
}
