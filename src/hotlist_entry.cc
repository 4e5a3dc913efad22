/*
 * Finds the key in a marker line, and orders and hashes keys without regard to ASCII case.
 * CompareKeys and HashKey must fold alike, or keys that compare equal could hash apart; FoldWord
 * takes its constants from kFold for that.
 */
#include "hotlist_entry.h"

#include <bit>

namespace hotsift {

size_t KeyStart(std::string_view line) {
  const size_t at = line.find(kMarker);
  if (at == std::string_view::npos) return kNotMarker;
  size_t start = at + kMarker.size();
  // Skips one blank only: a second belongs to the key. A line ending here gives an empty key.
  if (start < line.size() && line[start] == ' ') ++start;
  return start;
}

int CompareKeys(std::string_view a, std::string_view b, size_t from) {
  const size_t at = CommonFoldedPrefix(a, b, from);
  if (at < a.size() && at < b.size()) {
    // Unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
    return kFold[static_cast<unsigned char>(a[at])] < kFold[static_cast<unsigned char>(b[at])] ? -1
                                                                                               : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Each word folded first, so that the letters' case plays no part.
uint64_t HashKey(std::string_view key) {
  constexpr uint64_t kMix = 0x9e3779b97f4a7c15;
  constexpr uint64_t kMixOther = 0xc2b2ae3d27d4eb4f;
  // Two lanes, so that long keys are not one long chain of multiplies.
  uint64_t hash = key.size() * kMix;
  uint64_t other = ~hash;
  size_t at = 0;
  for (; at + 16 <= key.size(); at += 16) {
    hash = std::rotl((hash ^ FoldWord(LoadWord(key, at))) * kMix, 29);
    other = std::rotl((other ^ FoldWord(LoadWord(key, at + 8))) * kMixOther, 31);
  }
  // At most 15 bytes remain, so one or two words: a 20-byte key leaves four, padded with zeros.
  // The size in the seed sets such padding apart from real zero bytes.
  for (; at < key.size(); at += 8)
    hash = std::rotl((hash ^ FoldWord(LoadWord(key, at))) * kMix, 29);
  hash ^= std::rotl(other, 17);
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccd;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53;
  return hash ^ (hash >> 33);
}

}  // namespace hotsift
