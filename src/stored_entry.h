// How the entry set keeps one entry in its blocks: marker size, key
// start, marker line, companion size, companion line, the sizes in 7-bit
// groups so that most take one byte. Only the entry set includes this.
#ifndef HOTSIFT_STORED_ENTRY_H_
#define HOTSIFT_STORED_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hotsift {

// Where an entry is kept: its block's number above kOffsetBits, its
// offset in the block below, kPlaceBits in all.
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

struct StoredEntry {
  std::string_view marker_line;
  size_t key_start;
  std::string_view companion;
  const char* end;  // where the next entry of the block starts
  std::string_view key() const { return marker_line.substr(key_start); }
};

inline StoredEntry Decode(const char* at) {
  StoredEntry out;
  size_t size = 0;
  at = GetSize(at, size);
  at = GetSize(at, out.key_start);
  out.marker_line = {at, size};
  at = GetSize(at + size, size);
  out.companion = {at, size};
  out.end = at + size;
  return out;
}

// Only the key of the entry at `at`, for those that need no more of it.
inline std::string_view DecodeKey(const char* at) {
  size_t size = 0;
  size_t key_start = 0;
  at = GetSize(GetSize(at, size), key_start);
  return {at + key_start, size - key_start};
}

// Asks for the cache line at `p`. The empty asm is an effect GCC must
// keep: without it, GCC at -O2 takes a function that only asks, such as
// the sort's PrefetchKey or the index's Prefetch, as free of effects and
// drops every call to it.
inline void Prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
  asm volatile("" : : "r"(p));
#else
  (void)p;
#endif
}

// Asks for the byte `offset` past `at`, which may lie beyond the entry
// or its block: the address is only asked for, never read, so it is
// formed as a number.
inline void PrefetchPast(const char* at, size_t offset) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a hint, never read through
  Prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(at) + offset));
}

}  // namespace hotsift

#endif  // HOTSIFT_STORED_ENTRY_H_
