// The entries of one run: each kept by value, a later entry with the key
// of an earlier one dropped as it arrives, then all put in key order.
//
// The set composes four parts, each with its own contract:
// - EntryArena (entry_arena.h): the bytes of the stored entries, in blocks;
//   an entry is named by its offset.
// - EntryFormat (entry_format.h): how an entry is stored, its lines
//   sharing a prefix with the first entry's.
// - KeyIndex (key_index.h): which kept entry holds which key.
// - SortByKey (entry_order.h): the radix sort into key order.
//
// Words used here:
// - kept: stored for good, its key new. dropped: its key was kept before.
// - queue: the arriving entries not yet looked up, their index buckets
//   prefetched as each arrives; looked up together once a few have come,
//   and only those with new keys copied to the arena. Their bytes wait in
//   the staging buffer.
// - stored again: a kept entry whose prefix took bytes of the first key
//   past the depth, as the depth fell when a later key parted from the
//   first one sooner. Order stores it again with a shorter prefix; the
//   first copy stays in the arena until the set goes. Files whose early
//   entries share a long stem with the first meet this often.
// - depth: all kept keys fold alike before it; the sort starts there.
//
// Invariants:
// - A dropped entry takes no lasting room: it is looked up before it
//   takes any room in the arena, which until Order holds only kept
//   entries. A million copies of one key take no more memory than one. A
//   change that kept the last of equal keys instead must reuse the
//   earlier copy's room to keep this.
// - No kept key's prefix reaches past the depth once the set is ordered.
#ifndef HOTSIFT_ENTRY_SET_H_
#define HOTSIFT_ENTRY_SET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "block_memory.h"
#include "entry_arena.h"
#include "entry_format.h"
#include "entry_order.h"
#include "key_index.h"

namespace hotsift {

// After std::bad_alloc from any of its calls, a set is fit only to be
// destroyed.
class EntrySet {
 public:
  EntrySet() = default;
  EntrySet(const EntrySet&) = delete;
  EntrySet& operator=(const EntrySet&) = delete;

  // Copies a marker line whose companion is still to come. Each Start but
  // the last is followed by its Finish. Throws std::bad_alloc.
  void Start(std::string_view marker_line, size_t key_start);
  // The marker line started last, whole; only before its Finish. Throws
  // std::bad_alloc.
  std::string StartedMarkerLine() const;
  // Completes the started entry with a copy of its companion line, or
  // drops it when an earlier entry has an equal key. Throws std::bad_alloc.
  void Finish(std::string_view companion);

  // Puts the kept entries in key order. Call once, after the last Finish.
  // Throws std::bad_alloc.
  void Order();

  size_t size() const { return size_; }
  // After Order: appends the i-th entry in key order to `out`, each line
  // whole and followed by `end`; gives where its marker line's `end`
  // ends. Throws std::bad_alloc.
  size_t AppendTo(size_t i, std::string_view end, std::string& out) const;

  // The memory the arena, the staging buffer and the index hold.
  size_t bytes() const;

 private:
  struct Queued {
    uint64_t hash;
    size_t size;
    // Where its key stops folding alike the first key's, at most the
    // set's depth when it arrived: the set's depth once it is kept.
    size_t depth;
  };

  // Room for `size` more bytes after the staged ones. Throws std::bad_alloc.
  char* StagingRoom(size_t size);
  // Each stores a line after the queued entries; gives its stored size.
  size_t StageMarker(std::string_view line, size_t key_start);
  size_t StageCompanion(std::string_view line);
  // Looks up the queued entries and keeps those whose keys are new.
  void InsertQueued();
  // Copies a queued entry to the arena.
  void Keep(const char* entry, size_t size, size_t depth);
  // Stores a kept entry again with no prefix past the depth; gives its
  // new offset.
  uint64_t StoreAgain(uint64_t offset);

  EntryArena arena_;
  EntryFormat format_;
  std::optional<KeyIndex<EntryArena::kOffsetBits>> index_;  // while entries arrive
  // Few enough that the buckets prefetched are still at hand when looked
  // at, many enough that their misses overlap.
  std::array<Queued, 16> queue_{};
  size_t queued_ = 0;
  // The staging buffer: the queued entries, then the started one,
  // `staged_size_` bytes of `staged_capacity_`, never cleared, since every
  // byte is written before it is read.
  std::unique_ptr<char[]> staged_;
  size_t staged_size_ = 0;
  size_t staged_capacity_ = 0;
  Queued started_{};  // its size is the marker line's
  size_t size_ = 0;
  size_t key_bytes_ = 0;
  size_t depth_ = 0;
  BlockMemory order_memory_;
  SortItem* order_ = nullptr;  // kept entries in key order, after Order
};

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_SET_H_
