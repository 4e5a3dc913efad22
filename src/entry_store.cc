/*
 * Copies laid-out entries into the arena and turns them back into whole lines. Keep alone changes
 * the store: its first entry becomes the reference, and later ones can lower depth_ but never
 * raise it.
 */
#include "entry_store.h"

#include <algorithm>
#include <cstring>

#include "hotlist_entry.h"

namespace hotsift {

std::string EntryStore::MarkerLine(const char* laid_out) const {
  std::string line;
  format_.AppendMarker(EntryFormat::MarkerOf(laid_out), line);
  return line;
}

void EntryStore::Keep(std::string_view laid_out) {
  char* const to = arena_.Reserve(laid_out.size());
  std::memcpy(to, laid_out.data(), laid_out.size());
  arena_.Append(laid_out.size());
  // Read from the arena's copy, because the first entry's bytes must outlive the caller's buffer
  // as the reference.
  const EntryFormat::Key key = EntryFormat::KeyOf(to);
  key_bytes_ += key.size();
  if (!format_.has_reference()) {
    format_.SetReference(to);
    depth_ = key.size();
  } else if (key.prefix < depth_) {
    // Its prefix holds the reference key's bytes; past them it may part
    // from the reference key sooner than every key before it.
    const std::string_view reference = format_.reference_key();
    // With depth_ 18, prefix 0 and rest "RECENT/x" against "Recent/Files/Alpha", seven bytes fold
    // alike, so depth_ becomes 7.
    depth_ = key.prefix +
             CommonFoldedPrefix(reference.substr(key.prefix, depth_ - key.prefix), key.rest);
  }
  ++size_;
}

void EntryStore::PrefetchRest(uint64_t id) const {
  const char* const entry = arena_.At(id);
  const auto size = static_cast<size_t>(EntryFormat::Get(entry).end - entry);
  // Get has already read the entry's start, so a 200-byte entry asks for offsets 64, 128 and 192.
  for (size_t at = 64; at < std::min(size, kPrefetchMost); at += 64) Prefetch(entry, at);
}

size_t EntryStore::AppendTo(uint64_t id, std::string_view end, std::string& out) const {
  const EntryFormat::Entry entry = EntryFormat::Get(arena_.At(id));
  format_.AppendMarker(entry.marker, out);
  out.append(end);
  const size_t marker_end = out.size();
  format_.AppendCompanion(entry.companion, out);
  out.append(end);
  return marker_end;
}

}  // namespace hotsift
