#include "entry_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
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

// Ties of at most this many keys are sorted on their own, by one more
// digit and then whole keys: less work than another run of digits.
constexpr ptrdiff_t kFewKeys = 16;

// Bytes the sort may read looking for where keys part, for each byte of
// all keys.
constexpr size_t kBudgetPerKeyByte = 2;

constexpr auto kAhead = static_cast<ptrdiff_t>(kPrefetchAhead);
// Where the key bytes at `depth` most likely are: past the sizes and a
// marker at the start of its line.
constexpr size_t kLikelyKeyStart = 2 + kMarker.size() + 1;

// The order of digits, and a slot's digit and count.
bool operator==(const Digit& a, const Digit& b) { return a.high == b.high && a.low == b.low; }
bool operator<(const Digit& a, const Digit& b) {
  return a.high != b.high ? a.high < b.high : a.low < b.low;
}
uint64_t LowWord(const OrderSlot& slot) { return slot.rest & ~kPlaceMask; }
Digit DigitOf(const OrderSlot& slot) { return {slot.digit, LowWord(slot)}; }
uint64_t BytesLeft(const OrderSlot& slot) { return (slot.rest >> kPlaceBits) & 0xff; }
void SetDigit(OrderSlot& slot, Digit digit) {
  slot.digit = digit.high;
  slot.rest = digit.low | PlaceIn(slot);
}

struct Run {
  OrderSlot* first;
  OrderSlot* last;
  size_t depth;  // digits start here; the keys fold alike before it
};

// Runs no longer than this are sorted by comparing digits.
constexpr ptrdiff_t kFewDigits = 128;

// Runs that fit the scratch are put in order of a digit byte through a
// copy there, larger ones in place. For `count` slots it is a 64th of
// them, and 1 MiB at most: a quarter of a byte per entry at the peak;
// none when it could hold no run that is distributed at all.
constexpr size_t kMostScratchSlots = size_t{1} << 16;
size_t ScratchSlots(size_t count) {
  const size_t slots = std::min(count / 64, kMostScratchSlots);
  return slots > static_cast<size_t>(kFewDigits) ? slots : 0;
}

// The part of the sort that reads keys: ties of digits are told apart
// by reading further into their keys.
class KeySort {
 public:
  // Throws std::bad_alloc.
  KeySort(const char* const* blocks, size_t key_bytes, size_t scratch_slots)
      : scratch_memory_(scratch_slots == 0
                            ? nullptr
                            : std::make_unique_for_overwrite<OrderSlot[]>(scratch_slots)),
        scratch_(scratch_memory_.get(), scratch_slots),
        blocks_(blocks),
        // Enough to find a prefix all keys share, whole, twice over.
        budget_(key_bytes <= SIZE_MAX / kBudgetPerKeyByte ? key_bytes * kBudgetPerKeyByte
                                                          : SIZE_MAX) {}

  void Sort(OrderSlot* first, OrderSlot* last, size_t depth);

 private:
  const char* Entry(const OrderSlot& slot) const { return EntryAt(blocks_, PlaceIn(slot)); }
  std::string_view KeyOf(const OrderSlot& slot) const { return KeyAt(Entry(slot)); }
  void PrefetchKey(const OrderSlot& slot, size_t depth) const {
    const char* const entry = Entry(slot);
    Prefetch(entry);
    Prefetch(entry, kLikelyKeyStart + depth + kDigitBytes - 1);
  }
  // Asks for the keys of the slots from `at` to kAhead past it in the run
  // being looked at, each once: ties are often short, and asking only
  // within each would leave the first of every tie to wait.
  void Ahead(const OrderSlot* at, size_t depth) {
    ahead_ = std::max(ahead_, at);  // none for the slots passed over
    const OrderSlot* const to = ahead_end_ - at > kAhead ? at + kAhead : ahead_end_;
    for (; ahead_ < to; ++ahead_) PrefetchKey(*ahead_, depth);
  }
  size_t Redigit(OrderSlot* first, OrderSlot* last, size_t next);
  void SortFew(OrderSlot* first, OrderSlot* last, size_t from);
  void SortRun(const Run& run);

  std::unique_ptr<OrderSlot[]> scratch_memory_;
  std::span<OrderSlot> scratch_;
  const char* const* blocks_;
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
  const std::string_view first_key = KeyOf(*first);
  size_t shared = first_key.size();
  bool looking = true;
  for (OrderSlot* slot = first; slot < last; ++slot) {
    Ahead(slot, next);
    const std::string_view key = KeyOf(*slot);
    SetDigit(*slot, KeyDigit(key, next));
    if (looking && shared >= next + kDigitBytes) {
      const size_t limit = budget_ < shared - next ? next + budget_ : shared;
      const size_t common =
          CommonFoldedPrefix(first_key.substr(0, limit), key.substr(0, limit), next);
      budget_ -= common - next;
      if (common == limit && limit < shared) looking = false;  // spent: where they part is unknown
      shared = std::min(shared, common);
    }
  }
  if (!looking || shared < next + kDigitBytes || last - first < 2) return next;
  for (OrderSlot* slot = first; slot < last; ++slot) {
    if (last - slot > kAhead) PrefetchKey(slot[kAhead], shared);
    SetDigit(*slot, KeyDigit(KeyOf(*slot), shared));
  }
  return shared;
}

// At most kFewKeys slots, by their keys, which fold alike before `from`: by
// the next digit first, and only keys that tie on it compared whole.
void KeySort::SortFew(OrderSlot* first, OrderSlot* last, size_t from) {
  struct Keyed {
    Digit digit;
    std::string_view key;
    OrderSlot slot;
  };
  Keyed keyed[kFewKeys];
  const ptrdiff_t n = last - first;
  for (ptrdiff_t i = 0; i < n; ++i) {
    Ahead(first + i, from);
    const std::string_view key = KeyOf(first[i]);
    keyed[i] = {KeyDigit(key, from), key, first[i]};
  }
  const size_t past = from + kDigitBytes;
  std::sort(keyed, keyed + n, [past](const Keyed& a, const Keyed& b) {
    if (!(a.digit == b.digit)) return a.digit < b.digit;
    // Equal digits: both go on past them.
    return CompareKeys(a.key, b.key, past) < 0;
  });
  for (ptrdiff_t i = 0; i < n; ++i) first[i] = keyed[i].slot;
}

// A digit's bytes, from 0 on: the key bytes, then the count.
constexpr int kDigitPositions = static_cast<int>(kDigitBytes) + 1;

// The byte at `position` of a slot's digit: in the high word or the low
// one, at `shift`.
struct DigitByteAt {
  explicit DigitByteAt(int position) : high(position < 8), shift(56 - 8 * (position % 8)) {}
  int operator()(const OrderSlot& slot) const {
    return static_cast<int>(((high ? slot.digit : slot.rest) >> shift) & 0xff);
  }
  bool high;
  int shift;
};

// The first position from `position` on where the digits of [first,
// last) differ, or kDigitPositions where they are all equal.
int FirstDiffering(const OrderSlot* first, const OrderSlot* last, int position) {
  uint64_t high = 0;
  uint64_t low = 0;
  for (const OrderSlot* slot = first; slot < last; ++slot) {
    high |= slot->digit ^ first->digit;
    low |= LowWord(*slot) ^ LowWord(*first);
  }
  if (position < 8) {
    high &= ~uint64_t{0} >> (8 * position);
    if (high != 0) return std::countl_zero(high) / 8;
  } else {
    low &= ~uint64_t{0} >> (8 * (position - 8));
  }
  return low != 0 ? 8 + std::countl_zero(low) / 8 : kDigitPositions;
}

// Puts the slots in order of their digit byte at `position`; gives where
// each byte's slots end. Through `scratch` when they fit there: copying
// out and back streams, where moving them in place follows a chain of
// swaps, each waiting for the one before.
std::array<ptrdiff_t, 256> Distribute(OrderSlot* first, OrderSlot* last, int position,
                                      std::span<OrderSlot> scratch) {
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
  if (static_cast<size_t>(last - first) <= scratch.size()) {
    for (const OrderSlot* slot = first; slot < last; ++slot)
      scratch[next[byte_of(*slot)]++] = *slot;
    std::copy(scratch.begin(), scratch.begin() + (last - first), first);
    return end;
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

// Sorts by digit alone, one byte of it at a time from the top: for many
// slots this costs less than comparing them. Bytes all slots share are
// skipped, so that no pass only finds them equal.
void SortDigits(OrderSlot* first, OrderSlot* last, std::span<OrderSlot> scratch, int position = 0) {
  if (last - first <= kFewDigits) {
    std::sort(first, last,
              [](const OrderSlot& a, const OrderSlot& b) { return DigitOf(a) < DigitOf(b); });
    return;
  }
  position = FirstDiffering(first, last, position);
  if (position == kDigitPositions) return;
  const std::array<ptrdiff_t, 256> end = Distribute(first, last, position, scratch);
  if (position == kDigitPositions - 1) return;
  ptrdiff_t begin = 0;
  for (const ptrdiff_t stop : end) {
    if (stop - begin > 1) SortDigits(first + begin, first + stop, scratch, position + 1);
    begin = stop;
  }
}

// Sorts one run by its digits, and notes each tie still to be told apart.
void KeySort::SortRun(const Run& run) {
  SortDigits(run.first, run.last, scratch_);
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
void KeySort::Sort(OrderSlot* first, OrderSlot* last, size_t depth) {
  runs_ = {{first, last, depth}};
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
  OrderSlot slot{0, place};
  SetDigit(slot, digit);
  return slot;
}

void SortByKey(OrderSlot* first, OrderSlot* last, const char* const* blocks, size_t key_bytes,
               size_t depth) {
  if (last - first < 2) return;
  KeySort(blocks, key_bytes, ScratchSlots(static_cast<size_t>(last - first)))
      .Sort(first, last, depth);
}

}  // namespace hotsift
