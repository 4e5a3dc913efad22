// Memory for the entry set's large blocks, in huge pages where the system
// offers them: entries are read back in key order, all over the blocks,
// and huge pages keep that from missing the TLB and faulting page by page.
// The index and the order, looked at all over too, are put there as well.
#ifndef HOTSIFT_BLOCK_MEMORY_H_
#define HOTSIFT_BLOCK_MEMORY_H_

#include <cstddef>
#include <memory>

namespace hotsift {

// The part of a block that is a multiple of this size from its start is
// put in huge pages; the rest, less than one, is not, so that it takes
// only the memory it uses.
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
