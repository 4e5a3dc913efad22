#include "entry_set.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace hotsift {

// Entries live packed in large blocks, so that a million of them cost
// little more than their bytes and no block is ever moved.
struct EntrySet::Stored {
  size_t marker_size;
  size_t key_start;
  size_t companion_size;

  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  std::string_view marker_line() const { return {bytes(), marker_size}; }
  std::string_view companion() const { return {bytes() + marker_size, companion_size}; }
  std::string_view key() const { return marker_line().substr(key_start); }
};

namespace {

constexpr size_t kBlockSize = size_t{1} << 20;
// Larger entries get a block of their own, so a block wastes little.
constexpr size_t kLargeEntry = kBlockSize / 16;

size_t CheckedSum(size_t a, size_t b) {
  if (a > std::numeric_limits<size_t>::max() - b) throw std::bad_alloc();
  return a + b;
}

}  // namespace

char* EntrySet::Allocate(size_t size) {
  constexpr size_t kAlign = alignof(Stored);
  size = CheckedSum(size, kAlign - 1) & ~(kAlign - 1);
  if (size > free_size_) {
    const size_t block = size > kLargeEntry ? size : kBlockSize;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
    char* start = blocks_.back().get();
    // A block of its own is full at once; the current block stays open.
    if (size > kLargeEntry) return start;
    free_ = start;
    free_size_ = block;
  }
  char* out = free_;
  free_ += size;
  free_size_ -= size;
  return out;
}

void EntrySet::Add(const HotlistEntry& entry) {
  const size_t size =
      CheckedSum(CheckedSum(sizeof(Stored), entry.marker_line.size()), entry.companion.size());
  char* place = Allocate(size);
  auto* stored =
      new (place) Stored{entry.marker_line.size(), entry.key_start, entry.companion.size()};
  char* bytes = place + sizeof(Stored);
  if (!entry.marker_line.empty()) {
    std::memcpy(bytes, entry.marker_line.data(), entry.marker_line.size());
  }
  if (!entry.companion.empty()) {
    std::memcpy(bytes + entry.marker_line.size(), entry.companion.data(), entry.companion.size());
  }
  stored_.push_back(stored);
}

void EntrySet::Order() {
  // Stable, so the first added of equal keys leads its run and survives.
  std::stable_sort(stored_.begin(), stored_.end(), [](const Stored* a, const Stored* b) {
    return CompareKeys(a->key(), b->key()) < 0;
  });
  auto last = std::unique(stored_.begin(), stored_.end(), [](const Stored* a, const Stored* b) {
    return CompareKeys(a->key(), b->key()) == 0;
  });
  stored_.erase(last, stored_.end());
}

HotlistEntry EntrySet::operator[](size_t i) const {
  const Stored* stored = stored_[i];
  return {stored->marker_line(), stored->key_start, stored->companion()};
}

}  // namespace hotsift
