// The sort of the kept entries into key order: a most-significant-digit
// radix sort on the items' digits (sort_item.h), then reads further into
// the keys within the ties that digits leave.
//
// Contract:
// - The sort knows an entry only by its item's id. It reads keys only
//   through what the caller hands it, and only to tell apart items that
//   tie on a digit: `key_from(id, at)` gives the entry's key from `at` on
//   as a KeyView, and `prefetch_key(id, at)` asks for those bytes ahead.
// - The keys must all differ, and fold alike before the depth the sort
//   starts at; the items hold their digits from there. The result is the
//   order of CompareKeys.
// - Reading keys to find where they part is bounded by a budget of bytes
//   in proportion to the keys' size, so that no shape of keys makes the
//   sort slower than one pass a digit.
#ifndef HOTSIFT_ENTRY_ORDER_H_
#define HOTSIFT_ENTRY_ORDER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "key_view.h"
#include "sort_item.h"

namespace hotsift {

// Sorts [first, last) by their digits alone.
void SortDigits(SortItem* first, SortItem* last);

namespace entry_order {

// Bytes the sort may read looking for where keys part, for each byte of
// all keys: more reads further ahead for keys sharing long prefixes, less
// bounds what keys made to part one at a time can cost.
inline constexpr size_t kBudgetPerKeyByte = 2;

// How many items ahead the sort prefetches keys: far enough to hide a miss,
// near enough that the key is still at hand when read.
inline constexpr ptrdiff_t kAhead = 16;

// The part of the sort that reads keys: ties of digits are told apart by
// reading further into their keys.
template <typename KeyFrom, typename PrefetchKey>
class KeySort {
 public:
  KeySort(KeyFrom key_from, PrefetchKey prefetch_key, size_t key_bytes)
      : key_from_(key_from),
        prefetch_key_(prefetch_key),
        budget_(key_bytes <= SIZE_MAX / kBudgetPerKeyByte ? key_bytes * kBudgetPerKeyByte
                                                          : SIZE_MAX) {}

  // Throws std::bad_alloc.
  void Sort(SortItem* first, SortItem* last, size_t depth);

 private:
  // A run of items whose digits tied, to be sorted on from `depth`.
  struct Tie {
    SortItem* first;
    SortItem* last;
    size_t depth;  // digits start here; the keys fold alike before it
  };

  KeyView KeyFromItem(const SortItem& item, size_t at) const { return key_from_(item.id(), at); }
  // Prefetches the keys of the items from `at` to kAhead past it in the tie
  // being looked at, each once: ties are often short, and asking only
  // within each would leave the first of every tie to wait.
  void Ahead(const SortItem* at, size_t depth) {
    ahead_ = std::max(ahead_, at);  // none for the items passed over
    const SortItem* const to = ahead_end_ - at > kAhead ? at + kAhead : ahead_end_;
    for (; ahead_ < to; ++ahead_) prefetch_key_(ahead_->id(), depth);
  }
  size_t NextDigits(SortItem* first, SortItem* last, size_t next);
  void SortTie(const Tie& tie);

  KeyFrom key_from_;
  PrefetchKey prefetch_key_;
  size_t budget_;
  std::vector<Tie> ties_;
  const SortItem* ahead_ = nullptr;  // keys prefetched up to here
  const SortItem* ahead_end_ = nullptr;
};

// Gives the keys of [first, last), which fold alike before `next`, their
// digits from `next` on; or, when they all fold alike further, from where
// they part, found on the same visit. Gives where the digits start.
//
// Looking for where they part reads bytes that digits might never need:
// keys made to part one at a time, one digit further each, would make
// that cost grow with the cube of their number. So all looking draws on
// the budget, bytes for the whole sort; once it is spent, digits go on
// a digit at a time, which costs at most a pass per digit.
template <typename KeyFrom, typename PrefetchKey>
size_t KeySort<KeyFrom, PrefetchKey>::NextDigits(SortItem* first, SortItem* last, size_t next) {
  const KeyView first_key = KeyFromItem(*first, next);
  size_t common = first_key.size();  // where the keys stop folding alike, past `next`
  bool looking = true;
  for (SortItem* item = first; item < last; ++item) {
    Ahead(item, next);
    const KeyView key = KeyFromItem(*item, next);
    item->SetDigit(key, 0);
    if (looking && item != first && common >= kDigitBytes) {
      const size_t limit = std::min(budget_, common);
      const size_t alike = CommonFoldedPrefix(first_key.First(limit), key.First(limit));
      budget_ -= alike;
      if (alike == limit && limit < common) looking = false;  // spent: where they part is unknown
      common = std::min(common, alike);
    }
  }
  if (!looking || common < kDigitBytes || last - first < 2) return next;
  for (SortItem* item = first; item < last; ++item) {
    if (last - item > kAhead) prefetch_key_(item[kAhead].id(), next);
    item->SetDigit(KeyFromItem(*item, next), common);
  }
  return next + common;
}

// Sorts one tie by its digits, and notes each tie still to be told apart.
template <typename KeyFrom, typename PrefetchKey>
void KeySort<KeyFrom, PrefetchKey>::SortTie(const Tie& tie) {
  SortDigits(tie.first, tie.last);
  const size_t next = tie.depth + kDigitBytes;
  ahead_ = tie.first;
  ahead_end_ = tie.last;
  for (SortItem* run = tie.first; run < tie.last;) {
    SortItem* end = run + 1;
    while (end < tie.last && SameDigit(*end, *run)) ++end;
    // Unique keys never tie on a digit that holds their ends.
    if (end - run > 1 && run->bytes_left() == kDigitMore) {
      ties_.push_back({run, end, NextDigits(run, end, next)});
    }
    run = end;
  }
}

// Digit by digit, most significant first: each tie is sorted again by the
// digit after the bytes all its keys share. A list of ties, not
// recursion: keys may be megabytes long.
template <typename KeyFrom, typename PrefetchKey>
void KeySort<KeyFrom, PrefetchKey>::Sort(SortItem* first, SortItem* last, size_t depth) {
  ties_ = {{first, last, depth}};
  while (!ties_.empty()) {
    const Tie tie = ties_.back();
    ties_.pop_back();
    SortTie(tie);
  }
}

}  // namespace entry_order

// Sorts [first, last) by key, the items' digits taken from `depth` on.
// `key_bytes` is the size of all the keys together. Throws std::bad_alloc.
template <typename KeyFrom, typename PrefetchKey>
void SortByKey(SortItem* first, SortItem* last, KeyFrom key_from, PrefetchKey prefetch_key,
               size_t key_bytes, size_t depth) {
  if (last - first > 1) {
    entry_order::KeySort<KeyFrom, PrefetchKey>(key_from, prefetch_key, key_bytes)
        .Sort(first, last, depth);
  }
}

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_ORDER_H_
