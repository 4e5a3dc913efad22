// An entry (a marker line and its companion line) and the order of keys.
#ifndef HOTSIFT_HOTLIST_ENTRY_H_
#define HOTSIFT_HOTLIST_ENTRY_H_

#include <cstddef>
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

// The order of entries: keys compared as unsigned bytes after folding
// A-Z to a-z and nothing else, a key before any longer key it begins. No
// locale. Three-way; 0 means equal keys.
int CompareKeys(std::string_view a, std::string_view b);

}  // namespace hotsift

#endif  // HOTSIFT_HOTLIST_ENTRY_H_
