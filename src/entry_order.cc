#include "entry_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "entry_format.h"
#include "hotlist_entry.h"
#include "prefetch.h"

namespace hotsift {
namespace {

// The eight bytes of `word` in memory order, the first most significant.
uint64_t InMemoryOrder(uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) return word;
#if defined(__GNUC__)
  return __builtin_bswap64(word);
#else
  uint64_t swapped = 0;
  for (int i = 0; i < 8; ++i, word >>= 8) swapped = (swapped << 8) | (word & 0xff);
  return swapped;
#endif
}

constexpr uint64_t kDigitMask = ~EntryArena::kOffsetMask;

bool SameDigit(const SortItem& a, const SortItem& b) {
  return a.high == b.high && ((a.low ^ b.low) & kDigitMask) == 0;
}
bool DigitBefore(const SortItem& a, const SortItem& b) {
  return a.high != b.high ? a.high < b.high : (a.low & kDigitMask) < (b.low & kDigitMask);
}
uint64_t BytesLeft(const SortItem& item) { return (item.low >> EntryArena::kOffsetBits) & 0xff; }
// The digit of `key` from `depth` on, in place of the item's.
void SetDigit(SortItem& item, std::string_view key, size_t depth) {
  item = ItemOf(key, depth, OffsetIn(item));
}

// The byte at `position` of an item's digit, the key bytes and then the
// count: in the high word or the low one, at `shift`, found once a pass.
struct DigitByteAt {
  explicit DigitByteAt(int position) : high(position < 8), shift(56 - 8 * (position % 8)) {}
  int operator()(const SortItem& item) const {
    return static_cast<int>(((high ? item.high : item.low) >> shift) & 0xff);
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
    high |= item->high ^ first->high;
    low |= (item->low ^ first->low) & kDigitMask;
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
void RadixSort(SortItem* first, SortItem* last, int position = 0) {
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

// Bytes the sort may read looking for where keys part, for each byte of
// all keys: more reads further ahead for keys sharing long prefixes, less
// bounds what keys made to part one at a time can cost.
constexpr size_t kBudgetPerKeyByte = 2;

// How many items ahead the sort prefetches keys: far enough to hide a miss,
// near enough that the key is still at hand when read.
constexpr ptrdiff_t kAhead = 16;

// Where a key's bytes at the sort's first depth most likely are in its
// entry, past the numbers and the marker text before it: prefetched with
// the entry's start, so that a key a cache line in costs no second miss.
constexpr size_t kLikelyKeyStart = 16;

// A run of items whose digits tied, to be sorted on from `depth`.
struct Tie {
  SortItem* first;
  SortItem* last;
  size_t depth;  // digits start here; the keys fold alike before it
};

// The part of the sort that reads keys: ties of digits are told apart by
// reading further into their keys.
class KeySort {
 public:
  KeySort(const EntryArena& arena, size_t key_bytes, size_t depth)
      : arena_(arena),
        depth_(depth),
        budget_(key_bytes <= SIZE_MAX / kBudgetPerKeyByte ? key_bytes * kBudgetPerKeyByte
                                                          : SIZE_MAX) {}

  // Throws std::bad_alloc.
  void Sort(SortItem* first, SortItem* last);

 private:
  const char* Entry(const SortItem& item) const { return arena_.At(OffsetIn(item)); }
  // The key's bytes from `at` on, which its prefix never reaches.
  std::string_view KeyFrom(const SortItem& item, size_t at) const {
    return EntryFormat::KeyFrom(Entry(item), at);
  }
  // Prefetches the keys of the items from `at` to kAhead past it in the tie
  // being looked at, each once: ties are often short, and asking only
  // within each would leave the first of every tie to wait.
  void Ahead(const SortItem* at, size_t depth) {
    ahead_ = std::max(ahead_, at);  // none for the items passed over
    const SortItem* const to = ahead_end_ - at > kAhead ? at + kAhead : ahead_end_;
    for (; ahead_ < to; ++ahead_) {
      const char* const entry = Entry(*ahead_);
      Prefetch(entry);
      Prefetch(entry, kLikelyKeyStart + depth - depth_);
    }
  }
  size_t NextDigits(SortItem* first, SortItem* last, size_t next);
  void SortTie(const Tie& tie);

  const EntryArena& arena_;
  size_t depth_;  // where the sort starts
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
size_t KeySort::NextDigits(SortItem* first, SortItem* last, size_t next) {
  const std::string_view first_key = KeyFrom(*first, next);
  size_t common = first_key.size();  // where the keys stop folding alike, past `next`
  bool looking = true;
  for (SortItem* item = first; item < last; ++item) {
    Ahead(item, next);
    const std::string_view key = KeyFrom(*item, next);
    SetDigit(*item, key, 0);
    if (looking && item != first && common >= kDigitBytes) {
      const size_t limit = std::min(budget_, common);
      const size_t alike = CommonFoldedPrefix(first_key.substr(0, limit), key.substr(0, limit));
      budget_ -= alike;
      if (alike == limit && limit < common) looking = false;  // spent: where they part is unknown
      common = std::min(common, alike);
    }
  }
  if (!looking || common < kDigitBytes || last - first < 2) return next;
  for (SortItem* item = first; item < last; ++item) {
    if (last - item > kAhead) Prefetch(Entry(item[kAhead]));
    SetDigit(*item, KeyFrom(*item, next), common);
  }
  return next + common;
}

// Sorts one tie by its digits, and notes each tie still to be told apart.
void KeySort::SortTie(const Tie& tie) {
  RadixSort(tie.first, tie.last);
  const size_t next = tie.depth + kDigitBytes;
  ahead_ = tie.first;
  ahead_end_ = tie.last;
  for (SortItem* run = tie.first; run < tie.last;) {
    SortItem* end = run + 1;
    while (end < tie.last && SameDigit(*end, *run)) ++end;
    // Unique keys never tie on a digit that holds their ends.
    if (end - run > 1 && BytesLeft(*run) == kDigitMore) {
      ties_.push_back({run, end, NextDigits(run, end, next)});
    }
    run = end;
  }
}

// Digit by digit, most significant first: each tie is sorted again by the
// digit after the bytes all its keys share. A list of ties, not
// recursion: keys may be megabytes long.
void KeySort::Sort(SortItem* first, SortItem* last) {
  ties_ = {{first, last, depth_}};
  while (!ties_.empty()) {
    const Tie tie = ties_.back();
    ties_.pop_back();
    SortTie(tie);
  }
}

}  // namespace

SortItem ItemOf(std::string_view key, size_t depth, uint64_t offset) {
  const size_t left = depth < key.size() ? key.size() - depth : 0;
  // LoadWord leaves zeros past the end, which fold to zeros.
  const uint64_t high = InMemoryOrder(FoldWord(LoadWord(key, depth)));
  constexpr uint64_t kTwoBytes = uint64_t{0xffff} << 48;
  const uint64_t next = InMemoryOrder(FoldWord(LoadWord(key, depth + 8))) & kTwoBytes;
  return {high, next | (std::min<uint64_t>(left, kDigitMore) << (64 - kDigitLowBits)) |
                    (offset & EntryArena::kOffsetMask)};
}

void SortByKey(SortItem* first, SortItem* last, const EntryArena& arena, size_t key_bytes,
               size_t depth) {
  if (last - first > 1) KeySort(arena, key_bytes, depth).Sort(first, last);
}

}  // namespace hotsift
