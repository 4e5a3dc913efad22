// An entry (a marker line and its companion line) and the order of keys.
#ifndef HOTSIFT_HOTLIST_ENTRY_H_
#define HOTSIFT_HOTLIST_ENTRY_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace hotsift {

// A line holding this anywhere is a marker line.
inline constexpr std::string_view kMarker = "quicklist=";

inline constexpr size_t kNotMarker = std::string_view::npos;

// Where the key of a marker line starts: after the first marker and one
// blank if one follows at once. kNotMarker for any other line.
size_t KeyStart(std::string_view line);

// A marker line, kept as read, and the line after it. Views only: the
// entry set keeps its own copies.
struct HotlistEntry {
  std::string_view marker_line;
  size_t key_start = 0;
  std::string_view companion;

  std::string_view Key() const { return marker_line.substr(key_start); }
};

constexpr std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
  }
  return table;
}

// How the code folds keys: A-Z to a-z, every other byte as it is. No
// locale. The rule is also written out in the documents and, apart from
// this table, in the models that judge the code (CONTRIBUTING.md,
// "Changing a rule").
inline constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

// The order of entries: keys compared as unsigned bytes after kFold, a
// key before any longer key it begins. Three-way; 0 means equal keys.
// Keys known to fold alike before `from` are compared from there.
int CompareKeys(std::string_view a, std::string_view b, size_t from = 0);

// A hash of a key, equal for keys that CompareKeys finds equal.
uint64_t HashKey(std::string_view key);

// Up to eight bytes of `bytes` from `at`, zeros past the end, in memory
// order.
inline uint64_t LoadWord(std::string_view bytes, size_t at) {
  uint64_t word = 0;
  if (at + 8 <= bytes.size()) {
    std::memcpy(&word, bytes.data() + at, 8);
  } else if (bytes.size() >= 8 && at < bytes.size()) {
    // The last eight bytes, shifted so that those before `at` fall out:
    // one load, not a copy of a few bytes.
    std::memcpy(&word, bytes.data() + bytes.size() - 8, 8);
    const size_t drop = 8 * (8 - (bytes.size() - at));
    word = std::endian::native == std::endian::little ? word >> drop : word << drop;
  } else if (at < bytes.size()) {
    std::memcpy(&word, bytes.data() + at, bytes.size() - at);
  }
  return word;
}

// kFold on eight bytes at once, with constants read off the table: the
// folded bytes are one run below 0x80, each gaining one bit.
namespace fold_word {
// The first byte the table changes, from `from` on in steps of `step`.
constexpr int Changed(int from, int step) {
  int b = from;
  while (kFold[b] == b) b += step;
  return b;
}
constexpr int kFirst = Changed(0, 1);
constexpr int kLast = Changed(255, -1);
constexpr int kBit = kFold[kFirst] ^ kFirst;
constexpr bool TableFits() {
  for (int b = 0; b < 256; ++b) {
    const bool folds = b >= kFirst && b <= kLast;
    if (kFold[b] != (folds ? (b | kBit) : b) || (folds && (b & kBit) != 0)) return false;
  }
  return std::has_single_bit(static_cast<unsigned>(kBit)) && kFirst > 0 && kLast < 0x80;
}
static_assert(TableFits(), "FoldWord folds one run of bytes below 0x80 by one bit");
}  // namespace fold_word

inline uint64_t FoldWord(uint64_t word) {
  using namespace fold_word;
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = kOnes * 0x80;
  // Each byte below 0x80 plus at most 0x7f: no carry reaches the next.
  const uint64_t low = word & ~kHigh;
  const uint64_t from_first = low + kOnes * (0x80 - kFirst);
  const uint64_t past_last = low + kOnes * (0x80 - kLast - 1);
  const uint64_t folds = from_first & ~past_last & ~word & kHigh;
  return word | (folds >> (7 - std::countr_zero(static_cast<unsigned>(kBit))));
}

// Where two byte strings first differ from `from` on, once folded or as
// they are; the shorter size when one begins the other. `Bytes` is
// std::string_view, or any type with size() and a LoadWord of its own;
// passed by value, since GCC inlines it into CompareKeys only so.
template <bool kFolded, typename Bytes>
// cppcheck-suppress passedByValue
size_t CommonPrefix(Bytes a, Bytes b, size_t from) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t at = from; at < common; at += 8) {
    const uint64_t wa = LoadWord(a, at);
    const uint64_t wb = LoadWord(b, at);
    if (wa == wb) continue;
    const uint64_t diff = kFolded ? FoldWord(wa) ^ FoldWord(wb) : wa ^ wb;
    if (diff != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                 : std::countl_zero(diff);
      return std::min(common, at + static_cast<size_t>(bit) / 8);
    }
  }
  return common;
}

inline size_t CommonFoldedPrefix(std::string_view a, std::string_view b, size_t from = 0) {
  return CommonPrefix<true, std::string_view>(a, b, from);
}

}  // namespace hotsift

#endif  // HOTSIFT_HOTLIST_ENTRY_H_
