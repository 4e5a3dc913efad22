#include "hotlist_entry.h"

#include <algorithm>
#include <array>

namespace hotsift {
namespace {

constexpr std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
  }
  return table;
}

constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

unsigned char Folded(char byte) { return kFold[static_cast<unsigned char>(byte)]; }

}  // namespace

size_t KeyStart(std::string_view line) {
  const size_t at = line.find(kMarker);
  if (at == std::string_view::npos) return kNotMarker;
  size_t start = at + kMarker.size();
  if (start < line.size() && line[start] == ' ') ++start;
  return start;
}

int CompareKeys(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char fa = Folded(a[i]);
    const unsigned char fb = Folded(b[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace hotsift
