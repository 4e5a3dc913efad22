#include "entry_set.h"

#include <algorithm>
#include <cstddef>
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

// One digit of a key for sorting by digits: the seven folded bytes from
// `depth` on, big-endian, zeros past the end, then how many bytes are
// left there (8 meaning more than seven). For keys equal before `depth`
// digits order as CompareKeys does; equal digits below 8 mean equal keys.
constexpr size_t kDigitBytes = 7;
constexpr uint64_t kDigitMore = 8;

uint64_t KeyDigit(std::string_view key, size_t depth) {
  const size_t left = depth < key.size() ? key.size() - depth : 0;
  uint64_t digit = 0;
  for (size_t i = 0; i < kDigitBytes; ++i) {
    const unsigned char byte = i < left ? Folded(key[depth + i]) : 0;
    digit = (digit << 8) | byte;
  }
  return (digit << 8) | std::min<uint64_t>(left, kDigitMore);
}

// How far ahead a scan over stored entries asks for their bytes.
constexpr size_t kAhead = 8;

inline void Prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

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
  const size_t needed =
      CheckedSum(CheckedSum(sizeof(Stored), entry.marker_line.size()), entry.companion.size());
  char* place = Allocate(needed);
  auto* stored =
      new (place) Stored{entry.marker_line.size(), entry.key_start, entry.companion.size()};
  char* bytes = place + sizeof(Stored);
  if (!entry.marker_line.empty()) {
    std::memcpy(bytes, entry.marker_line.data(), entry.marker_line.size());
  }
  if (!entry.companion.empty()) {
    std::memcpy(bytes + entry.marker_line.size(), entry.companion.data(), entry.companion.size());
  }
  slots_.push_back({KeyDigit(entry.Key(), 0), stored});
}

// Sorts digit by digit, most significant first: each run of equal digits
// is sorted again by the next digit, until its keys are told apart or
// found equal. Stable at every step, so the first added of equal keys
// leads its run; the others are dropped. A list of runs, not recursion:
// keys may be megabytes long.
void EntrySet::Order() {
  std::vector<Run> runs = {{0, slots_.size(), 0}};
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    SortRun(run, runs);
  }
  std::erase_if(slots_, [](const Slot& slot) { return slot.stored == nullptr; });
}

void EntrySet::SortRun(const Run& run, std::vector<Run>& runs) {
  Slot* const first = slots_.data() + run.begin;
  Slot* const last = slots_.data() + run.end;
  std::stable_sort(first, last, [](const Slot& a, const Slot& b) { return a.digit < b.digit; });
  for (Slot* tie = first; tie < last;) {
    Slot* end = tie + 1;
    while (end < last && end->digit == tie->digit) ++end;
    if (end - tie > 1 && (tie->digit & 0xff) == kDigitMore) {
      const size_t depth = run.depth + kDigitBytes;
      for (Slot* slot = tie; slot < end; ++slot) {
        if (end - slot > static_cast<ptrdiff_t>(kAhead)) Prefetch(slot[kAhead].stored);
        slot->digit = KeyDigit(slot->stored->key(), depth);
      }
      runs.push_back({static_cast<size_t>(tie - slots_.data()),
                      static_cast<size_t>(end - slots_.data()), depth});
    } else {
      for (Slot* later = tie + 1; later < end; ++later) later->stored = nullptr;
    }
    tie = end;
  }
}

HotlistEntry EntrySet::operator[](size_t i) const {
  // Entries are taken in order and written out between takes: fetching
  // the next one now hides its cache miss behind those writes.
  if (i + 1 < slots_.size()) Prefetch(slots_[i + 1].stored);
  const Stored* stored = slots_[i].stored;
  return {stored->marker_line(), stored->key_start, stored->companion()};
}

}  // namespace hotsift
