// Anonymous mappings: huge pages asked for (transparent huge pages in the
// "madvise" mode), then every page made present at once. Both requests are
// advice; a kernel that refuses them still gives a zero-filled block whose
// pages appear as they are touched.
#include "platform/pages.h"

#include <sys/mman.h>

#include <atomic>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
std::atomic<std::size_t> inUse{0};

}  // namespace

void* AllocatePages(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (bytes >= kHugePage) ::madvise(p, bytes, MADV_HUGEPAGE);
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
