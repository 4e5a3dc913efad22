// The quick-list entries of one run: each kept by value, then put in
// ascending key order with only the first added of equal keys left.
#ifndef HOTSIFT_ENTRY_SET_H_
#define HOTSIFT_ENTRY_SET_H_

#include <cstddef>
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

  // Sorts by key, keeping the first added of equal keys. Adding more
  // afterwards needs another call. Never allocates more than it can get.
  void Order();

  size_t size() const { return stored_.size(); }
  HotlistEntry operator[](size_t i) const;

 private:
  struct Stored;  // lengths followed by the bytes of both lines
  char* Allocate(size_t size);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  size_t free_size_ = 0;
  std::vector<const Stored*> stored_;
};

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_SET_H_
