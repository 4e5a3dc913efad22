/*
 * Blocks of at least kHugeBlock are aligned to it on Linux, others allocated plainly; the
 * pointer's deleter records which, because aligned new must be paired with aligned delete.
 */
#include "block_memory.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hotsift {

void FreeBlock::operator()(char* block) const {
  if (aligned) {
    ::operator delete (block, std::align_val_t{kHugeBlock});
  } else {
    ::operator delete(block);
  }
}

BlockMemory AllocateBlock(size_t size) {
#if defined(__linux__)
  if (size >= kHugeBlock) {
    // A 5 MiB block has its first 4 MiB advised, the last 1 MiB not.
    void* block = ::operator new (size, std::align_val_t{kHugeBlock});
    // Only advice: without huge pages the block works the same.
    (void)::madvise(block, size / kHugeBlock * kHugeBlock, MADV_HUGEPAGE);
    return BlockMemory(static_cast<char*>(block), FreeBlock{true});
  }
#endif
  return BlockMemory(static_cast<char*>(::operator new(size)), FreeBlock{false});
}

}  // namespace hotsift
