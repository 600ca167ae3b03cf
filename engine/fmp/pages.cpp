/*
 * Hands out table memory: blocks below kMappedBlockSize come from operator new, larger ones are
 * private anonymous mappings.
 */
#include "fmp/pages.hpp"

#include <sys/mman.h>

namespace morvelan::fmp::detail {

void* allocate_block(std::size_t bytes) {
  if (bytes < kMappedBlockSize) return ::operator new(bytes);
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(block, bytes, MADV_HUGEPAGE);  // only advice: without huge pages the block still works
#endif
  return block;
}

void release_block(void* block, std::size_t bytes) noexcept {
  // The size alone picks the path that frees the block, so it must match the size that was
  // allocated.
  if (bytes < kMappedBlockSize) {
    ::operator delete(block);
    return;
  }
  ::munmap(block, bytes);
}

}  // namespace morvelan::fmp::detail
