// The entries of one run: each kept by value, a later entry with the key
// of an earlier one dropped as it arrives, then all put in ascending key
// order.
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
#include "stored_entry.h"

namespace hotsift {

// An entry as the set gives it back: each line in the two pieces it is
// kept in.
struct KeptEntry {
  SplitLine marker_line;
  SplitLine companion;
};

// After std::bad_alloc from any of its calls, a set is fit only to be
// destroyed.
class EntrySet {
 public:
  EntrySet();
  ~EntrySet();
  EntrySet(const EntrySet&) = delete;
  EntrySet& operator=(const EntrySet&) = delete;

  // Copies a marker line whose companion is still to come; the copy is
  // valid until the next Start. Throws std::bad_alloc.
  SplitLine Start(std::string_view marker_line, size_t key_start);
  // Completes the started entry with a copy of its companion line, or
  // drops it when an earlier entry has an equal key. Throws std::bad_alloc.
  void Finish(std::string_view companion);
  // How far through its input the run is: bytes read so far, of how many
  // in all (0 when not known). The index then grows at once to the size
  // the entries so far point to for the whole input.
  void Reached(uint64_t taken, uint64_t expected) {
    taken_ = taken;
    expected_ = expected;
  }
  void Add(const HotlistEntry& entry) {
    Start(entry.marker_line, entry.key_start);
    Finish(entry.companion);
  }

  // Puts the kept entries in key order. Call once, after the last Finish.
  // Throws std::bad_alloc.
  void Order();

  size_t size() const { return count_; }
  // Bytes the kept entries take in all.
  size_t stored_bytes() const;
  // After Order: the i-th entry in key order.
  KeptEntry operator[](size_t i) const;

 private:
  struct Block;
  class Index;
  struct Place {
    char* at;
    size_t block;  // where `at` lies, or kSpare
  };

  // Where an entry's key lies, as a StoredKey whose tail starts `at`
  // bytes past the entry's start: it holds as the entry moves.
  struct KeyPlace {
    size_t head;
    size_t at;
    size_t size;
    StoredKey In(const char* entry) const { return {head, {entry + at, size}}; }
  };

  // An entry in the open block, its key not yet looked up. Those waiting
  // stand one after the other behind the kept bytes of the open block.
  struct Waiting {
    size_t size;
    uint64_t hash;
    KeyPlace key;
    size_t agree;  // how far, up to shared_ at its start, its key agrees with the model's
  };

  Place Room(size_t size);
  // Appends a block; gives its number. Throws std::bad_alloc.
  size_t AddBlock(BlockMemory bytes, size_t size, size_t used);
  // Bytes of the open block neither kept nor waiting.
  size_t Free() const;
  Index& index();  // made at first use
  // Looks up all waiting entries in one go, their slots in the index
  // asked for as each arrived: each is kept when its key is new.
  void Settle();
  // Counts the entry kept at `at`, whose key agrees with the model's
  // before `agree`, and narrows where all kept keys agree, so that the
  // sort starts there. The first becomes the model.
  void NoteKept(const char* at, size_t agree);
  // The input's expected bytes over those read so far, which is how many
  // times as many entries it should bring in all; 0 when not known.
  double Coming() const;
  // Calls visit(place, decoded) for each kept entry, in the order stored.
  template <typename Visit>
  void ForEachKept(Visit visit) const;
  // The entry at `place`, as stored_entry.h has places.
  static const char* At(const std::vector<Block>& blocks, uint64_t place);

  std::vector<Block> blocks_;
  size_t open_;        // the block new entries go to, if any
  BlockMemory spare_;  // an entry too large for a block, until kept
  size_t spare_size_ = 0;
  Place started_{nullptr, 0};  // the started entry's bytes
  size_t started_size_ = 0;    // its bytes so far
  KeyPlace started_key_{};
  uint64_t started_hash_ = 0;
  size_t started_agree_ = 0;
  // Few enough that the index slots asked for are still at hand when the
  // queue is settled: the writes of ordinary lines between evict them.
  std::array<Waiting, 16> queue_;
  size_t waiting_ = 0;
  size_t held_ = 0;               // bytes of the waiting entries
  std::unique_ptr<Index> index_;  // kept keys, while entries arrive
  BlockMemory order_memory_;
  OrderSlot* order_ = nullptr;  // kept entries in key order, after Order
  size_t count_ = 0;
  EntryModel model_;       // the first kept
  size_t shared_ = 0;      // all kept keys agree before this
  uint64_t taken_ = 0;     // bytes of the input read so far
  uint64_t expected_ = 0;  // of how many; 0 when not known
};

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_SET_H_
