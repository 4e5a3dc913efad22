/*
 * Moves the staged bytes into a larger buffer once Reserve finds too little room.
 */
#include "lookup_queue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace hotsift {

char* LookupQueue::Grow(size_t size) {
  if (size > SIZE_MAX / 2 - staged_size_) throw std::bad_alloc();
  // With 3000 of 4096 bytes staged, asking for 2000 more gives 8192.
  const size_t capacity = std::max({staged_size_ + size, 2 * capacity_, size_t{4096}});
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  // At the first growth staged_ is null, which memcpy must not be given.
  if (staged_size_ != 0) std::memcpy(grown.get(), staged_.get(), staged_size_);
  staged_ = std::move(grown);
  capacity_ = capacity;
  return staged_.get() + staged_size_;
}

}  // namespace hotsift
