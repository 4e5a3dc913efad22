// The entries of one run: each kept by value, a later entry with the key
// of an earlier one dropped as it arrives, then all put in key order.
//
// Entries are packed one after another in the blocks of an arena; an
// entry's place is its block and its offset there. Each line leaves out
// the first bytes (its head) it shares with that line of the first kept
// entry, which take fresh memory that costs more than joining them again.
// The index is an open-addressing table of slots, each holding a kept
// entry's place and some bits of its key's hash. A new entry waits in the
// arena, behind the kept ones, until a few more have come: their slots
// are asked for from memory as each arrives and looked at together.
#ifndef HOTSIFT_ENTRY_SET_H_
#define HOTSIFT_ENTRY_SET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

  // Copies a marker line whose companion is still to come. Throws
  // std::bad_alloc.
  void Start(std::string_view marker_line, size_t key_start);
  // The last marker line started, whole. Throws std::bad_alloc.
  std::string_view started();
  // Completes the started entry with a copy of its companion line, or
  // drops it when an earlier entry has an equal key. Throws std::bad_alloc.
  void Finish(std::string_view companion);

  // Puts the kept entries in key order. Call once, after the last Finish.
  // Throws std::bad_alloc.
  void Order();

  size_t size() const { return count_; }
  // After Order: appends the i-th entry in key order to `out`, each line
  // whole and followed by `end`; gives where its marker line's `end`
  // ends. Throws std::bad_alloc.
  size_t AppendTo(size_t i, std::string_view end, std::string& out) const;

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
    size_t common;  // how far its key folds alike the first's, up to shared_
  };

  // Room for `size` bytes after the waiting entries, where the started
  // entry's first `keep` bytes are moved. Throws std::bad_alloc.
  char* Room(size_t size, size_t keep);
  // Looks up the waiting entries and keeps those whose keys are new.
  void Settle();
  // Counts the entry kept at `entry`, whose key folds alike the first's
  // for `common` bytes.
  void Count(const char* entry, size_t key_size, size_t common);
  // Stores the entry at `at` again with its lines whole; gives its place.
  // Throws std::bad_alloc.
  uint64_t MoveWhole(const char* at);

  std::vector<Block> blocks_;  // the arena; new entries go to the last
  size_t next_block_;          // the size of the next block
  size_t held_ = 0;            // bytes of the waiting entries, after the kept ones
  // Few enough that the slots asked for are still at hand when looked at.
  std::array<Waiting, 16> queue_;
  size_t waiting_ = 0;
  char* started_ = nullptr;  // the started entry, after the waiting ones
  size_t started_size_ = 0;
  uint64_t hash_ = 0;
  size_t common_ = 0;
  std::string orphan_;            // started() joined
  std::unique_ptr<Index> index_;  // while entries arrive
  size_t count_ = 0;
  size_t key_bytes_ = 0;
  HotlistEntry first_;               // the first kept, whole
  size_t shared_ = 0;                // all kept keys fold alike before this
  std::vector<const char*> starts_;  // of the blocks, after Order
  BlockMemory order_memory_;
  OrderSlot* order_ = nullptr;  // kept entries in key order, after Order
};

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_SET_H_
