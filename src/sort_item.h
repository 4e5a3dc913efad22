// What the sort of the entries moves: a digit of an entry's key, so that
// most of the sort's steps need no trip to the entry, and the entry's id.
//
// Contract:
// - A digit is ten folded key bytes from some depth on, most significant
//   first, zeros past the key's end, then how many of the key's bytes are
//   left there (kDigitMore meaning more than ten). For keys that fold
//   alike before that depth, digits order as CompareKeys does.
// - The id is the caller's name for the entry, below 2^kIdBits; the item
//   only carries it.
#ifndef HOTSIFT_SORT_ITEM_H_
#define HOTSIFT_SORT_ITEM_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "hotlist_entry.h"
#include "key_view.h"

namespace hotsift {

inline constexpr size_t kDigitBytes = 10;
inline constexpr uint64_t kDigitMore = kDigitBytes + 1;

class SortItem {
 public:
  static constexpr size_t kIdBits = 40;

  SortItem() = default;
  // The item of the entry `id`, its digit the key's bytes from `at` on.
  SortItem(const KeyView& key, size_t at, uint64_t id) {
    const size_t left = at < key.size() ? key.size() - at : 0;
    // LoadWord leaves zeros past the end, which fold to zeros.
    high_ = InMemoryOrder(FoldWord(LoadWord(key, at)));
    constexpr uint64_t kTwoBytes = uint64_t{0xffff} << 48;
    const uint64_t next = InMemoryOrder(FoldWord(LoadWord(key, at + 8))) & kTwoBytes;
    low_ = next | (std::min<uint64_t>(left, kDigitMore) << kIdBits) | (id & kIdMask);
  }

  uint64_t id() const { return low_ & kIdMask; }
  // The digit: its first eight bytes, most significant first, and then its
  // last two and the count, in the top bytes of digit_low.
  uint64_t digit_high() const { return high_; }
  uint64_t digit_low() const { return low_ & ~kIdMask; }
  // The count: how many of the key's bytes are left at the digit.
  uint64_t bytes_left() const { return (low_ >> kIdBits) & 0xff; }
  // The digit of `key` from `at` on, in place of this one's.
  void SetDigit(const KeyView& key, size_t at) { *this = SortItem(key, at, id()); }

 private:
  static constexpr uint64_t kIdMask = (uint64_t{1} << kIdBits) - 1;
  static_assert(kIdBits + 24 == 64, "the low word holds two key bytes, the count, the id");

  // The eight bytes of `word` in memory order, the first most significant.
  static uint64_t InMemoryOrder(uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) return word;
#if defined(__GNUC__)
    return __builtin_bswap64(word);
#else
    uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, word >>= 8) swapped = (swapped << 8) | (word & 0xff);
    return swapped;
#endif
  }

  uint64_t high_ = 0;
  uint64_t low_ = 0;
};

inline bool SameDigit(const SortItem& a, const SortItem& b) {
  return a.digit_high() == b.digit_high() && a.digit_low() == b.digit_low();
}
inline bool DigitBefore(const SortItem& a, const SortItem& b) {
  return a.digit_high() != b.digit_high() ? a.digit_high() < b.digit_high()
                                          : a.digit_low() < b.digit_low();
}

}  // namespace hotsift

#endif  // HOTSIFT_SORT_ITEM_H_
