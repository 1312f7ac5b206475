// Fuzz target of the "tavo.cod" reader: the input is applied as a pattern
// file both from memory and through the streaming file reader, which must
// build the same table; then every row the file changed is loaded and played
// by the engine for a while, so that no row a file can make reads or jumps
// outside the bank (the built-in rows are the same for every input and are
// played by the keyer's tests). The meaning of the lines is tested by
// codetable_test.cpp.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "keyer/codetable.h"
#include "keyer/engine.h"
#include "platform/ports.h"

namespace {

int memFd = -1;
uint8_t fromMemory[256][kCodesPerRow];
uint8_t builtIn[256][kCodesPerRow];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (memFd < 0) {
    UseKeyerTestBackends();
    memFd = memfd_create("tavo.cod", 0);
    if (memFd < 0) std::abort();
    BuildCodeTable();
    std::memcpy(builtIn, CodeTable, sizeof CodeTable);
  }
  std::string_view text(reinterpret_cast<const char*>(data), size);
  BuildCodeTable();
  ApplyCodeFileText(text);
  std::memcpy(fromMemory, CodeTable, sizeof CodeTable);

  if (ftruncate(memFd, 0) != 0 || pwrite(memFd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  std::string path = "/proc/self/fd/" + std::to_string(memFd);
  BuildCodeTable();
  if (!ReadCodeFile(path.c_str())) std::abort();
  if (std::memcmp(fromMemory, CodeTable, sizeof CodeTable) != 0) {
    std::fprintf(stderr, "codfile: the file reader and the text reader disagree\n");
    std::abort();
  }

  ResetPorts();
  ResetKeyerEngine();
  SetSpeed(60);
  SetCqMax(2);
  for (int c = 0; c < 256; ++c) {
    if (!HasPattern(static_cast<uint8_t>(c)) ||
        std::memcmp(CodeTable[c], builtIn[c], kCodesPerRow) == 0)
      continue;
    SendText(std::string(3, static_cast<char>(c)), 0);
    for (int t = 0; t < 2000 && Keyer.Sending.load(); ++t) TickHandler();
    if (Keyer.ReadPos.load() < 1 || Keyer.ReadPos.load() > kBankSize) std::abort();
    Keyer.Sending.store(false);
    if (PortWriteCount.load() > kPortLogSize / 2) PortWriteCount.store(0);
  }
  return 0;
}
