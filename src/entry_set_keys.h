// The entry set's own ways of reading keys, eight bytes at a time: a hash
// and digits for sorting, both folding exactly as CompareKeys does, and
// the unfolded prefix lines share. Only the entry set, its sort and
// their tests include this.
#ifndef HOTSIFT_ENTRY_SET_KEYS_H_
#define HOTSIFT_ENTRY_SET_KEYS_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "hotlist_entry.h"

#if (defined(__SSE2__) && defined(__x86_64__)) || defined(_M_X64)
#include <emmintrin.h>
#define HOTSIFT_FOLD_SSE2 1
#endif

namespace hotsift {

// The eight bytes at `at`, in memory order.
inline uint64_t Load8(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// How many first bytes `a` and `b` share, unfolded.
inline size_t ExactPrefix(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  size_t at = 0;
  for (; at + 8 <= common; at += 8) {
    const uint64_t diff = Load8(a.data() + at) ^ Load8(b.data() + at);
    if (diff != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                 : std::countl_zero(diff);
      return at + static_cast<size_t>(bit) / 8;
    }
  }
  while (at < common && a[at] == b[at]) ++at;
  return at;
}

// Up to eight bytes of `bytes` from `at`, zeros past the end, in memory
// order.
inline uint64_t LoadWord(std::string_view bytes, size_t at) {
  uint64_t word = 0;
  if (at + 8 <= bytes.size()) {
    std::memcpy(&word, bytes.data() + at, 8);  // one load
  } else if (bytes.size() >= 8 && at < bytes.size()) {
    // The last eight bytes, shifted so that those before `at` fall out.
    std::memcpy(&word, bytes.data() + bytes.size() - 8, 8);
    const size_t drop = 8 * (8 - (bytes.size() - at));
    word = std::endian::native == std::endian::little ? word >> drop : word << drop;
  } else if (at < bytes.size()) {
    std::memcpy(&word, bytes.data() + at, bytes.size() - at);
  }
  return word;
}

// Folds A-Z to a-z in all eight bytes at once, and nothing else.
inline uint64_t FoldWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = kOnes * 0x80;
  const uint64_t low = word & ~kHigh;
  const uint64_t from_a = low + kOnes * (0x80 - 'A');      // top bit set at 'A' and above
  const uint64_t past_z = low + kOnes * (0x80 - 'Z' - 1);  // top bit set past 'Z'
  const uint64_t upper = from_a & ~past_z & ~word & kHigh;
  return word | (upper >> 2);  // 0x80 >> 2 is the case bit
}

// FoldWord of the eight bytes at `at` and of the eight after them: long
// keys are hashed mostly here.
inline void FoldTwoWords(const char* at, uint64_t& first, uint64_t& second) {
#if defined(HOTSIFT_FOLD_SSE2)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // 'A' to 'Z' land on the lowest signed bytes, -128 to -103.
  const __m128i moved = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - 'A')));
  const __m128i upper = _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + 26)));
  const __m128i folded = _mm_or_si128(bytes, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
  first = static_cast<uint64_t>(_mm_cvtsi128_si64(folded));
  second = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(folded, folded)));
#else
  first = FoldWord(Load8(at));
  second = FoldWord(Load8(at + 8));
#endif
}

// Equal for keys that CompareKeys finds equal.
inline uint64_t KeyHash(std::string_view key) {
  constexpr uint64_t kMix = 0x9e3779b97f4a7c15;
  constexpr uint64_t kMixOther = 0xc2b2ae3d27d4eb4f;
  // Two lanes, so that long keys are not one long chain of multiplies.
  uint64_t hash = key.size() * kMix;
  uint64_t other = ~hash;
  size_t at = 0;
  for (; at + 16 <= key.size(); at += 16) {
    uint64_t first = 0;
    uint64_t second = 0;
    FoldTwoWords(key.data() + at, first, second);
    hash = std::rotl((hash ^ first) * kMix, 29);
    other = std::rotl((other ^ second) * kMixOther, 31);
  }
  for (; at < key.size(); at += 8)
    hash = std::rotl((hash ^ FoldWord(LoadWord(key, at))) * kMix, 29);
  hash ^= std::rotl(other, 17);
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccd;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53;
  return hash ^ (hash >> 33);
}

// Where two keys first differ once folded, looking from `from` on; the
// shorter size when one begins the other.
inline size_t CommonFoldedPrefix(std::string_view a, std::string_view b, size_t from) {
  const size_t common = std::min(a.size(), b.size());
  size_t at = from;
  // Equal bytes are equal once folded: most of a shared prefix is passed
  // sixteen bytes at a time.
  while (at + 16 <= common && Load8(a.data() + at) == Load8(b.data() + at) &&
         Load8(a.data() + at + 8) == Load8(b.data() + at + 8)) {
    at += 16;
  }
  for (; at < common; at += 8) {
    const uint64_t wa = LoadWord(a, at);
    const uint64_t wb = LoadWord(b, at);
    if (wa == wb) continue;
    const uint64_t diff = FoldWord(wa) ^ FoldWord(wb);
    if (diff != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                 : std::countl_zero(diff);
      return std::min(common, at + static_cast<size_t>(bit) / 8);
    }
  }
  return common;
}

// What CompareKeys gives for keys equal before `from`, found from where
// they part.
inline int CompareFolded(std::string_view a, std::string_view b, size_t from = 0) {
  const size_t at = CommonFoldedPrefix(a, b, from);
  if (at < a.size() && at < b.size()) {
    const uint64_t fa = FoldWord(static_cast<unsigned char>(a[at]));
    const uint64_t fb = FoldWord(static_cast<unsigned char>(b[at]));
    return fa < fb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

inline bool SameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CommonFoldedPrefix(a, b, 0) == a.size();
}

// One digit of a key for sorting by digits: the ten folded bytes from
// `depth` on, most significant first, zeros past the end, then how many
// bytes are left there (kDigitMore meaning more than ten). For keys
// equal before `depth`, digits order as CompareKeys does. `high` holds
// the first eight bytes; `low` the other two and the count in its top
// kDigitLowBits, zeros below them.
inline constexpr size_t kDigitBytes = 10;
inline constexpr uint64_t kDigitMore = kDigitBytes + 1;
inline constexpr size_t kDigitLowBits = 24;

struct Digit {
  uint64_t high;
  uint64_t low;
};

// The eight bytes of `word` in memory order, the first most significant.
inline uint64_t InMemoryOrder(uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) return word;
#if defined(__GNUC__)
  return __builtin_bswap64(word);
#else
  uint64_t swapped = 0;
  for (int i = 0; i < 8; ++i, word >>= 8) swapped = (swapped << 8) | (word & 0xff);
  return swapped;
#endif
}

inline Digit KeyDigit(std::string_view key, size_t depth) {
  const size_t left = depth < key.size() ? key.size() - depth : 0;
  // LoadWord leaves zeros past the end, which fold to zeros.
  const uint64_t high = InMemoryOrder(FoldWord(LoadWord(key, depth)));
  constexpr uint64_t kTwoBytes = uint64_t{0xffff} << 48;
  const uint64_t next = InMemoryOrder(FoldWord(LoadWord(key, depth + 8))) & kTwoBytes;
  return {high, next | (std::min<uint64_t>(left, kDigitMore) << (64 - kDigitLowBits))};
}

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_SET_KEYS_H_
