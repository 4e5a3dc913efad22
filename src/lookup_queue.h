// The entries that have arrived and wait to be looked up in the key index:
// looked up a few at a time, so that the misses of their buckets, each
// prefetched as its entry arrives, overlap. Their bytes wait in the
// staging buffer, in the order they came, the entry still arriving last.
//
// Contract:
// - An entry arrives in steps: Open with its key's hash; then its bytes,
//   in pieces, each written to the room Reserve gives and kept by Append;
//   then Close queues it. Until then it is the open entry.
// - Drain hands over every queued entry, in the order they came, and
//   empties the queue; an open entry's bytes go with it. A buffer that a
//   huge entry grew past kMostKept is let go there.
// - The queue never looks into the bytes it holds.
// - After std::bad_alloc a queue is fit only to be destroyed.
#ifndef HOTSIFT_LOOKUP_QUEUE_H_
#define HOTSIFT_LOOKUP_QUEUE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace hotsift {

class LookupQueue {
 public:
  // Few enough that the buckets prefetched are still at hand when looked
  // at, many enough that their misses overlap.
  static constexpr size_t kEntries = 16;
  // A huge line once queued need not hold its memory for good.
  static constexpr size_t kMostKept = size_t{1} << 21;

  LookupQueue() = default;
  LookupQueue(const LookupQueue&) = delete;
  LookupQueue& operator=(const LookupQueue&) = delete;

  void Open(uint64_t hash) { open_ = {hash, 0}; }
  // Room for `size` more bytes of the open entry. Throws std::bad_alloc.
  char* Reserve(size_t size) {
    return size <= capacity_ - staged_size_ ? staged_.get() + staged_size_ : Grow(size);
  }
  // Keeps the first `size` bytes of the room last reserved.
  void Append(size_t size) {
    staged_size_ += size;
    open_.size += size;
  }
  // The open entry's bytes so far, valid until the next Reserve.
  std::string_view open_entry() const {
    return {staged_.get() + staged_size_ - open_.size, open_.size};
  }
  // Queues the open entry; gives true once the queue is full.
  bool Close() {
    queued_[count_++] = open_;
    open_ = {};
    return count_ == kEntries;
  }

  size_t size() const { return count_; }
  // Calls each(hash, bytes) for every queued entry.
  template <typename Each>
  void Drain(Each each);

  // The memory the staging buffer takes.
  size_t bytes() const { return capacity_; }

 private:
  struct Queued {
    uint64_t hash;
    size_t size;
  };

  char* Grow(size_t size);

  std::array<Queued, kEntries> queued_{};
  size_t count_ = 0;
  Queued open_{};
  // The staging buffer: the queued entries, then the open one,
  // `staged_size_` bytes of `capacity_`, never cleared, since every byte
  // is written before it is read.
  std::unique_ptr<char[]> staged_;
  size_t staged_size_ = 0;
  size_t capacity_ = 0;
};

template <typename Each>
void LookupQueue::Drain(Each each) {
  const char* entry = staged_.get();
  for (size_t i = 0; i < count_; ++i) {
    each(queued_[i].hash, std::string_view(entry, queued_[i].size));
    entry += queued_[i].size;
  }
  count_ = 0;
  open_ = {};
  staged_size_ = 0;
  if (capacity_ > kMostKept) {
    staged_.reset();
    capacity_ = 0;
  }
}

}  // namespace hotsift

#endif  // HOTSIFT_LOOKUP_QUEUE_H_
