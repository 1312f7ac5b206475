// The little of telnet that a DX cluster node needs from its client: every
// option the node offers or asks for is refused (DONT / WONT), option
// negotiation and subnegotiation (of any length) never reach the screen, a
// doubled IAC is a data byte FFh, CR NUL is CR. Sending doubles FFh and ends
// a line with CR LF. Owns the receive state of one connection; the rings are
// the driver's.
#pragma once

#include <cstdint>

inline constexpr uint8_t kTelnetIac = 255;
// Room for the answers to 256 options: a read of a full receive ring's
// worth of negotiation is always answered whole.
inline constexpr int kTelnetReplyMax = 768;

struct TelnetState {
  uint8_t mode;                    // where in a command the filter is (telnet.cpp)
  uint8_t command;                 // WILL, WONT, DO or DONT waiting for its option
  bool afterCr;                    // the last data byte was CR
  uint8_t reply[kTelnetReplyMax];  // answers waiting to be sent
  int replyLength;
};

void TelnetReset(TelnetState& t);
// One received byte: returns 1 with the data byte in *data, or 0 when the
// byte was part of a command (answers, when due, are added to t.reply).
int TelnetReceive(TelnetState& t, uint8_t b, uint8_t* data);
// How many received bytes the filter can take now with every answer they
// may need kept (each byte needs at most one of three bytes); the line
// reads no more than that, so no option goes unanswered.
int TelnetRoom(const TelnetState& t);
// One byte to send as the bytes that go on the wire (1 or 2): FFh twice,
// CR as CR LF, every other byte as it is.
int TelnetEncode(uint8_t b, uint8_t out[2]);
