// A quick-list entry and the order of entries.
#ifndef HOTSIFT_HOTLIST_ENTRY_H_
#define HOTSIFT_HOTLIST_ENTRY_H_

#include <cstddef>
#include <cstdint>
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

// Three-way comparison of keys: bytes compared unsigned after folding
// A-Z to a-z only, a key before any longer key it begins. No locale.
int CompareKeys(std::string_view a, std::string_view b);

// One digit of a key for sorting by digits: the seven folded bytes from
// `depth` on, big-endian, zeros past the end, then how many bytes are
// left there (8 meaning more than seven). For keys equal before `depth`
// digits order as CompareKeys does; equal digits below 8 mean equal keys.
uint64_t KeyDigit(std::string_view key, size_t depth);
inline constexpr size_t kDigitBytes = 7;
inline constexpr uint64_t kDigitMore = 8;

}  // namespace hotsift

#endif  // HOTSIFT_HOTLIST_ENTRY_H_
