/*
 * Finds where the key of a marker line starts, and orders two keys by the first byte at which
 * their folded forms differ.
 */
#include "hotlist_entry.h"

namespace hotsift {

size_t KeyStart(std::string_view line) {
  const size_t at = line.find(kMarker);
  if (at == std::string_view::npos) return kNotMarker;
  size_t start = at + kMarker.size();
  if (start < line.size() && line[start] == ' ') ++start;
  return start;
}

int CompareKeys(std::string_view a, std::string_view b, size_t from) {
  const size_t at = CommonFoldedPrefix(a, b, from);
  if (at < a.size() && at < b.size()) {
    return kFold[static_cast<unsigned char>(a[at])] < kFold[static_cast<unsigned char>(b[at])] ? -1
                                                                                               : 1;
  }
  // One key begins the other, so size decides: "abc" against "abcd" gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace hotsift
