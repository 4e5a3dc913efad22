// How the entry set keeps one entry in a block of its arena: the key
// start, then each line as its size, how many of its first bytes are the
// same line's of the first kept entry (its head), and the rest. Sizes are
// in 7-bit groups, so that most take one byte. Only the entry set, its
// sort and their tests include this.
#ifndef HOTSIFT_ENTRY_LAYOUT_H_
#define HOTSIFT_ENTRY_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// `line` less its first `head` bytes, after its sizes; gives where it
// ends.
inline char* PutLine(char* out, std::string_view line, size_t head) {
  out = PutSize(PutSize(out, line.size()), head);
  if (line.size() > head) std::memcpy(out, line.data() + head, line.size() - head);
  return out + (line.size() - head);
}

// A line as kept: its first `head` bytes are the first entry's, then `rest`.
struct KeptLine {
  size_t head = 0;
  std::string_view rest;
};

inline const char* GetLine(const char* at, KeptLine& line) {
  size_t size = 0;
  at = GetSize(GetSize(at, size), line.head);
  line.rest = {at, size - line.head};
  return at + line.rest.size();
}

// The entry kept at `at`; gives where the next one starts.
inline const char* GetEntry(const char* at, size_t& key_start, KeptLine& marker,
                            KeptLine& companion) {
  return GetLine(GetLine(GetSize(at, key_start), marker), companion);
}

inline const char* NextEntry(const char* at) {
  size_t key_start = 0;
  KeptLine marker;
  KeptLine companion;
  return GetEntry(at, key_start, marker, companion);
}

// A key as kept: its first `head` bytes are the first entry's key's. A
// marker line's head reaches into its key only when its key starts where
// the first entry's does.
struct KeptKey {
  size_t head;
  std::string_view tail;
  size_t size() const { return head + tail.size(); }
};

inline KeptKey KeyIn(size_t key_start, const KeptLine& marker) {
  if (marker.head <= key_start) return {0, marker.rest.substr(key_start - marker.head)};
  return {marker.head - key_start, marker.rest};
}

inline KeptKey KeyAt(const char* at) {
  size_t key_start = 0;
  KeptLine marker;
  GetLine(GetSize(at, key_start), marker);
  return KeyIn(key_start, marker);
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
