#include "entry_set.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "hotlist_entry.h"
#include "prefetch.h"

namespace hotsift {
namespace {

// The walk in key order prefetches the start of the entry this many ahead:
// further hides longer misses, but what was prefetched may be evicted
// before it is read.
constexpr size_t kPrefetchAhead = 16;
// Nearer its turn, it prefetches the rest of that entry, up to
// kPrefetchMost bytes: a longer entry's tail costs more requests than its
// misses would.
constexpr size_t kPrefetchNear = 4;
constexpr size_t kPrefetchMost = 1024;

}  // namespace

char* EntrySet::StagingRoom(size_t size) {
  if (size > staged_capacity_ - staged_size_) {
    if (size > SIZE_MAX / 2 - staged_size_) throw std::bad_alloc();
    const size_t capacity = std::max({staged_size_ + size, 2 * staged_capacity_, size_t{4096}});
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (staged_size_ != 0) std::memcpy(grown.get(), staged_.get(), staged_size_);
    staged_ = std::move(grown);
    staged_capacity_ = capacity;
  }
  return staged_.get() + staged_size_;
}

size_t EntrySet::StageMarker(std::string_view line, size_t key_start) {
  char* const out = StagingRoom(EntryFormat::MarkerBound(line));
  const auto size = static_cast<size_t>(format_.PutMarker(out, line, key_start, depth_) - out);
  staged_size_ += size;
  return size;
}

size_t EntrySet::StageCompanion(std::string_view line) {
  char* const out = StagingRoom(EntryFormat::CompanionBound(line));
  const auto size = static_cast<size_t>(format_.PutCompanion(out, line) - out);
  staged_size_ += size;
  return size;
}

void EntrySet::Start(std::string_view marker_line, size_t key_start) {
  const std::string_view key = marker_line.substr(key_start);
  started_.hash = HashKey(key);
  // Prefetched now, so that the bucket has come by the time it is looked at.
  if (index_) index_->Prefetch(started_.hash);
  started_.depth =
      size_ == 0 ? key.size() : CommonFoldedPrefix(format_.reference_key().substr(0, depth_), key);
  started_.size = StageMarker(marker_line, key_start);
}

std::string EntrySet::StartedMarkerLine() const {
  std::string line;
  const char* const at = staged_.get() + (staged_size_ - started_.size);
  format_.AppendMarker(EntryFormat::MarkerOf(at), line);
  return line;
}

void EntrySet::Finish(std::string_view companion) {
  queue_[queued_++] = {started_.hash, started_.size + StageCompanion(companion), started_.depth};
  // The first entry is kept at once: later ones take prefixes from it.
  if (queued_ == queue_.size() || !format_.has_reference()) InsertQueued();
}

void EntrySet::InsertQueued() {
  if (!index_) index_.emplace();
  const char* entry = staged_.get();
  for (size_t i = 0; i < queued_; ++i) {
    const Queued& queued = queue_[i];
    const auto same = [&](uint64_t kept) { return format_.SameKey(arena_.At(kept), entry); };
    const auto hash_of = [&](uint64_t kept) { return format_.HashKey(arena_.At(kept)); };
    // Looked up before it takes any room, with the offset it would get.
    if (index_->Insert(queued.hash, arena_.OffsetFor(queued.size), same, hash_of)) {
      Keep(entry, queued.size, queued.depth);
    }
    entry += queued.size;
  }
  queued_ = 0;
  staged_size_ = 0;
  // A huge line once queued need not hold its memory for good.
  if (staged_capacity_ > kHugeBlock) {
    staged_.reset();
    staged_capacity_ = 0;
  }
}

void EntrySet::Keep(const char* entry, size_t size, size_t depth) {
  char* const to = arena_.Reserve(size);
  std::memcpy(to, entry, size);
  const uint64_t offset = arena_.Append(size);
  key_bytes_ += EntryFormat::KeyOf(to).size();
  if (!format_.has_reference()) format_.SetReference(arena_.At(offset));
  depth_ = size_ == 0 ? depth : std::min(depth_, depth);
  ++size_;
}

// The entry's prefix took bytes of the first key past the depth, before a
// later key parted from the first one sooner.
uint64_t EntrySet::StoreAgain(uint64_t offset) {
  const EntryFormat::Entry entry = EntryFormat::Get(arena_.At(offset));
  std::string marker;
  format_.AppendMarker(entry.marker, marker);
  std::string companion;
  format_.AppendCompanion(entry.companion, companion);
  char* const to =
      arena_.Reserve(EntryFormat::MarkerBound(marker) + EntryFormat::CompanionBound(companion));
  const char* const end =
      format_.PutCompanion(format_.PutMarker(to, marker, entry.key_start, depth_), companion);
  return arena_.Append(static_cast<size_t>(end - to));
}

void EntrySet::Order() {
  InsertQueued();
  index_.reset();  // freed before the order takes its memory
  if (size_ > SIZE_MAX / sizeof(SortItem)) throw std::bad_alloc();
  order_memory_ = AllocateBlock(std::max<size_t>(size_, 1) * sizeof(SortItem));
  order_ = reinterpret_cast<SortItem*>(order_memory_.get());
  std::vector<size_t> again;  // items whose entries are stored again
  size_t n = 0;
  for (size_t b = 0; b < arena_.blocks(); ++b) {
    const std::string_view kept = arena_.appended(b);
    for (const char* at = kept.data(); at < kept.data() + kept.size(); ++n) {
      const EntryFormat::Entry entry = EntryFormat::Get(at);
      const EntryFormat::Key key = EntryFormat::KeyOf(entry);
      const uint64_t offset = EntryArena::OffsetOf(b, static_cast<size_t>(at - kept.data()));
      if (key.prefix > depth_) {
        again.push_back(n);
        order_[n] = {0, offset};
      } else {
        order_[n] = ItemOf(key.rest, depth_ - key.prefix, offset);
      }
      at = entry.end;
    }
  }
  for (const size_t i : again) {
    const uint64_t offset = StoreAgain(OffsetIn(order_[i]));
    order_[i] = ItemOf(EntryFormat::KeyFrom(arena_.At(offset), depth_), 0, offset);
  }
  SortByKey(order_, order_ + size_, arena_, key_bytes_, depth_);
}

size_t EntrySet::AppendTo(size_t i, std::string_view end, std::string& out) const {
  // Entries are taken in key order, all over the arena: prefetching a
  // later one now hides its misses behind the work on those before it.
  // The start of the entry kPrefetchAhead on; then, kPrefetchNear on, the
  // rest of that entry, up to kPrefetchMost bytes, its size read first.
  if (i + kPrefetchAhead < size_) Prefetch(arena_.At(OffsetIn(order_[i + kPrefetchAhead])));
  if (i + kPrefetchNear < size_) {
    const char* const near = arena_.At(OffsetIn(order_[i + kPrefetchNear]));
    const auto size = static_cast<size_t>(EntryFormat::Get(near).end - near);
    for (size_t at = 64; at < std::min(size, kPrefetchMost); at += 64) Prefetch(near, at);
  }
  const EntryFormat::Entry entry = EntryFormat::Get(arena_.At(OffsetIn(order_[i])));
  format_.AppendMarker(entry.marker, out);
  out.append(end);
  const size_t marker_end = out.size();
  format_.AppendCompanion(entry.companion, out);
  out.append(end);
  return marker_end;
}

size_t EntrySet::bytes() const {
  return arena_.bytes() + staged_capacity_ + (index_ ? index_->bytes() : 0);
}

}  // namespace hotsift
