#include "entry_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

namespace hotsift {
namespace {

// The byte at `position` of an item's digit, the key bytes and then the
// count: in the high word or the low one, at `shift`, found once a pass.
struct DigitByteAt {
  explicit DigitByteAt(int position) : high(position < 8), shift(56 - 8 * (position % 8)) {}
  int operator()(const SortItem& item) const {
    return static_cast<int>(((high ? item.digit_high() : item.digit_low()) >> shift) & 0xff);
  }
  bool high;
  int shift;
};
constexpr int kDigitPositions = static_cast<int>(kDigitBytes) + 1;

// Puts the items in order of their digit byte at `position`, in place;
// gives where each byte's items end.
std::array<ptrdiff_t, 256> Distribute(SortItem* first, SortItem* last, int position) {
  const DigitByteAt byte_of(position);
  std::array<ptrdiff_t, 256> next{};
  for (const SortItem* item = first; item < last; ++item) ++next[byte_of(*item)];
  std::array<ptrdiff_t, 256> end{};
  ptrdiff_t at = 0;
  for (int b = 0; b < 256; ++b) {
    const ptrdiff_t count = next[b];
    next[b] = at;
    at += count;
    end[b] = at;
  }
  for (int b = 0; b < 256; ++b) {
    while (next[b] < end[b]) {
      SortItem moving = first[next[b]];
      for (int home = byte_of(moving); home != b; home = byte_of(moving)) {
        std::swap(moving, first[next[home]++]);
      }
      first[next[b]++] = moving;
    }
  }
  return end;
}

// The first position from `position` on where the digits of [first,
// last) differ, or kDigitPositions where they are all equal.
int FirstDiffering(const SortItem* first, const SortItem* last, int position) {
  uint64_t high = 0;
  uint64_t low = 0;
  for (const SortItem* item = first; item < last; ++item) {
    high |= item->digit_high() ^ first->digit_high();
    low |= item->digit_low() ^ first->digit_low();
  }
  if (position < 8) {
    high &= ~uint64_t{0} >> (8 * position);
    if (high != 0) return std::countl_zero(high) / 8;
  } else {
    low &= ~uint64_t{0} >> (8 * (position - 8));
  }
  return low != 0 ? 8 + std::countl_zero(low) / 8 : kDigitPositions;
}

// This many items or fewer are sorted by comparing digits: a pass of the
// radix sort costs its 256 counters whatever the number of items.
constexpr ptrdiff_t kFewDigits = 128;

// The radix sort on the digits alone, one byte of them at a time from the
// top. Bytes all items share are skipped, so that no pass only finds them
// equal.
void RadixSort(SortItem* first, SortItem* last, int position) {
  if (last - first <= kFewDigits) {
    std::sort(first, last, DigitBefore);
    return;
  }
  position = FirstDiffering(first, last, position);
  if (position == kDigitPositions) return;
  const std::array<ptrdiff_t, 256> end = Distribute(first, last, position);
  if (position == kDigitPositions - 1) return;
  ptrdiff_t begin = 0;
  for (const ptrdiff_t stop : end) {
    if (stop - begin > 1) RadixSort(first + begin, first + stop, position + 1);
    begin = stop;
  }
}

}  // namespace

void SortDigits(SortItem* first, SortItem* last) { RadixSort(first, last, 0); }

}  // namespace hotsift
