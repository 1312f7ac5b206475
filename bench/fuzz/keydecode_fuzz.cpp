// Fuzz target of the key decoder: decodes the input key by key, as the
// keyboard back end does, in both dialects, and stops on any step that does
// not move on, runs past the buffer, or leaves a timed-out prefix behind.
// The decoder's meaning of each sequence is tested by keydecode_test.cpp.
#include <cstdio>
#include <cstdlib>

#include "platform/keydecode.h"

namespace {

void Fail(const char* what, std::size_t at, std::size_t used, std::size_t left) {
  std::fprintf(stderr, "keydecode: %s at %zu (used %zu of %zu)\n", what, at, used, left);
  std::abort();
}

void Walk(const uint8_t* data, std::size_t size, KeyDialect dialect) {
  std::size_t i = 0;
  while (i < size) {
    std::size_t left = size - i;
    DecodeResult r = DecodeKey(data + i, left, dialect);
    if (r.status == DecodeStatus::Partial) {
      // Nothing comes after the input: the caller's timeout runs out.
      r = DecodeTimedOut(data + i, left, dialect);
      if (r.status != DecodeStatus::Complete || r.used != left)
        Fail("timed-out prefix not consumed", i, r.used, left);
    }
    if (r.used == 0 || r.used > left) Fail("bad length", i, r.used, left);
    if (r.status == DecodeStatus::NotMine && r.code != 0)
      Fail("code on a mouse report", i, 0, left);
    if (r.code == 0 && r.shift) Fail("Shift without a key", i, r.used, left);
    i += r.used;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Walk(data, size, KeyDialect::Standard);
  Walk(data, size, KeyDialect::Rxvt);
  return 0;
}
