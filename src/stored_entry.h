// How the entry set keeps one entry in its blocks. Each line is kept as
// how many of its first bytes it shares with that line of the model, the
// first entry kept, and then the rest: marker rest size, marker bytes
// shared, key start, marker rest, companion rest size, companion bytes
// shared, companion rest. The numbers are in 7-bit groups, so that most
// take one byte. Only the entry set, its sort and their tests include
// this.
#ifndef HOTSIFT_STORED_ENTRY_H_
#define HOTSIFT_STORED_ENTRY_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "byte_io.h"
#include "entry_set_keys.h"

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

// The entry all others share their first bytes with, kept whole.
struct EntryModel {
  std::string_view marker_line;
  size_t key_start = 0;
  std::string_view companion;
  std::string_view key() const { return marker_line.substr(key_start); }
};

// A kept key: the model's first `head` key bytes, then `tail`. A key
// shares them only when its marker line does up to there, and its key
// starts where the model's does.
struct StoredKey {
  size_t head;
  std::string_view tail;
  size_t size() const { return head + tail.size(); }
};

// The key of a marker line kept as `rest` after `shared` bytes of the
// model's, its key at `key_start` of the whole line.
inline StoredKey KeyIn(std::string_view rest, size_t shared, size_t key_start) {
  if (shared <= key_start) return {0, rest.substr(key_start - shared)};
  return {shared - key_start, rest};
}

struct StoredEntry {
  size_t marker_shared;
  std::string_view marker_rest;
  size_t key_start;
  size_t companion_shared;
  std::string_view companion_rest;
  const char* end;  // where the next entry of the block starts

  StoredKey key() const { return KeyIn(marker_rest, marker_shared, key_start); }
  SplitLine marker_line(const EntryModel& model) const {
    return {model.marker_line.substr(0, marker_shared), marker_rest};
  }
  SplitLine companion(const EntryModel& model) const {
    return {model.companion.substr(0, companion_shared), companion_rest};
  }
};

inline StoredEntry Decode(const char* at) {
  StoredEntry out;
  size_t size = 0;
  at = GetSize(GetSize(GetSize(at, size), out.marker_shared), out.key_start);
  out.marker_rest = {at, size};
  at = GetSize(GetSize(at + size, size), out.companion_shared);
  out.companion_rest = {at, size};
  out.end = at + size;
  return out;
}

// Only the key of the entry at `at`, for those that need no more of it.
inline StoredKey DecodeKey(const char* at) {
  size_t size = 0;
  size_t shared = 0;
  size_t key_start = 0;
  at = GetSize(GetSize(GetSize(at, size), shared), key_start);
  return KeyIn({at, size}, shared, key_start);
}

// The bytes of `key` from `at` to where its head or its tail ends, in
// one piece; empty at its end.
inline std::string_view PieceAt(const StoredKey& key, std::string_view model_key, size_t at) {
  if (at < key.head) return model_key.substr(at, key.head - at);
  return key.tail.substr(std::min(at - key.head, key.tail.size()));
}

// CommonFoldedPrefix of two stored keys, looking from `from` up to
// `limit`: piece by piece, so that no key is copied out.
inline size_t CommonFoldedPrefix(const StoredKey& a, const StoredKey& b, std::string_view model_key,
                                 size_t from, size_t limit) {
  const size_t end = std::min({a.size(), b.size(), limit});
  size_t at = std::min(from, end);
  while (at < end) {
    const std::string_view pa = PieceAt(a, model_key, at);
    const std::string_view pb = PieceAt(b, model_key, at);
    const size_t n = std::min({pa.size(), pb.size(), end - at});
    const size_t agree = CommonFoldedPrefix(pa.substr(0, n), pb.substr(0, n), 0);
    at += agree;
    if (agree < n) break;
  }
  return at;
}

// CompareFolded of two stored keys equal before `from`.
inline int CompareFolded(const StoredKey& a, const StoredKey& b, std::string_view model_key,
                         size_t from) {
  const size_t at = CommonFoldedPrefix(a, b, model_key, from, SIZE_MAX);
  if (at < a.size() && at < b.size()) {
    const auto byte = [&](const StoredKey& key) {
      return FoldWord(static_cast<unsigned char>(PieceAt(key, model_key, at)[0]));
    };
    return byte(a) < byte(b) ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// KeyDigit of a stored key: the digit's bytes, and one more for its
// count, copied out of both pieces when the digit starts in the head.
inline Digit KeyDigit(const StoredKey& key, std::string_view model_key, size_t depth) {
  if (depth >= key.head) return KeyDigit(PieceAt(key, model_key, depth), 0);
  constexpr size_t kTaken = kDigitBytes + 1;
  char bytes[16];  // room for the two words KeyDigit may load
  size_t n = 0;
  for (size_t at = depth; n < kTaken && at < key.size();) {
    const std::string_view piece = PieceAt(key, model_key, at);
    const size_t take = std::min(piece.size(), kTaken - n);
    std::memcpy(bytes + n, piece.data(), take);
    n += take;
    at += take;
  }
  return KeyDigit(std::string_view(bytes, n), 0);
}

// True when two stored keys are equal keys.
inline bool SameKey(const StoredKey& a, const StoredKey& b, std::string_view model_key) {
  return a.size() == b.size() && CommonFoldedPrefix(a, b, model_key, 0, a.size()) == a.size();
}

// Writes the sizes before a line's rest, which comes next; gives where.
inline char* PutMarkerSizes(char* out, size_t rest, size_t shared, size_t key_start) {
  return PutSize(PutSize(PutSize(out, rest), shared), key_start);
}
inline char* PutCompanionSizes(char* out, size_t rest, size_t shared) {
  return PutSize(PutSize(out, rest), shared);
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
