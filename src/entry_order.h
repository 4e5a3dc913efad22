// The sort of the kept entries into key order: a most-significant-digit
// radix sort on digits of ten folded key bytes, then comparisons within
// the ties that digits leave.
//
// Contract:
// - The items sorted carry a digit of their key and their entry's offset
//   in the arena; keys are read from the arena through EntryFormat, only
//   to tell apart items that tie on a digit.
// - The keys must all differ, and fold alike before the depth the sort
//   starts at; the items hold their digits from there. The result is the
//   order of CompareKeys.
// - Reading keys to find where they part is bounded by a budget of bytes
//   in proportion to the keys' size, so that no shape of keys makes the
//   sort slower than one pass a digit.
#ifndef HOTSIFT_ENTRY_ORDER_H_
#define HOTSIFT_ENTRY_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "entry_arena.h"

namespace hotsift {

// A digit is ten folded key bytes from some depth on, most significant
// first, zeros past the key's end, then how many of the key's bytes are
// left there (kDigitMore meaning more than ten). For keys that fold alike
// before that depth, digits order as CompareKeys does.
inline constexpr size_t kDigitBytes = 10;
inline constexpr uint64_t kDigitMore = kDigitBytes + 1;

// What the sort moves: a digit of the key, so that most steps need no
// trip to the entry, and the entry's offset. `high` holds the digit's
// first eight bytes; `low` its last two and the count in its top
// kDigitLowBits, the offset below.
struct SortItem {
  uint64_t high;
  uint64_t low;
};
inline constexpr size_t kDigitLowBits = 24;
static_assert(EntryArena::kOffsetBits + kDigitLowBits == 64, "an item's low word holds the offset");

// The item of the entry at `offset`, its digit taken from `depth` on.
SortItem ItemOf(std::string_view key, size_t depth, uint64_t offset);

inline uint64_t OffsetIn(const SortItem& item) { return item.low & EntryArena::kOffsetMask; }

// Sorts [first, last) by key. `key_bytes` is the size of all the keys
// together, and `depth` where their digits start. Throws std::bad_alloc.
void SortByKey(SortItem* first, SortItem* last, const EntryArena& arena, size_t key_bytes,
               size_t depth);

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_ORDER_H_
