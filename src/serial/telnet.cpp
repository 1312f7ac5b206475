// The telnet filter of a cluster connection.
#include "serial/telnet.h"

namespace {

// Received bytes pass one at a time through a state machine kept in TelnetState, which either
// hands back a data byte or swallows the byte as part of a command. Refusals collect in the
// state's reply buffer, which this code fills but does not empty. TelnetReset must run before the
// first byte is filtered, while TelnetEncode keeps no state at all.
constexpr uint8_t kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254;

enum Mode : uint8_t { Data, Command, Option, Sub, SubIac };

void Reply(TelnetState& t, uint8_t verb, uint8_t option) {
  // Three bytes go in together or none do, so a full buffer never ends in a cut answer; 96 bytes
  // hold 32 answers.
  if (t.replyLength + 3 > kTelnetReplyMax) return;
  t.reply[t.replyLength++] = kTelnetIac;
  t.reply[t.replyLength++] = verb;
  t.reply[t.replyLength++] = option;
}

}  // namespace

void TelnetReset(TelnetState& t) {
  t = TelnetState{};
  t.mode = Data;
}

int TelnetReceive(TelnetState& t, uint8_t b, uint8_t* data) {
  switch (t.mode) {
    case Data:
      if (b == kTelnetIac) {
        t.mode = Command;
        return 0;
      }
      if (b == 0 && t.afterCr) {  // CR NUL: a bare CR
        t.afterCr = false;
        return 0;
      }
      t.afterCr = b == '\r';
      *data = b;
      return 1;
    case Command:
      t.mode = Data;
      if (b == kTelnetIac) {
        t.afterCr = false;
        *data = b;
        return 1;
      }
      if (b >= kWill && b <= kDont) {
        t.command = b;
        t.mode = Option;
      } else if (b == kSb) {
        t.mode = Sub;
      }
      return 0;  // NOP, GA, AYT and the like: nothing to show
    case Option:
      // Nothing is ever agreed, so a refusal never starts a loop.
      if (t.command == kWill) Reply(t, kDont, b);
      if (t.command == kDo) Reply(t, kWont, b);
      t.mode = Data;
      return 0;
    case Sub:
    case SubIac:
      // Skipped to its IAC SE, however long.
      if (t.mode == SubIac)
        t.mode = b == kSe ? Data : Sub;
      else if (b == kTelnetIac)
        t.mode = SubIac;
      return 0;
  }
  t.mode = Data;
  return 0;
}

int TelnetRoom(const TelnetState& t) {
  return (kTelnetReplyMax - t.replyLength) / 3;
}

int TelnetEncode(uint8_t b, uint8_t out[2]) {
  out[0] = b;
  if (b == kTelnetIac) {
    out[1] = kTelnetIac;
    return 2;
  }
  if (b == '\r') {
    out[1] = '\n';
    return 2;
  }
  return 1;
}
