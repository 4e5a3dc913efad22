#include "entry_format.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "hotlist_entry.h"

namespace hotsift {
namespace {

constexpr size_t kMaxVarint = 10;  // bytes of a 64-bit number

// A shorter prefix saves less than joining the line again costs.
constexpr size_t kLeastPrefix = 8;

char* PutVarint(char* out, uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
  return out;
}

char* PutLine(char* out, std::string_view line, size_t prefix) {
  out = PutVarint(PutVarint(out, line.size()), prefix);
  const size_t rest = line.size() - prefix;
  if (rest != 0) std::memcpy(out, line.data() + prefix, rest);
  return out + rest;
}

size_t PrefixOf(std::string_view line, std::string_view reference, size_t most) {
  const size_t prefix = std::min(CommonPrefix<false, std::string_view>(line, reference, 0), most);
  return prefix >= kLeastPrefix ? prefix : 0;
}

size_t Bound(std::string_view line, size_t numbers) {
  if (line.size() > std::numeric_limits<size_t>::max() - numbers * kMaxVarint) {
    throw std::bad_alloc();
  }
  return line.size() + numbers * kMaxVarint;
}

}  // namespace

size_t EntryFormat::MarkerBound(std::string_view line) { return Bound(line, 3); }
size_t EntryFormat::CompanionBound(std::string_view line) { return Bound(line, 2); }

// A prefix reaching into a key that starts elsewhere than the reference's
// would hold bytes of the reference that are not its key.
char* EntryFormat::PutMarker(char* out, std::string_view line, size_t key_start) const {
  const size_t most = key_start == reference_key_start_ ? SIZE_MAX : key_start;
  return PutLine(PutVarint(out, key_start), line, PrefixOf(line, reference_marker_, most));
}

char* EntryFormat::PutCompanion(char* out, std::string_view line) const {
  return PutLine(out, line, PrefixOf(line, reference_companion_, SIZE_MAX));
}

void EntryFormat::SetReference(const char* at) {
  const Entry entry = Get(at);
  reference_key_start_ = entry.key_start;
  reference_marker_ = entry.marker.rest;  // stored whole: no prefix
  reference_companion_ = entry.companion.rest;
  has_reference_ = true;
}

// Where one key's prefix is longer, the other's rest holds those bytes of
// the reference key.
bool EntryFormat::SameKey(const char* a, const char* b) const {
  Key x = KeyOf(a);
  Key y = KeyOf(b);
  if (x.size() != y.size()) return false;
  if (x.prefix > y.prefix) std::swap(x, y);
  const size_t gap = y.prefix - x.prefix;
  return CompareKeys(x.rest.substr(0, gap), reference_key().substr(x.prefix, gap)) == 0 &&
         CompareKeys(x.rest.substr(gap), y.rest) == 0;
}

uint64_t EntryFormat::HashKey(const char* at) const {
  const Key key = KeyOf(at);
  if (key.prefix == 0) return hotsift::HashKey(key.rest);
  std::string whole(reference_key().substr(0, key.prefix));
  return hotsift::HashKey(whole.append(key.rest));
}

}  // namespace hotsift
