// The arena that holds the entry set's kept entries: bytes in blocks that
// double in size up to kHugeBlock, from block_memory.h.
//
// Contract:
// - An entry lies in one block, never across two. Its offset names it:
//   its block's number times 2^kBlockBits plus where it starts in that
//   block, below 2^kOffsetBits in all. Offsets, and the bytes behind them,
//   stay valid and in place for the arena's life.
// - An entry is stored in two steps: Reserve gives room for it, Append
//   keeps what was written there. Room reserved and not appended is given
//   again by the next Reserve; a block made for it stays. OffsetFor tells
//   the offset an entry would get without making room, so that a caller
//   can decide to keep it first.
// - After std::bad_alloc the arena is fit only to be destroyed.
#ifndef HOTSIFT_ENTRY_ARENA_H_
#define HOTSIFT_ENTRY_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "block_memory.h"

namespace hotsift {

class EntryArena {
 public:
  // An entry starts below 2^kBlockBits in its block; a block is larger
  // only when the entry it was made for needs it.
  static constexpr size_t kBlockBits = 21;
  // 2^18 blocks: 512 GiB of entries.
  static constexpr size_t kOffsetBits = 39;
  static constexpr uint64_t kOffsetMask = (uint64_t{1} << kOffsetBits) - 1;

  EntryArena() = default;
  EntryArena(const EntryArena&) = delete;
  EntryArena& operator=(const EntryArena&) = delete;

  // Room for an entry of up to `size` bytes. Throws std::bad_alloc.
  char* Reserve(size_t size) {
    return Fits(size) ? starts_.back() + used_ : ReserveInNewBlock(size);
  }
  // The offset that Reserve(size) and then Append would give.
  uint64_t OffsetFor(size_t size) const {
    return Fits(size) ? OffsetOf(starts_.size() - 1, used_) : OffsetOf(starts_.size(), 0);
  }
  // Keeps the first `size` bytes of the room last reserved as an entry;
  // gives its offset.
  uint64_t Append(size_t size) {
    const uint64_t offset = OffsetOf(starts_.size() - 1, used_);
    used_ += size;
    return offset;
  }

  const char* At(uint64_t offset) const {
    return starts_[offset >> kBlockBits] + (offset & ((uint64_t{1} << kBlockBits) - 1));
  }

  size_t blocks() const { return starts_.size(); }
  // The bytes appended to block `b`.
  std::string_view appended(size_t b) const {
    return {starts_[b], b + 1 == starts_.size() ? used_ : used_before_[b]};
  }
  static uint64_t OffsetOf(size_t block, size_t at) { return (uint64_t{block} << kBlockBits) | at; }

  // All the memory the blocks take.
  size_t bytes() const { return bytes_; }

 private:
  bool Fits(size_t size) const {
    return !starts_.empty() && used_ < kHugeBlock && size <= last_size_ - used_;
  }
  char* ReserveInNewBlock(size_t size);

  std::vector<BlockMemory> memory_;
  std::vector<char*> starts_;        // of the blocks
  std::vector<size_t> used_before_;  // bytes appended to each block but the last
  size_t last_size_ = 0;             // of the last block
  size_t used_ = 0;                  // in the last block
  // Small first, so that a small file takes little memory; doubling, so
  // that a large one takes few blocks.
  size_t next_size_ = size_t{1} << 14;
  size_t bytes_ = 0;
};

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_ARENA_H_
