#include "entry_set.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "entry_order.h"
#include "hotlist_entry.h"

namespace hotsift {
namespace {

// The walk in key order prefetches the start of the entry this many ahead:
// further hides longer misses, but what was prefetched may be evicted
// before it is read.
constexpr size_t kPrefetchAhead = 16;
// Nearer its turn, it prefetches the rest of that entry.
constexpr size_t kPrefetchNear = 4;

}  // namespace

void EntrySet::Start(std::string_view marker_line, size_t key_start) {
  const uint64_t hash = HashKey(marker_line.substr(key_start));
  // Prefetched now, so that the bucket has come by the time it is looked at.
  if (index_) index_->Prefetch(hash);
  queue_.Open(hash);
  char* const out = queue_.Reserve(EntryStore::MarkerBound(marker_line));
  queue_.Append(static_cast<size_t>(store_.PutMarker(out, marker_line, key_start) - out));
}

std::string EntrySet::StartedMarkerLine() const {
  return store_.MarkerLine(queue_.open_entry().data());
}

void EntrySet::Finish(std::string_view companion) {
  char* const out = queue_.Reserve(EntryStore::CompanionBound(companion));
  queue_.Append(static_cast<size_t>(store_.PutCompanion(out, companion) - out));
  // The first entry is kept at once: later ones take prefixes from it.
  if (queue_.Close() || !store_.has_reference()) InsertQueued();
}

void EntrySet::InsertQueued() {
  if (!index_) index_.emplace();
  queue_.Drain([&](uint64_t hash, std::string_view entry) {
    const auto same = [&](uint64_t kept) { return store_.SameKey(kept, entry.data()); };
    const auto hash_of = [&](uint64_t kept) { return store_.HashKey(kept); };
    // Looked up before it takes any room, with the id it would get.
    if (index_->Insert(hash, store_.IdFor(entry.size()), same, hash_of)) store_.Keep(entry);
  });
}

void EntrySet::Expect(uint64_t read, uint64_t total) {
  if (!index_ || read == 0 || total <= read) return;
  const double keys =
      static_cast<double>(store_.size()) * static_cast<double>(total) / static_cast<double>(read);
  constexpr auto kMost = static_cast<double>(SIZE_MAX / 4);
  const auto hash_of = [&](uint64_t kept) { return store_.HashKey(kept); };
  (void)index_->Reserve(keys < kMost ? static_cast<size_t>(keys) : SIZE_MAX / 4, hash_of);
}

void EntrySet::Order() {
  InsertQueued();
  index_.reset();  // freed before the order takes its memory
  const size_t n = store_.size();
  if (n > SIZE_MAX / sizeof(SortItem)) throw std::bad_alloc();
  order_memory_ = AllocateBlock(std::max<size_t>(n, 1) * sizeof(SortItem));
  order_ = reinterpret_cast<SortItem*>(order_memory_.get());
  SortItem* item = order_;
  store_.ForEach([&](uint64_t id, const KeyView& key) { *item++ = SortItem(key, 0, id); });
  const auto key_from = [&](uint64_t id, size_t at) { return store_.KeyFrom(id, at); };
  const auto prefetch_key = [&](uint64_t id, size_t at) { store_.PrefetchKey(id, at); };
  SortByKey(order_, order_ + n, key_from, prefetch_key, store_.key_bytes(), store_.depth());
}

size_t EntrySet::AppendTo(size_t i, std::string_view end, std::string& out) const {
  // Entries are taken in key order, all over the store: prefetching a
  // later one now hides its misses behind the work on those before it.
  const size_t n = store_.size();
  if (i + kPrefetchAhead < n) store_.PrefetchStart(order_[i + kPrefetchAhead].id());
  if (i + kPrefetchNear < n) store_.PrefetchRest(order_[i + kPrefetchNear].id());
  return store_.AppendTo(order_[i].id(), end, out);
}

size_t EntrySet::bytes() const {
  return store_.bytes() + queue_.bytes() + (index_ ? index_->bytes() : 0);
}

}  // namespace hotsift
