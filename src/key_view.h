// A key read from some depth on, as a stored entry gives it: the bytes it
// shares with another key, borrowed from that one, then its own.
//
// Contract:
// - A view is `head`, then `tail`: one key to whoever reads it. Words
//   load, and keys compare, across the seam as from one string.
// - A view holds no bytes: what it borrows must outlive it.
#ifndef HOTSIFT_KEY_VIEW_H_
#define HOTSIFT_KEY_VIEW_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hotlist_entry.h"

namespace hotsift {

struct KeyView {
  std::string_view head;
  std::string_view tail;

  size_t size() const { return head.size() + tail.size(); }
  // The first `n` bytes, or all of them where there are fewer.
  KeyView First(size_t n) const {
    if (n <= head.size()) return {head.substr(0, n), {}};
    return {head, tail.substr(0, n - head.size())};
  }
};

// Up to eight bytes of `key` from `at`, zeros past the end, in memory
// order.
inline uint64_t LoadWord(const KeyView& key, size_t at) {
  if (at >= key.head.size()) return LoadWord(key.tail, at - key.head.size());
  const uint64_t word = LoadWord(key.head, at);
  const size_t in_head = key.head.size() - at;
  if (in_head >= 8) return word;
  // The tail's first bytes in the places after the head's last ones.
  const uint64_t next = LoadWord(key.tail, 0);
  const size_t shift = 8 * in_head;
  return word | (std::endian::native == std::endian::little ? next << shift : next >> shift);
}

// Where two keys stop folding alike; the shorter size when one begins the
// other.
inline size_t CommonFoldedPrefix(const KeyView& a, const KeyView& b) {
  if (a.head.empty() && b.head.empty()) return CommonFoldedPrefix(a.tail, b.tail);
  return CommonPrefix<true, KeyView>(a, b, 0);
}

}  // namespace hotsift

#endif  // HOTSIFT_KEY_VIEW_H_
