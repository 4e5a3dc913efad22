// The sort of the entry set: entries with unique keys put in the order of
// CompareKeys, by digits of ten folded key bytes. Only the entry set and
// its tests include this.
#ifndef HOTSIFT_ENTRY_ORDER_H_
#define HOTSIFT_ENTRY_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "entry_layout.h"

namespace hotsift {

// One digit of a key: the ten folded bytes from `depth` on, most
// significant first, zeros past the end, then how many bytes are left
// there (kDigitMore meaning more than ten). For keys that fold alike
// before `depth`, digits order as CompareKeys does. `high` holds the
// first eight bytes; `low` the other two and the count in its top
// kDigitLowBits, zeros below them.
inline constexpr size_t kDigitBytes = 10;
inline constexpr uint64_t kDigitMore = kDigitBytes + 1;
inline constexpr size_t kDigitLowBits = 24;
static_assert(kPlaceBits + kDigitLowBits == 64, "a slot's low word holds the place too");

struct Digit {
  uint64_t high;
  uint64_t low;
};

Digit KeyDigit(std::string_view key, size_t depth);

// What the sort looks at: one digit of the key, so that most steps need
// no trip to the entry, and where the entry is.
struct OrderSlot {
  uint64_t digit;  // the digit's high word
  uint64_t rest;   // its low word above, the entry's place below
};

inline uint64_t PlaceIn(const OrderSlot& slot) { return slot.rest & kPlaceMask; }

OrderSlot SlotOf(Digit digit, uint64_t place);

// Sorts [first, last) by key. Their keys must all differ and fold alike
// before `depth`, and the slots hold their digits from there. Places are
// into `blocks`, the starts of the blocks; `key_bytes` is the size of all
// the keys together. Throws std::bad_alloc.
void SortByKey(OrderSlot* first, OrderSlot* last, const char* const* blocks, size_t key_bytes,
               size_t depth);

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_ORDER_H_
