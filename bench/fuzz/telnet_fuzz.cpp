// Fuzz target of the telnet filter: the input is filtered whole and again
// cut in two at a place taken from its first byte, and the two runs must
// agree (the state carries across reads); the answers are only refusals
// (IAC DONT x, IAC WONT x) within their buffer; data never outgrows input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "serial/telnet.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "telnet: %s\n", what);
  std::abort();
}

struct Run {
  std::string data, reply;
};

void Feed(TelnetState& t, const uint8_t* b, std::size_t n, Run& r) {
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t d;
    if (TelnetReceive(t, b[i], &d)) r.data += static_cast<char>(d);
  }
  if (t.replyLength < 0 || t.replyLength > kTelnetReplyMax) Fail("reply length");
  r.reply.append(reinterpret_cast<char*>(t.reply), static_cast<std::size_t>(t.replyLength));
  t.replyLength = 0;  // sent
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  TelnetState whole, parts;
  TelnetReset(whole);
  TelnetReset(parts);
  Run a, b;
  // The whole input in reads of 64 bytes, as a socket might hand it over.
  for (std::size_t i = 0; i < size; i += 64)
    Feed(whole, data + i, std::min<std::size_t>(64, size - i), a);
  std::size_t cut = size ? data[0] % (size + 1) : 0;
  Feed(parts, data, cut, b);
  Feed(parts, data + cut, size - cut, b);
  if (a.data.size() > size) Fail("more data than input");
  // Answers can be dropped when a read fills the buffer, so only the data
  // must agree exactly.
  if (a.data != b.data) Fail("a cut changed the data");
  for (const std::string* r : {&a.reply, &b.reply}) {
    if (r->size() % 3 != 0) Fail("a cut-off answer");
    for (std::size_t i = 0; i < r->size(); i += 3) {
      uint8_t iac = static_cast<uint8_t>((*r)[i]), verb = static_cast<uint8_t>((*r)[i + 1]);
      if (iac != kTelnetIac || (verb != 252 && verb != 254)) Fail("an answer that is no refusal");
    }
  }
  uint8_t out[2];
  for (int v = 0; v < 256; ++v)
    if (TelnetEncode(static_cast<uint8_t>(v), out) < 1) Fail("encode");
  return 0;
}
