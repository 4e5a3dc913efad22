// The entries of one run: each kept by value, a later entry with the key
// of an earlier one dropped as it arrives, then all put in key order.
//
// Entries are packed whole, one after another, in the blocks of an arena;
// an entry's place is its block and its offset there. The index is an
// open-addressing table of slots, each holding a kept entry's place and
// some bits of its key's hash. A new entry waits in the arena, behind the
// kept ones, until a few more have come: their slots are asked for from
// memory as each arrives and looked at together.
#ifndef HOTSIFT_ENTRY_SET_H_
#define HOTSIFT_ENTRY_SET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "block_memory.h"
#include "entry_order.h"
#include "hotlist_entry.h"

namespace hotsift {

// After std::bad_alloc from any of its calls, a set is fit only to be
// destroyed.
class EntrySet {
 public:
  EntrySet();
  ~EntrySet();
  EntrySet(const EntrySet&) = delete;
  EntrySet& operator=(const EntrySet&) = delete;

  // Copies a marker line whose companion is still to come; gives the
  // copy, valid until the next Start. Throws std::bad_alloc.
  std::string_view Start(std::string_view marker_line, size_t key_start);
  // Completes the started entry with a copy of its companion line, or
  // drops it when an earlier entry has an equal key. Throws std::bad_alloc.
  void Finish(std::string_view companion);
  void Add(const HotlistEntry& entry) {
    Start(entry.marker_line, entry.key_start);
    Finish(entry.companion);
  }

  // Puts the kept entries in key order. Call once, after the last Finish.
  // Throws std::bad_alloc.
  void Order();

  size_t size() const { return count_; }
  // After Order: the i-th entry in key order.
  HotlistEntry operator[](size_t i) const;

 private:
  struct Block {
    BlockMemory bytes;
    size_t size;
    size_t used;  // by kept entries
  };
  class Index;
  struct Waiting {
    uint64_t hash;
    size_t size;
  };

  // Room for `size` bytes where the started entry stands, its first
  // `keep` bytes moved there. Throws std::bad_alloc.
  char* Room(size_t size, size_t keep);
  // Looks up the waiting entries and keeps those whose keys are new.
  void Settle();
  void Count(std::string_view key);

  std::vector<Block> blocks_;  // the arena; new entries go to the last
  size_t next_block_;          // the size of the next block
  size_t held_ = 0;            // bytes of the waiting entries, after the kept ones
  std::array<Waiting, 16> queue_;
  size_t waiting_ = 0;
  char* started_ = nullptr;  // after the waiting entries
  size_t started_size_ = 0;
  uint64_t started_hash_ = 0;
  std::unique_ptr<Index> index_;  // while entries arrive
  size_t count_ = 0;
  size_t key_bytes_ = 0;
  std::string_view first_key_;  // kept keys fold alike before shared_
  size_t shared_ = 0;
  std::vector<const char*> starts_;  // of the blocks, after Order
  BlockMemory order_memory_;
  OrderSlot* order_ = nullptr;  // kept entries in key order, after Order
};

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_SET_H_
