// The entry set's stored entries: each laid out as entry_format.h has it,
// in the blocks of an EntryArena, and named by its offset there, its id.
//
// Contract:
// - What an entry shares with the first entry kept, the reference, is the
//   store's alone. Callers lay an entry's lines out in bytes of their own
//   with PutMarker and PutCompanion, keep those bytes with Keep, and get
//   keys compared and hashed whole, a key read from any depth, and lines
//   whole.
// - Every entry's prefixes read the reference's bytes, so the reference
//   stays where it is, and as it is, for the store's life.
// - depth(): all kept keys fold alike before it. A key read from a depth
//   its prefix reaches past borrows those bytes from the reference.
// - After std::bad_alloc a store is fit only to be destroyed.
#ifndef HOTSIFT_ENTRY_STORE_H_
#define HOTSIFT_ENTRY_STORE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "entry_arena.h"
#include "entry_format.h"
#include "key_view.h"
#include "prefetch.h"

namespace hotsift {

class EntryStore {
 public:
  static constexpr size_t kIdBits = EntryArena::kOffsetBits;

  EntryStore() = default;
  EntryStore(const EntryStore&) = delete;
  EntryStore& operator=(const EntryStore&) = delete;

  // The most bytes a line takes laid out. Throws std::bad_alloc when that
  // overflows.
  static size_t MarkerBound(std::string_view line) { return EntryFormat::MarkerBound(line); }
  static size_t CompanionBound(std::string_view line) { return EntryFormat::CompanionBound(line); }
  // Lay an entry out at `out`, its marker line and then its companion;
  // each gives where it ends.
  char* PutMarker(char* out, std::string_view line, size_t key_start) const {
    return format_.PutMarker(out, line, key_start);
  }
  char* PutCompanion(char* out, std::string_view line) const {
    return format_.PutCompanion(out, line);
  }
  // The marker line of an entry laid out, whose companion may not be yet.
  // Throws std::bad_alloc.
  std::string MarkerLine(const char* laid_out) const;

  // Of an entry laid out and the kept entry `id`.
  bool SameKey(uint64_t id, const char* laid_out) const {
    return format_.SameKey(arena_.At(id), laid_out);
  }
  // HashKey of the key of entry `id`. Throws std::bad_alloc.
  uint64_t HashKey(uint64_t id) const { return format_.HashKey(arena_.At(id)); }

  // The id that Keep of `size` bytes would give.
  uint64_t IdFor(size_t size) const { return arena_.OffsetFor(size); }
  // Keeps an entry laid out since the last Keep, or the first entry laid
  // out, which becomes the reference. Throws std::bad_alloc.
  void Keep(std::string_view laid_out);
  bool has_reference() const { return format_.has_reference(); }

  size_t size() const { return size_; }
  size_t depth() const { return depth_; }
  // The size of all the kept keys together.
  size_t key_bytes() const { return key_bytes_; }

  // Calls each(id, key) for every kept entry, in the order kept, with its
  // key read from depth().
  template <typename Each>
  void ForEach(Each each) const;
  // The key of entry `id` from `at` on; `at` is at most its size.
  KeyView KeyFrom(uint64_t id, size_t at) const {
    return KeyOf(EntryFormat::KeyOf(arena_.At(id)), at);
  }
  // Asks for the start of entry `id`, and for where its key's bytes from
  // `at` on most likely are.
  void PrefetchKey(uint64_t id, size_t at) const {
    const char* const entry = arena_.At(id);
    Prefetch(entry);
    Prefetch(entry, kLikelyKeyStart + at - std::min(at, depth_));
  }
  // Ask for entry `id`: for its start; or for the rest of it, up to
  // kPrefetchMost bytes, its size read first.
  void PrefetchStart(uint64_t id) const { Prefetch(arena_.At(id)); }
  void PrefetchRest(uint64_t id) const;

  // Appends entry `id` to `out`, each line whole and followed by `end`;
  // gives where its marker line's `end` ends. Throws std::bad_alloc.
  size_t AppendTo(uint64_t id, std::string_view end, std::string& out) const;

  // The memory the stored entries take.
  size_t bytes() const { return arena_.bytes(); }

 private:
  // Where a key's bytes at depth() most likely are in its entry, past the
  // numbers and the marker text before it: prefetched with the entry's
  // start, so that a key a cache line in costs no second miss.
  static constexpr size_t kLikelyKeyStart = 16;
  // A longer entry's tail costs more requests than its misses would.
  static constexpr size_t kPrefetchMost = 1024;

  KeyView KeyOf(const EntryFormat::Key& key, size_t at) const {
    if (at >= key.prefix) return {{}, key.rest.substr(at - key.prefix)};
    return {format_.reference_key().substr(at, key.prefix - at), key.rest};
  }

  EntryArena arena_;
  EntryFormat format_;
  size_t size_ = 0;
  size_t key_bytes_ = 0;
  size_t depth_ = 0;
};

template <typename Each>
void EntryStore::ForEach(Each each) const {
  for (size_t b = 0; b < arena_.blocks(); ++b) {
    const std::string_view kept = arena_.appended(b);
    for (const char* at = kept.data(); at < kept.data() + kept.size();) {
      const EntryFormat::Entry entry = EntryFormat::Get(at);
      each(EntryArena::OffsetOf(b, static_cast<size_t>(at - kept.data())),
           KeyOf(EntryFormat::KeyOf(entry), depth_));
      at = entry.end;
    }
  }
}

}  // namespace hotsift

#endif  // HOTSIFT_ENTRY_STORE_H_
