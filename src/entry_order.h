// The sort of the entry set: stored entries with unique keys put in the
// order of CompareKeys. Only the entry set includes this.
#ifndef HOTSIFT_ENTRY_ORDER_H_
#define HOTSIFT_ENTRY_ORDER_H_

#include <cstddef>
#include <cstdint>

namespace hotsift {

// What the sort looks at: one digit of the key, so that most steps need
// no trip to the stored bytes.
struct OrderSlot {
  uint64_t digit;
  const char* entry;  // as stored_entry.h has it
};

// Sorts [first, last), whose keys must all differ, by key; `key_bytes`
// is the size of all their keys together.
void SortByKey(OrderSlot* first, OrderSlot* last, size_t key_bytes);

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_ORDER_H_
