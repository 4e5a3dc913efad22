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

}  // namespace

size_t KeyStart(std::string_view line) {
  const size_t at = line.find(kMarker);
  if (at == std::string_view::npos) return kNotMarker;
  size_t start = at + kMarker.size();
  if (start < line.size() && line[start] == ' ') ++start;
  return start;
}

uint64_t KeyDigit(std::string_view key, size_t depth) {
  const size_t left = depth < key.size() ? key.size() - depth : 0;
  uint64_t digit = 0;
  for (size_t i = 0; i < kDigitBytes; ++i) {
    const unsigned char byte = i < left ? kFold[static_cast<unsigned char>(key[depth + i])] : 0;
    digit = (digit << 8) | byte;
  }
  return (digit << 8) | std::min<uint64_t>(left, kDigitMore);
}

int CompareKeys(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char fa = kFold[static_cast<unsigned char>(a[i])];
    const unsigned char fb = kFold[static_cast<unsigned char>(b[i])];
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace hotsift
