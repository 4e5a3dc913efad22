#include "block_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace hotsift {
namespace {

// Blocks on either side of the huge-page size: each is writable whole,
// and one of a huge page or more starts where a huge page does on Linux,
// where it is advised into them, and is given back as it was taken.
TEST(BlockMemoryTest, BlocksAreWholeAndHugeOnesAligned) {
  for (const size_t size :
       {size_t{1}, size_t{4096}, kHugeBlock - 1, kHugeBlock, 3 * kHugeBlock + 5}) {
    SCOPED_TRACE(size);
    BlockMemory block = AllocateBlock(size);
    ASSERT_NE(block.get(), nullptr);
    std::memset(block.get(), 'b', size);
    EXPECT_EQ(block[0], 'b');
    EXPECT_EQ(block[size - 1], 'b');
#if defined(__linux__)
    const bool huge = size >= kHugeBlock;
    EXPECT_EQ(block.get_deleter().aligned, huge);
    if (huge) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % kHugeBlock, 0u);
    }
#endif
  }
}

}  // namespace
}  // namespace hotsift
