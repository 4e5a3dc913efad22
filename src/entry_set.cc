#include "entry_set.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "entry_layout.h"

namespace hotsift {
namespace {

// Blocks start small, so that a small file costs little, and double up
// to the size that huge pages come in.
constexpr size_t kFirstBlock = size_t{1} << 14;
constexpr size_t kLargestBlock = size_t{1} << kOffsetBits;

// The walk in key order asks for an entry's bytes this many entries
// ahead, its first ones sooner; at most this much of it.
constexpr size_t kPrefetchNear = 4;
constexpr size_t kPrefetchMost = 1024;
static_assert(kLargestBlock == kHugeBlock);

size_t CheckedSum(size_t a, size_t b) {
  if (a > std::numeric_limits<size_t>::max() - b) throw std::bad_alloc();
  return a + b;
}

// Equal for keys that CompareKeys finds equal: each word folded first.
uint64_t KeyHash(std::string_view key) {
  constexpr uint64_t kMix = 0x9e3779b97f4a7c15;
  constexpr uint64_t kMixOther = 0xc2b2ae3d27d4eb4f;
  // Two lanes, so that long keys are not one long chain of multiplies.
  uint64_t hash = key.size() * kMix;
  uint64_t other = ~hash;
  size_t at = 0;
  for (; at + 16 <= key.size(); at += 16) {
    hash = std::rotl((hash ^ FoldWord(LoadWord(key, at))) * kMix, 29);
    other = std::rotl((other ^ FoldWord(LoadWord(key, at + 8))) * kMixOther, 31);
  }
  for (; at < key.size(); at += 8)
    hash = std::rotl((hash ^ FoldWord(LoadWord(key, at))) * kMix, 29);
  hash ^= std::rotl(other, 17);
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccd;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53;
  return hash ^ (hash >> 33);
}

// Whether two kept keys are equal keys: where one's head is longer, the
// other's tail holds those bytes of the first key.
bool SameKey(KeptKey a, KeptKey b, std::string_view first_key) {
  if (a.size() != b.size()) return false;
  if (a.head > b.head) std::swap(a, b);
  const size_t gap = b.head - a.head;
  return CompareKeys(a.tail.substr(0, gap), first_key.substr(a.head, gap)) == 0 &&
         CompareKeys(a.tail.substr(gap), b.tail) == 0;
}

uint64_t KeyHash(const KeptKey& key, std::string_view first_key) {
  if (key.head == 0) return KeyHash(key.tail);
  std::string whole(first_key.substr(0, key.head));
  return KeyHash(whole.append(key.tail));
}

// Bytes a line shares with the first entry's, when sharing is worth it:
// fewer cost more to join than the fresh memory they save.
constexpr size_t kLeastShared = 8;

size_t Head(std::string_view line, std::string_view first, size_t most) {
  const size_t head = std::min(CommonPrefix<false>(line, first, 0), most);
  return head >= kLeastShared ? head : 0;
}

}  // namespace

// Linear probing over slots of a kept entry's place plus one (zero is a
// free slot) below the top bits of its key's hash. The top bits pick the
// home slot, so that while the table is small enough they also give the
// home after it grows, and a probe seldom needs the stored key.
class EntrySet::Index {
 public:
  Index() { Make(kFirstBits); }

  // True when the key is new, and then notes it at `place`; false when an
  // entry with an equal key is there already.
  bool Insert(uint64_t hash, const KeptKey& key, uint64_t place, const std::vector<Block>& blocks,
              std::string_view first_key) {
    const size_t mask = (size_t{1} << bits_) - 1;
    for (size_t i = Home(hash);; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == 0) {
        if (Fills(count_ + 1)) {
          Grow(blocks, first_key);
          Note(hash, place + 1);
        } else {
          slots_[i] = (hash & ~kPlaceMask) | (place + 1);
        }
        ++count_;
        return true;
      }
      if ((slot & ~kPlaceMask) == (hash & ~kPlaceMask) &&
          SameKey(KeyOf(slot, blocks), key, first_key)) {
        return false;
      }
    }
  }

  void Prefetch(uint64_t hash) const {
    hotsift::Prefetch(reinterpret_cast<const char*>(&slots_[Home(hash)]));
  }

 private:
  static constexpr size_t kFirstBits = 4;
  // Past this many bits the slots no longer hold all the home's bits.
  static constexpr size_t kKeptBits = 64 - kPlaceBits;

  size_t Home(uint64_t hash) const { return static_cast<size_t>(hash >> (64 - bits_)); }
  // True when `count` slots are too many: half of all or more. Fuller, a
  // new key's probe runs past more slots, and in a large index each
  // further cache line is a miss.
  bool Fills(size_t count) const { return count * 2 >= (size_t{1} << bits_); }
  static KeptKey KeyOf(uint64_t slot, const std::vector<Block>& blocks) {
    const uint64_t place = (slot & kPlaceMask) - 1;
    return KeyAt(blocks[BlockOf(place)].bytes.get() + OffsetOf(place));
  }
  void Note(uint64_t hash, uint64_t marked_place) {
    const size_t mask = (size_t{1} << bits_) - 1;
    size_t i = Home(hash);
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = (hash & ~kPlaceMask) | marked_place;
  }
  void Make(size_t bits) {
    if (bits >= std::numeric_limits<size_t>::digits - 4) throw std::bad_alloc();
    memory_ = AllocateBlock(sizeof(uint64_t) << bits);
    slots_ = reinterpret_cast<uint64_t*>(memory_.get());
    std::memset(slots_, 0, sizeof(uint64_t) << bits);
    bits_ = bits;
  }
  void Grow(const std::vector<Block>& blocks, std::string_view first_key) {
    const BlockMemory old_memory = std::move(memory_);
    const uint64_t* const old = slots_;
    const size_t old_size = size_t{1} << bits_;
    Make(bits_ + 1);
    for (size_t i = 0; i < old_size; ++i) {
      if (old[i] == 0) continue;
      const uint64_t hash = bits_ <= kKeptBits ? old[i] : KeyHash(KeyOf(old[i], blocks), first_key);
      Note(hash, old[i] & kPlaceMask);
    }
  }

  BlockMemory memory_;  // in huge pages once large, as lookups go all over it
  uint64_t* slots_ = nullptr;
  size_t bits_ = 0;
  size_t count_ = 0;
};

EntrySet::EntrySet() : next_block_(kFirstBlock) {}
EntrySet::~EntrySet() = default;

char* EntrySet::Room(size_t size, size_t keep) {
  if (!blocks_.empty()) {
    Block& open = blocks_.back();
    // Places hold offsets up to kLargestBlock; a larger block holds one entry.
    const auto fits = [&] {
      const size_t at = open.used + held_;
      return at < kLargestBlock && size <= open.size - at;
    };
    if (fits()) return open.bytes.get() + open.used + held_;
    Settle();  // the kept entries close up, which may leave room
    if (fits()) {
      char* const to = open.bytes.get() + open.used;
      if (keep != 0) std::memmove(to, started_, keep);
      return to;
    }
  }
  // Places carry a block number of limited width.
  if (blocks_.size() >= (size_t{1} << (kPlaceBits - kOffsetBits)) - 1) throw std::bad_alloc();
  const size_t block_size = std::max(next_block_, size);
  blocks_.push_back({AllocateBlock(block_size), block_size, 0});
  next_block_ = std::min(next_block_ * 2, kLargestBlock);
  char* const to = blocks_.back().bytes.get();
  if (keep != 0) std::memcpy(to, started_, keep);
  return to;
}

void EntrySet::Start(std::string_view marker_line, size_t key_start) {
  const std::string_view key = marker_line.substr(key_start);
  hash_ = KeyHash(key);
  // Asked for now, so that the slot has come by the time it is looked at.
  if (index_) index_->Prefetch(hash_);
  common_ = count_ == 0 ? key.size() : CommonFoldedPrefix(first_.Key().substr(0, shared_), key);
  // A key leaves to the first entry's only bytes the sort need not read.
  // Before the first is kept, its lines are empty and no head is shared.
  const bool aligned = key_start == first_.key_start;
  const size_t head = Head(marker_line, first_.marker_line, key_start + (aligned ? shared_ : 0));
  const size_t rest = marker_line.size() - head;
  started_ = Room(CheckedSum(rest, 3 * kMaxSizeBytes), 0);
  started_size_ =
      static_cast<size_t>(PutLine(PutSize(started_, key_start), marker_line, head) - started_);
}

std::string_view EntrySet::started() {
  size_t key_start = 0;
  KeptLine marker;
  GetLine(GetSize(started_, key_start), marker);
  orphan_.assign(first_.marker_line.substr(0, marker.head));
  return orphan_.append(marker.rest);
}

void EntrySet::Finish(std::string_view companion) {
  const size_t head = Head(companion, first_.companion, SIZE_MAX);
  const size_t size =
      CheckedSum(started_size_, CheckedSum(companion.size() - head, 2 * kMaxSizeBytes));
  // Moved whole when it does not fit, so an entry never spans two blocks.
  char* const at = Room(size, started_size_);
  const auto used = static_cast<size_t>(PutLine(at + started_size_, companion, head) - at);
  queue_[waiting_++] = {hash_, used, common_};
  held_ += used;
  // The first entry is kept at once: the others share bytes with it.
  if (waiting_ == queue_.size() || count_ == 0) Settle();
}

void EntrySet::Settle() {
  if (waiting_ == 0) return;
  if (!index_) index_ = std::make_unique<Index>();
  const size_t number = blocks_.size() - 1;
  Block& open = blocks_.back();
  char* const start = open.bytes.get();
  // Kept entries close up behind each other as dropped ones leave gaps.
  char* kept = start + open.used;
  const char* from = kept;
  for (size_t i = 0; i < waiting_; ++i) {
    const Waiting& entry = queue_[i];
    const uint64_t place = PlaceOf(number, static_cast<size_t>(kept - start));
    const KeptKey key = KeyAt(from);
    if (index_->Insert(entry.hash, key, place, blocks_, first_.Key())) {
      if (kept != from) std::memmove(kept, from, entry.size);
      Count(kept, key.size(), entry.common);
      kept += entry.size;
    }
    from += entry.size;
  }
  open.used = static_cast<size_t>(kept - start);
  waiting_ = 0;
  held_ = 0;
}

void EntrySet::Count(const char* entry, size_t key_size, size_t common) {
  key_bytes_ += key_size;
  if (count_++ == 0) {
    KeptLine marker;
    KeptLine companion;
    GetEntry(entry, first_.key_start, marker, companion);
    first_.marker_line = marker.rest;  // the first has no heads
    first_.companion = companion.rest;
  }
  shared_ = count_ == 1 ? common : std::min(shared_, common);
}

uint64_t EntrySet::MoveWhole(const char* at) {
  size_t key_start = 0;
  KeptLine marker;
  KeptLine companion;
  GetEntry(at, key_start, marker, companion);
  std::string whole_marker(first_.marker_line.substr(0, marker.head));
  whole_marker += marker.rest;
  std::string whole_companion(first_.companion.substr(0, companion.head));
  whole_companion += companion.rest;
  const size_t size = CheckedSum(whole_marker.size(), whole_companion.size());
  char* const to = Room(CheckedSum(size, 5 * kMaxSizeBytes), 0);
  const char* const end =
      PutLine(PutLine(PutSize(to, key_start), whole_marker, 0), whole_companion, 0);
  Block& block = blocks_.back();
  const auto offset = static_cast<size_t>(to - block.bytes.get());
  block.used += static_cast<size_t>(end - to);
  return PlaceOf(blocks_.size() - 1, offset);
}

void EntrySet::Order() {
  Settle();
  index_.reset();  // freed before the order takes its memory
  if (count_ > SIZE_MAX / sizeof(OrderSlot)) throw std::bad_alloc();
  order_memory_ = AllocateBlock(std::max<size_t>(count_, 1) * sizeof(OrderSlot));
  order_ = reinterpret_cast<OrderSlot*>(order_memory_.get());
  const size_t stored = blocks_.size();
  // Entries moved whole go to blocks of their own, after these.
  if (stored != 0) blocks_.back().size = blocks_.back().used;
  size_t n = 0;
  for (size_t b = 0; b < stored; ++b) {
    const char* const start = blocks_[b].bytes.get();
    for (const char* at = start; at < start + blocks_[b].used;) {
      size_t key_start = 0;
      KeptLine marker;
      KeptLine companion;
      const char* const next = GetEntry(at, key_start, marker, companion);
      uint64_t place = PlaceOf(b, static_cast<size_t>(at - start));
      KeptKey key = KeyIn(key_start, marker);
      // Rare: its head took bytes of the first key before a later key
      // parted from it sooner.
      if (key.head > shared_) {
        place = MoveWhole(at);
        key = KeyAt(blocks_.back().bytes.get() + OffsetOf(place));
      }
      order_[n++] = SlotOf(KeyDigit(key.tail, shared_ - key.head), place);
      at = next;
    }
  }
  starts_.reserve(blocks_.size());
  for (const Block& block : blocks_) starts_.push_back(block.bytes.get());
  SortByKey(order_, order_ + count_, starts_.data(), key_bytes_, shared_);
}

size_t EntrySet::AppendTo(size_t i, std::string_view end, std::string& out) const {
  // Entries are taken in key order, all over the arena: asking for a
  // later one now hides its misses behind the work on those before it.
  // First where it starts; nearer its turn, its sizes there, all of it.
  if (i + kPrefetchAhead < count_) {
    Prefetch(EntryAt(starts_.data(), PlaceIn(order_[i + kPrefetchAhead])));
  }
  if (i + kPrefetchNear < count_) {
    const char* const near = EntryAt(starts_.data(), PlaceIn(order_[i + kPrefetchNear]));
    const auto size = static_cast<size_t>(NextEntry(near) - near);
    for (size_t at = 64; at < std::min(size, kPrefetchMost); at += 64) Prefetch(near, at);
  }
  size_t key_start = 0;
  KeptLine marker;
  KeptLine companion;
  GetEntry(EntryAt(starts_.data(), PlaceIn(order_[i])), key_start, marker, companion);
  out.append(first_.marker_line.substr(0, marker.head)).append(marker.rest).append(end);
  const size_t marker_end = out.size();
  out.append(first_.companion.substr(0, companion.head)).append(companion.rest).append(end);
  return marker_end;
}

}  // namespace hotsift
