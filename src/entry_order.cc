#include "entry_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "entry_set_keys.h"
#include "hotlist_entry.h"
#include "stored_entry.h"

namespace hotsift {
namespace {

// Ties of at most this many keys are sorted by comparing them whole,
// which costs less than more digits.
constexpr ptrdiff_t kFewKeys = 16;

// Bytes the sort may read looking for where keys part, for each byte of
// all keys.
constexpr size_t kBudgetPerKeyByte = 2;

// How far ahead a pass over slots asks for the entries' bytes.
constexpr ptrdiff_t kAhead = 16;
// Where the key bytes at `depth` most likely are: past a short header
// and the marker.
constexpr size_t kLikelyKeyStart = 2 + 11;

void PrefetchKey(const char* entry, size_t depth) {
  Prefetch(entry);
  if (depth + kLikelyKeyStart + 8 > 64) Prefetch(entry + kLikelyKeyStart + depth);
}

std::string_view KeyOf(const OrderSlot& slot) { return DecodeKey(slot.entry); }

// Gives the keys of [first, last), which agree before `next`, their
// digits from `next` on; or, when they all agree further, from where
// they part, found on the same visit. Gives where the digits start.
//
// Looking for where they part reads bytes that digits might never need:
// keys made to part one at a time, one digit further each, would make
// that cost grow with the cube of their number. So all looking draws on
// `budget`, bytes for the whole sort; once it is spent, digits go on
// seven bytes at a time, which costs at most a pass per digit.
size_t Redigit(OrderSlot* first, OrderSlot* last, size_t next, size_t& budget) {
  const std::string_view model = KeyOf(*first);
  size_t shared = model.size();
  bool looking = true;
  for (OrderSlot* slot = first; slot < last; ++slot) {
    if (last - slot > kAhead) PrefetchKey(slot[kAhead].entry, next);
    const std::string_view key = KeyOf(*slot);
    slot->digit = KeyDigit(key, next);
    if (looking && shared >= next + kDigitBytes) {
      const size_t limit = budget < shared - next ? next + budget : shared;
      const size_t agree = CommonFoldedPrefix(model.substr(0, limit), key, next);
      budget -= agree - next;
      if (agree == limit && limit < shared) looking = false;  // spent: where they part is unknown
      shared = std::min(shared, agree);
    }
  }
  if (!looking || shared < next + kDigitBytes || last - first < 2) return next;
  for (OrderSlot* slot = first; slot < last; ++slot) {
    if (last - slot > kAhead) PrefetchKey(slot[kAhead].entry, shared);
    slot->digit = KeyDigit(KeyOf(*slot), shared);
  }
  return shared;
}

// At most kFewKeys slots, by their keys, which agree before `from`.
void SortFew(OrderSlot* first, OrderSlot* last, size_t from) {
  struct Keyed {
    std::string_view key;
    OrderSlot slot;
  };
  Keyed keyed[kFewKeys];
  const ptrdiff_t n = last - first;
  for (ptrdiff_t i = 0; i < n; ++i) keyed[i] = {KeyOf(first[i]), first[i]};
  std::sort(keyed, keyed + n, [from](const Keyed& a, const Keyed& b) {
    return CompareFolded(a.key, b.key, from) < 0;
  });
  for (ptrdiff_t i = 0; i < n; ++i) first[i] = keyed[i].slot;
}

// Runs no longer than this are sorted by comparing digits.
constexpr ptrdiff_t kFewDigits = 128;

int DigitByte(const OrderSlot& slot, int shift) {
  return static_cast<int>((slot.digit >> shift) & 0xff);
}

// Puts the slots in order of their byte at `shift`, in place; gives
// where each byte's slots end.
std::array<ptrdiff_t, 256> Distribute(OrderSlot* first, OrderSlot* last, int shift) {
  std::array<ptrdiff_t, 256> next{};
  for (const OrderSlot* slot = first; slot < last; ++slot) ++next[DigitByte(*slot, shift)];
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
      for (int home = DigitByte(moving, shift); home != b; home = DigitByte(moving, shift)) {
        std::swap(moving, first[next[home]++]);
      }
      first[next[b]++] = moving;
    }
  }
  return end;
}

// Sorts by digit alone, one byte of it at a time from the top, in place:
// for many slots this costs less than comparing them. Bytes all slots
// share are skipped, so that no pass only finds them equal.
void SortDigits(OrderSlot* first, OrderSlot* last, int shift = 56) {
  if (last - first <= kFewDigits) {
    std::sort(first, last,
              [](const OrderSlot& a, const OrderSlot& b) { return a.digit < b.digit; });
    return;
  }
  uint64_t differ = 0;
  for (const OrderSlot* slot = first; slot < last; ++slot) differ |= slot->digit ^ first->digit;
  differ &= (shift == 56 ? ~uint64_t{0} : (uint64_t{1} << (shift + 8)) - 1);
  if (differ == 0) return;
  shift = 56 - std::countl_zero(differ) / 8 * 8;
  const std::array<ptrdiff_t, 256> end = Distribute(first, last, shift);
  if (shift == 0) return;
  ptrdiff_t begin = 0;
  for (const ptrdiff_t stop : end) {
    if (stop - begin > 1) SortDigits(first + begin, first + stop, shift - 8);
    begin = stop;
  }
}

struct Run {
  OrderSlot* first;
  OrderSlot* last;
  size_t depth;  // digits start here; the keys agree before it
};

// Sorts one run by its digits, and notes each tie still to be told apart.
void SortRun(const Run& run, std::vector<Run>& runs, size_t& budget) {
  SortDigits(run.first, run.last);
  const size_t next = run.depth + kDigitBytes;
  for (OrderSlot* tie = run.first; tie < run.last;) {
    OrderSlot* end = tie + 1;
    while (end < run.last && end->digit == tie->digit) ++end;
    // Unique keys never tie on a digit that holds their ends.
    if (end - tie > 1 && (tie->digit & 0xff) == kDigitMore) {
      if (end - tie <= kFewKeys) {
        SortFew(tie, end, next);
      } else {
        runs.push_back({tie, end, Redigit(tie, end, next, budget)});
      }
    }
    tie = end;
  }
}

}  // namespace

// Digit by digit, most significant first: each run of equal digits is
// sorted again by the digit after the bytes all its keys share. A list of
// runs, not recursion: keys may be megabytes long.
void SortByKey(OrderSlot* first, OrderSlot* last, size_t key_bytes) {
  if (last - first < 2) return;
  // Enough to find a prefix all keys share, whole, twice over.
  size_t budget =
      key_bytes <= SIZE_MAX / kBudgetPerKeyByte ? key_bytes * kBudgetPerKeyByte : SIZE_MAX;
  // The slots are still in the order the entries are stored, so this
  // first pass reads memory straight through.
  std::vector<Run> runs = {{first, last, Redigit(first, last, 0, budget)}};
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    SortRun(run, runs, budget);
  }
}

}  // namespace hotsift
