// The entries of one run: each kept by value, a later entry with the key
// of an earlier one dropped as it arrives, then all put in key order.
//
// The set composes four parts, each with its own contract, and owns none
// of their state:
// - EntryStore (entry_store.h): the kept entries, each named by an id,
//   their lines sharing a prefix with the first entry's.
// - LookupQueue (lookup_queue.h): the arriving entries not yet looked up.
// - KeyIndex (key_index.h): which kept entry holds which key.
// - SortByKey (entry_order.h): the radix sort into key order.
//
// Words used here:
// - kept: stored for good, its key new. dropped: its key was kept before.
// - the reference: the first entry kept, whose lines every later entry's
//   prefixes read.
//
// Invariants:
// - A dropped entry takes no lasting room: it is looked up before it
//   takes any room in the store, which holds only kept entries. A million
//   copies of one key take no more memory than one.
// - A change that kept the last of equal keys instead must keep this
//   too: the room of each copy a later one replaces is written over or
//   given back, so that the set holds no more than the first entry's room
//   and the kept copy (DroppedEntriesTakeNoLastingRoom checks that). The
//   reference is never written over, nor let go, even once a later copy
//   replaces it: every entry stored after it reads its bytes. Its room
//   stays beside the kept copy.
#ifndef HOTSIFT_ENTRY_SET_H_
#define HOTSIFT_ENTRY_SET_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "block_memory.h"
#include "entry_store.h"
#include "key_index.h"
#include "lookup_queue.h"
#include "sort_item.h"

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

  // Of an input of `total` bytes, `read` are read: makes room in the index
  // for the keys the whole would bring at the rate kept so far. A hint:
  // where its memory cannot be had, nothing changes. Throws std::bad_alloc
  // as Finish may.
  void Expect(uint64_t read, uint64_t total);

  // Puts the kept entries in key order. Call once, after the last Finish.
  // Throws std::bad_alloc.
  void Order();

  size_t size() const { return store_.size(); }
  // After Order: appends the i-th entry in key order to `out`, each line
  // whole and followed by `end`; gives where its marker line's `end`
  // ends. Throws std::bad_alloc.
  size_t AppendTo(size_t i, std::string_view end, std::string& out) const;

  // The memory the store, the queue and the index hold.
  size_t bytes() const;

 private:
  static_assert(EntryStore::kIdBits <= SortItem::kIdBits, "an item holds an entry's id");

  // Looks up the queued entries and keeps those whose keys are new.
  void InsertQueued();

  EntryStore store_;
  LookupQueue queue_;
  std::optional<KeyIndex<EntryStore::kIdBits>> index_;  // while entries arrive
  BlockMemory order_memory_;
  SortItem* order_ = nullptr;  // kept entries in key order, after Order
};

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_SET_H_
