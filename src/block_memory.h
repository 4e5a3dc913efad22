// Memory for the entry set's large blocks, in huge pages where the system
// offers them: entries are read back in key order, all over the blocks,
// and huge pages keep that from missing the TLB and faulting page by page.
#ifndef HOTSIFT_BLOCK_MEMORY_H_
#define HOTSIFT_BLOCK_MEMORY_H_

#include <cstddef>
#include <memory>

namespace hotsift {

// Blocks of a multiple of this size are put in huge pages.
inline constexpr size_t kHugeBlock = size_t{1} << 21;

struct FreeBlock {
  bool aligned = false;
  void operator()(char* block) const;
};
using BlockMemory = std::unique_ptr<char[], FreeBlock>;

// `size` bytes, not cleared, from operator new. Throws std::bad_alloc.
BlockMemory AllocateBlock(size_t size);

}  // namespace hotsift

#endif  // HOTSIFT_BLOCK_MEMORY_H_
