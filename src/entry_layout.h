// How the entry set keeps one entry in a block of its arena: the marker
// line's size, its key start, the marker line, the companion's size, the
// companion. Sizes are in 7-bit groups, so that most take one byte. Only
// the entry set, its sort and their tests include this.
#ifndef HOTSIFT_ENTRY_LAYOUT_H_
#define HOTSIFT_ENTRY_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hotlist_entry.h"

namespace hotsift {

// An entry's place: its block's number above kOffsetBits, its offset in
// the block below, kPlaceBits in all. Blocks hold their entries below
// 2^kOffsetBits; a larger entry has a block of its own, at offset 0.
inline constexpr size_t kOffsetBits = 21;
inline constexpr size_t kPlaceBits = 40;
inline constexpr uint64_t kPlaceMask = (uint64_t{1} << kPlaceBits) - 1;

inline uint64_t PlaceOf(size_t block, size_t offset) {
  return (uint64_t{block} << kOffsetBits) | offset;
}

inline size_t BlockOf(uint64_t place) { return static_cast<size_t>(place >> kOffsetBits); }
inline size_t OffsetOf(uint64_t place) {
  return static_cast<size_t>(place & ((uint64_t{1} << kOffsetBits) - 1));
}

// `blocks` holds the start of each block.
inline const char* EntryAt(const char* const* blocks, uint64_t place) {
  return blocks[BlockOf(place)] + OffsetOf(place);
}

// The most bytes one size takes.
inline constexpr size_t kMaxSizeBytes = 10;

inline char* PutSize(char* out, uint64_t size) {
  while (size >= 0x80) {
    *out++ = static_cast<char>(size | 0x80);
    size >>= 7;
  }
  *out++ = static_cast<char>(size);
  return out;
}

inline const char* GetSize(const char* in, size_t& size) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*in++);
    value |= uint64_t{byte & 0x7fu} << shift;
    if (byte < 0x80) break;
  }
  size = static_cast<size_t>(value);
  return in;
}

// The entry kept at `at`; `end` is where the next one starts.
inline HotlistEntry Decode(const char* at, const char** end = nullptr) {
  HotlistEntry entry;
  size_t size = 0;
  at = GetSize(GetSize(at, size), entry.key_start);
  entry.marker_line = {at, size};
  at = GetSize(at + size, size);
  entry.companion = {at, size};
  if (end != nullptr) *end = at + size;
  return entry;
}

// Only the key of the entry at `at`.
inline std::string_view KeyAt(const char* at) {
  size_t size = 0;
  size_t key_start = 0;
  at = GetSize(GetSize(at, size), key_start);
  return {at + key_start, size - key_start};
}

// How many entries ahead a walk over scattered entries asks for their
// bytes: far enough to hide a miss, near enough to be there in time.
inline constexpr size_t kPrefetchAhead = 16;

// Asks for the cache line at `p`, which is never read here, so it may lie
// past any object. The empty asm keeps GCC from dropping the call as free
// of effects.
inline void Prefetch(const char* base, size_t offset = 0) {
#if defined(__GNUC__)
  const auto address = reinterpret_cast<uintptr_t>(base) + offset;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a hint, never read through
  const auto* p = reinterpret_cast<const void*>(address);
  __builtin_prefetch(p);
  asm volatile("" : : "r"(p));
#else
  (void)base;
  (void)offset;
#endif
}

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_LAYOUT_H_
