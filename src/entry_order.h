// The sort of the entry set: stored entries with unique keys put in the
// order of CompareKeys. Only the entry set includes this.
#ifndef HOTSIFT_ENTRY_ORDER_H_
#define HOTSIFT_ENTRY_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stored_entry.h"

namespace hotsift {

// What the sort looks at: one digit of the key, so that most steps need
// no trip to the stored bytes, and where the entry is.
struct OrderSlot {
  uint64_t digit;  // the digit's high word
  uint64_t rest;   // its low word above, the entry's place below
};

inline uint64_t PlaceIn(const OrderSlot& slot) { return slot.rest & kPlaceMask; }

// The slot of the entry at `place`, as stored_entry.h has places, whose
// key has `digit` at the sort's depth.
OrderSlot SlotOf(Digit digit, uint64_t place);

// Sorts [first, last) by key. Their keys must all differ and agree before
// `depth`, and the slots hold their digits from there. Places are into
// `blocks`, the starts of the blocks; `model_key` is the key stored keys
// share bytes with; `key_bytes` is the size of all the keys together.
// Throws std::bad_alloc.
void SortByKey(OrderSlot* first, OrderSlot* last, const char* const* blocks,
               std::string_view model_key, size_t key_bytes, size_t depth);

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_ORDER_H_
