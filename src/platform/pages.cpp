// Anonymous mappings, every page made present at once (MADV_POPULATE_WRITE,
// advice: a kernel without it gives a zero-filled block whose pages appear
// as they are touched). Huge pages are not asked for: in a virtual machine
// that reports free memory to its host (as the benchmarks' machine does),
// a huge page's first touch has the host back it anew, up to 75 ms for
// 32 MB, where 4 KB pages made present in one call take 10 ms every time.
#include "platform/pages.h"

#include <sys/mman.h>

#include <atomic>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace {

std::atomic<std::size_t> inUse{0};

}  // namespace

void* AllocatePages(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  ::madvise(p, bytes, MADV_POPULATE_WRITE);
  inUse += bytes;
  return p;
}

void FreePages(void* block, std::size_t bytes) {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  ::munmap(block, bytes);
  inUse -= bytes;
}

std::size_t PagesInUse() {
  return inUse;
}
