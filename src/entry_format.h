// How the entry store lays out one entry, and reads it back.
//
// An entry is stored as where its key starts in the marker line, then
// each line as its size, its prefix and the rest of its bytes. The prefix
// is how many of the line's first bytes are those of the same line of the
// reference entry, which are not stored again. Numbers are varints: 7 bits
// a byte, low bits first, the top bit set on every byte but the last, so
// that most take one byte.
//
// Contract:
// - The reference is the first entry stored, and is stored whole; its
//   bytes stay where they are while any entry stored after it is read.
// - A prefix is taken only where it saves at least kLeastPrefix bytes,
//   and a marker line's reaches into its key only where its key starts
//   where the reference's does: Key::prefix is then how many of the
//   reference key's bytes begin the key. It is bounded by nothing else.
// - Keys compare and hash as CompareKeys and HashKey have them, whatever
//   their prefixes.
#ifndef HOTSIFT_ENTRY_FORMAT_H_
#define HOTSIFT_ENTRY_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hotsift {

class EntryFormat {
 public:
  // A line as stored: its first `prefix` bytes are the reference's.
  struct Line {
    size_t prefix = 0;
    std::string_view rest;
  };
  struct Entry {
    size_t key_start = 0;
    Line marker;
    Line companion;
    const char* end = nullptr;  // where the next entry starts
  };
  // A key as stored: its first `prefix` bytes are the reference key's.
  struct Key {
    size_t prefix = 0;
    std::string_view rest;
    size_t size() const { return prefix + rest.size(); }
  };

  // The most bytes a line takes stored: its own, its numbers, and for a
  // marker line its key start. Throws std::bad_alloc when that overflows.
  static size_t MarkerBound(std::string_view line);
  static size_t CompanionBound(std::string_view line);

  // Stores the marker line at `out`; gives where it ends.
  char* PutMarker(char* out, std::string_view line, size_t key_start) const;
  // Stores the companion line after its marker line; gives where it ends.
  char* PutCompanion(char* out, std::string_view line) const;

  // Makes the entry at `at`, stored while there was no reference, the
  // reference. Its bytes must stay where they are.
  void SetReference(const char* at);
  bool has_reference() const { return has_reference_; }
  std::string_view reference_key() const { return reference_marker_.substr(reference_key_start_); }

  static Entry Get(const char* at) {
    Entry entry;
    entry.end = GetLine(GetLine(GetVarint(at, entry.key_start), entry.marker), entry.companion);
    return entry;
  }
  // Of an entry whose companion line may not be stored yet.
  static Line MarkerOf(const char* at) { return GetMarker(at).marker; }
  static Key KeyOf(const char* at) { return KeyOf(GetMarker(at)); }
  static Key KeyOf(const Entry& entry) {
    const Line& marker = entry.marker;
    // The prefix covers the key only where it starts where the reference's does.
    if (marker.prefix <= entry.key_start) {
      return {0, marker.rest.substr(entry.key_start - marker.prefix)};
    }
    return {marker.prefix - entry.key_start, marker.rest};
  }

  bool SameKey(const char* a, const char* b) const;
  // HashKey of the whole key. Throws std::bad_alloc.
  uint64_t HashKey(const char* at) const;

  // Append a line whole.
  void AppendMarker(const Line& marker, std::string& out) const {
    out.append(reference_marker_.substr(0, marker.prefix)).append(marker.rest);
  }
  void AppendCompanion(const Line& companion, std::string& out) const {
    out.append(reference_companion_.substr(0, companion.prefix)).append(companion.rest);
  }

 private:
  // The key start and the marker line alone; `end` is left unset.
  static Entry GetMarker(const char* at) {
    Entry entry;
    GetLine(GetVarint(at, entry.key_start), entry.marker);
    return entry;
  }
  static const char* GetVarint(const char* in, size_t& value) {
    uint64_t got = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(*in++);
      got |= uint64_t{byte & 0x7fu} << shift;
      if (byte < 0x80) break;
    }
    value = static_cast<size_t>(got);
    return in;
  }
  static const char* GetLine(const char* at, Line& line) {
    size_t size = 0;
    at = GetVarint(GetVarint(at, size), line.prefix);
    line.rest = {at, size - line.prefix};
    return at + line.rest.size();
  }

  bool has_reference_ = false;
  std::string_view reference_marker_;
  size_t reference_key_start_ = 0;
  std::string_view reference_companion_;
};

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_FORMAT_H_
