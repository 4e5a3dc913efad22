#include "entry_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hotlist_entry.h"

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

bool operator==(const Digit& a, const Digit& b) { return a.high == b.high && a.low == b.low; }
bool operator<(const Digit& a, const Digit& b) {
  return a.high != b.high ? a.high < b.high : a.low < b.low;
}
Digit DigitOf(const OrderSlot& slot) { return {slot.digit, slot.rest & ~kPlaceMask}; }
uint64_t BytesLeft(const OrderSlot& slot) { return (slot.rest >> kPlaceBits) & 0xff; }
void SetDigit(OrderSlot& slot, Digit digit) {
  slot.digit = digit.high;
  slot.rest = digit.low | PlaceIn(slot);
}

// The byte at `position` of a slot's digit, the key bytes and then the
// count: in the high word or the low one, at `shift`, found once a pass.
struct DigitByteAt {
  explicit DigitByteAt(int position) : high(position < 8), shift(56 - 8 * (position % 8)) {}
  int operator()(const OrderSlot& slot) const {
    return static_cast<int>(((high ? slot.digit : slot.rest) >> shift) & 0xff);
  }
  bool high;
  int shift;
};
constexpr int kDigitPositions = static_cast<int>(kDigitBytes) + 1;

// Puts the slots in order of their digit byte at `position`; gives where
// each byte's slots end.
std::array<ptrdiff_t, 256> Distribute(OrderSlot* first, OrderSlot* last, int position) {
  const DigitByteAt byte_of(position);
  std::array<ptrdiff_t, 256> next{};
  for (const OrderSlot* slot = first; slot < last; ++slot) ++next[byte_of(*slot)];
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
      OrderSlot moving = first[next[b]];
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
int FirstDiffering(const OrderSlot* first, const OrderSlot* last, int position) {
  uint64_t high = 0;
  uint64_t low = 0;
  for (const OrderSlot* slot = first; slot < last; ++slot) {
    high |= slot->digit ^ first->digit;
    low |= (slot->rest ^ first->rest) & ~kPlaceMask;
  }
  if (position < 8) {
    high &= ~uint64_t{0} >> (8 * position);
    if (high != 0) return std::countl_zero(high) / 8;
  } else {
    low &= ~uint64_t{0} >> (8 * (position - 8));
  }
  return low != 0 ? 8 + std::countl_zero(low) / 8 : kDigitPositions;
}

// Runs no longer than this are sorted by comparing digits.
constexpr ptrdiff_t kFewDigits = 128;

// Sorts by digit alone, one byte of it at a time from the top: for many
// slots this costs less than comparing them. Bytes all slots share are
// skipped, so that no pass only finds them equal.
void SortDigits(OrderSlot* first, OrderSlot* last, int position = 0) {
  if (last - first <= kFewDigits) {
    std::sort(first, last,
              [](const OrderSlot& a, const OrderSlot& b) { return DigitOf(a) < DigitOf(b); });
    return;
  }
  position = FirstDiffering(first, last, position);
  if (position == kDigitPositions) return;
  const std::array<ptrdiff_t, 256> end = Distribute(first, last, position);
  if (position == kDigitPositions - 1) return;
  ptrdiff_t begin = 0;
  for (const ptrdiff_t stop : end) {
    if (stop - begin > 1) SortDigits(first + begin, first + stop, position + 1);
    begin = stop;
  }
}

// Ties of at most this many keys are sorted by comparing their keys: less
// work than another round of digits.
constexpr ptrdiff_t kFewKeys = 16;

// Bytes the sort may read looking for where keys part, for each byte of
// all keys: enough to find a prefix all keys share, whole, twice over.
constexpr size_t kBudgetPerKeyByte = 2;

constexpr auto kAhead = static_cast<ptrdiff_t>(kPrefetchAhead);

struct Run {
  OrderSlot* first;
  OrderSlot* last;
  size_t depth;  // digits start here; the keys fold alike before it
};

// The part of the sort that reads keys: ties of digits are told apart
// by reading further into their keys.
class KeySort {
 public:
  KeySort(const char* const* blocks, size_t key_bytes, size_t depth)
      : blocks_(blocks),
        depth_(depth),
        budget_(key_bytes <= SIZE_MAX / kBudgetPerKeyByte ? key_bytes * kBudgetPerKeyByte
                                                          : SIZE_MAX) {}

  // Throws std::bad_alloc.
  void Sort(OrderSlot* first, OrderSlot* last);

 private:
  const char* Entry(const OrderSlot& slot) const { return EntryAt(blocks_, PlaceIn(slot)); }
  // The key's bytes from `at` on, which no head reaches.
  std::string_view KeyFrom(const OrderSlot& slot, size_t at) const {
    const KeptKey key = KeyAt(Entry(slot));
    return key.tail.substr(at - key.head);
  }
  // Asks for the keys of the slots from `at` to kAhead past it in the run
  // being looked at, each once: ties are often short, and asking only
  // within each would leave the first of every tie to wait.
  void Ahead(const OrderSlot* at, size_t depth) {
    ahead_ = std::max(ahead_, at);  // none for the slots passed over
    const OrderSlot* const to = ahead_end_ - at > kAhead ? at + kAhead : ahead_end_;
    for (; ahead_ < to; ++ahead_) {
      const char* const entry = Entry(*ahead_);
      Prefetch(entry);
      Prefetch(entry, kLikelyKeyStart + depth - depth_);
    }
  }
  size_t Redigit(OrderSlot* first, OrderSlot* last, size_t next);
  void SortFew(OrderSlot* first, OrderSlot* last, size_t from);
  void SortRun(const Run& run);

  // Where an entry's key bytes at the sort's first depth most likely are.
  static constexpr size_t kLikelyKeyStart = 16;

  const char* const* blocks_;
  size_t depth_;  // where the sort starts
  size_t budget_;
  std::vector<Run> runs_;
  const OrderSlot* ahead_ = nullptr;  // keys asked for up to here
  const OrderSlot* ahead_end_ = nullptr;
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
size_t KeySort::Redigit(OrderSlot* first, OrderSlot* last, size_t next) {
  const std::string_view first_key = KeyFrom(*first, next);
  size_t shared = first_key.size();  // past `next`
  bool looking = true;
  for (OrderSlot* slot = first; slot < last; ++slot) {
    Ahead(slot, next);
    const std::string_view key = KeyFrom(*slot, next);
    SetDigit(*slot, KeyDigit(key, 0));
    if (looking && slot != first && shared >= kDigitBytes) {
      const size_t limit = std::min(budget_, shared);
      const size_t common = CommonFoldedPrefix(first_key.substr(0, limit), key.substr(0, limit));
      budget_ -= common;
      if (common == limit && limit < shared) looking = false;  // spent: where they part is unknown
      shared = std::min(shared, common);
    }
  }
  if (!looking || shared < kDigitBytes || last - first < 2) return next;
  for (OrderSlot* slot = first; slot < last; ++slot) {
    if (last - slot > kAhead) Prefetch(Entry(slot[kAhead]));
    SetDigit(*slot, KeyDigit(KeyFrom(*slot, next), shared));
  }
  return next + shared;
}

// At most kFewKeys slots, by their keys, which fold alike before `from`.
void KeySort::SortFew(OrderSlot* first, OrderSlot* last, size_t from) {
  struct Keyed {
    std::string_view key;  // from `from` on
    OrderSlot slot;
  };
  Keyed keyed[kFewKeys];
  const ptrdiff_t n = last - first;
  for (ptrdiff_t i = 0; i < n; ++i) {
    Ahead(first + i, from);
    keyed[i] = {KeyFrom(first[i], from), first[i]};
  }
  std::sort(keyed, keyed + n,
            [](const Keyed& a, const Keyed& b) { return CompareKeys(a.key, b.key) < 0; });
  for (ptrdiff_t i = 0; i < n; ++i) first[i] = keyed[i].slot;
}

// Sorts one run by its digits, and notes each tie still to be told apart.
void KeySort::SortRun(const Run& run) {
  SortDigits(run.first, run.last);
  const size_t next = run.depth + kDigitBytes;
  ahead_ = run.first;
  ahead_end_ = run.last;
  for (OrderSlot* tie = run.first; tie < run.last;) {
    OrderSlot* end = tie + 1;
    while (end < run.last && DigitOf(*end) == DigitOf(*tie)) ++end;
    // Unique keys never tie on a digit that holds their ends.
    if (end - tie > 1 && BytesLeft(*tie) == kDigitMore) {
      if (end - tie <= kFewKeys) {
        SortFew(tie, end, next);
      } else {
        runs_.push_back({tie, end, Redigit(tie, end, next)});
      }
    }
    tie = end;
  }
}

// Digit by digit, most significant first: each run of equal digits is
// sorted again by the digit after the bytes all its keys share. A list of
// runs, not recursion: keys may be megabytes long.
void KeySort::Sort(OrderSlot* first, OrderSlot* last) {
  runs_ = {{first, last, depth_}};
  while (!runs_.empty()) {
    const Run run = runs_.back();
    runs_.pop_back();
    SortRun(run);
  }
}

}  // namespace

Digit KeyDigit(std::string_view key, size_t depth) {
  const size_t left = depth < key.size() ? key.size() - depth : 0;
  // LoadWord leaves zeros past the end, which fold to zeros.
  const uint64_t high = InMemoryOrder(FoldWord(LoadWord(key, depth)));
  constexpr uint64_t kTwoBytes = uint64_t{0xffff} << 48;
  const uint64_t next = InMemoryOrder(FoldWord(LoadWord(key, depth + 8))) & kTwoBytes;
  return {high, next | (std::min<uint64_t>(left, kDigitMore) << (64 - kDigitLowBits))};
}

OrderSlot SlotOf(Digit digit, uint64_t place) {
  return {digit.high, digit.low | (place & kPlaceMask)};
}

void SortByKey(OrderSlot* first, OrderSlot* last, const char* const* blocks, size_t key_bytes,
               size_t depth) {
  if (last - first > 1) KeySort(blocks, key_bytes, depth).Sort(first, last);
}

}  // namespace hotsift
