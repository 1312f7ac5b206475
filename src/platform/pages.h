// Large blocks of zero-filled memory straight from the kernel, for the
// tables and node pools that a log of a million contacts makes tens of
// megabytes long. A block is mapped and made present in one call, so that
// filling it costs no page fault per 4 KB and no pass of its own to clear
// it.
#pragma once

#include <cstddef>

// A block of at least bytes, every byte 0, aligned to 64; null when the
// system has no memory for it.
void* AllocatePages(std::size_t bytes);
// Gives back a block of AllocatePages(bytes); null does nothing.
void FreePages(void* block, std::size_t bytes);
// Bytes of the blocks handed out and not given back (the benchmarks count
// them with the heap).
std::size_t PagesInUse();
