#include "entry_arena.h"

#include <algorithm>
#include <new>
#include <utility>

namespace hotsift {

static_assert(kHugeBlock == size_t{1} << EntryArena::kBlockBits,
              "blocks grow to the size huge pages come in");

char* EntryArena::ReserveInNewBlock(size_t size) {
  // As many blocks as offsets can name.
  if (starts_.size() >= (size_t{1} << (kOffsetBits - kBlockBits))) throw std::bad_alloc();
  const size_t block_size = std::max(next_size_, size);
  BlockMemory block = AllocateBlock(block_size);
  // Grown first, so that nothing after the block's allocation throws.
  const auto make_room = [](auto& v) {
    if (v.size() == v.capacity()) v.reserve(2 * v.size() + 1);
  };
  make_room(used_before_);
  make_room(starts_);
  make_room(memory_);
  if (!starts_.empty()) used_before_.push_back(used_);
  memory_.push_back(std::move(block));
  starts_.push_back(memory_.back().get());
  bytes_ += block_size;
  last_size_ = block_size;
  used_ = 0;
  next_size_ = std::min(next_size_ * 2, kHugeBlock);
  return starts_.back();
}

}  // namespace hotsift
