// The entries of one run: each kept by value, then put in
// ascending key order with only the first added of equal keys left.
#ifndef HOTSIFT_ENTRY_SET_H_
#define HOTSIFT_ENTRY_SET_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hotlist_entry.h"

namespace hotsift {

class EntrySet {
 public:
  EntrySet() = default;
  EntrySet(const EntrySet&) = delete;
  EntrySet& operator=(const EntrySet&) = delete;

  // Stores a copy of both lines; `entry` may be reused at once.
  // Throws std::bad_alloc when storage runs out.
  void Add(const HotlistEntry& entry);

  // Sorts by key, keeping the first added of equal keys. Call once, after
  // the last Add. Throws std::bad_alloc when storage runs out.
  void Order();

  size_t size() const { return slots_.size(); }
  HotlistEntry operator[](size_t i) const;

 private:
  struct Stored;  // lengths followed by the bytes of both lines
  // What the sort looks at: one digit of the key, so that most steps
  // need no trip to the stored bytes.
  struct Slot {
    uint64_t digit;
    const Stored* stored;  // null once found to be a later duplicate
  };
  struct Run {  // slots [begin, end) whose keys agree before `depth`
    size_t begin;
    size_t end;
    size_t depth;
  };
  char* Allocate(size_t size);
  void SortRun(const Run& run, std::vector<Run>& runs);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  size_t free_size_ = 0;
  std::vector<Slot> slots_;
};

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_SET_H_
