#pragma once
// Internal: memory for the big arrays of a table. Large blocks come straight
// from the system as anonymous pages with huge pages asked for, because
// touching fresh memory page by page costs more than reading the file; a block
// that is reserved but never touched costs address space only.

#include <cstddef>
#include <new>

namespace morvelan::fmp::detail {

// Blocks of at least this size are mapped pages; smaller ones come from operator new.
inline constexpr std::size_t kMappedBlockSize = std::size_t{4} << 20;

// A block of `bytes` bytes, never null (throws std::bad_alloc).
void* allocate_block(std::size_t bytes);

// Gives back a block from allocate_block with the same size.
void release_block(void* block, std::size_t bytes) noexcept;

// A standard allocator over allocate_block, for vectors that can grow large.
template <class T>
struct BlockAllocator {
  using value_type = T;

  BlockAllocator() = default;
  template <class U>
  BlockAllocator(const BlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_block(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept { release_block(block, count * sizeof(T)); }

  template <class U>
  bool operator==(const BlockAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace morvelan::fmp::detail
