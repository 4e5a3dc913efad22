#include "entry_set.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "block_memory.h"
#include "entry_order.h"
#include "entry_set_keys.h"
#include "stored_entry.h"

namespace hotsift {

// Entries live packed in large blocks, so that a million of them cost
// little more than their bytes and no block is ever moved.
struct EntrySet::Block {
  BlockMemory bytes;
  size_t size;
  size_t used;
};

namespace {

constexpr size_t kBlockSize = size_t{1} << kOffsetBits;
static_assert(kBlockSize == kHugeBlock);
// Larger entries get a block of their own, so a block wastes little.
constexpr size_t kLargeEntry = kBlockSize / 16;
constexpr size_t kSpare = std::numeric_limits<size_t>::max();

// How far ahead the walk in key order asks for the entries' bytes.
constexpr size_t kAhead = 16;
constexpr size_t kNear = 4;
constexpr size_t kMostAhead = 1024;
// How far ahead a walk through a block asks for its bytes.
constexpr size_t kAheadInBlock = 1024;

// Bytes a line shares with the model's, when sharing them is worth it:
// leaving out fewer saves less fresh memory than the second piece costs
// to write out.
constexpr size_t kLeastShared = 8;
size_t Worth(size_t shared) { return shared >= kLeastShared ? shared : 0; }

size_t CheckedSum(size_t a, size_t b) {
  if (a > std::numeric_limits<size_t>::max() - b) throw std::bad_alloc();
  return a + b;
}

}  // namespace

// Open addressing over the kept entries: each slot holds the entry's
// place (block and offset) and the hash bits below those that pick the
// segment, so that a probe seldom needs the stored key: in a full segment
// the bits that pick the home tell little, those past them tell more.
// Split by the top bit into two segments that grow one at a time: the old
// and new slots of the whole index never coexist, and each segment is soon
// large enough for huge pages, which lookups all over it need far more.
class EntrySet::Index {
 public:
  Index() {
    for (Segment& segment : segments_) Make(segment, kFirstBits);
  }

  // True when the key is new, and then notes it at `place`; false when
  // an entry with an equal key is there already. `coming` is as Coming
  // gives it.
  // `model_key` is the key of the model, whose bytes stored keys share.
  bool Insert(uint64_t hash, const StoredKey& key, uint64_t place, const std::vector<Block>& blocks,
              double coming, std::string_view model_key) {
    Segment& segment = segments_[hash >> (64 - kSegmentBits)];
    const size_t mask = (size_t{1} << segment.bits) - 1;
    size_t i = Home(hash, segment.bits);
    for (;; i = (i + 1) & mask) {
      const uint64_t slot = segment.slots[i];
      if (slot == 0) break;
      if ((slot & ~kPlaceMask) == Kept(hash) &&
          SameKey(DecodeKey(At(slot, blocks)), key, model_key)) {
        return false;
      }
    }
    if (Fills(segment.count + 1, segment.bits)) {
      Grow(segment, GrownBits(segment, coming), blocks, model_key);
      Note(segment, hash, place + 1);
    } else {
      segment.slots[i] = Kept(hash) | (place + 1);  // the free slot the search ended on
    }
    ++segment.count;
    return true;
  }

  void Prefetch(uint64_t hash) const {
    const Segment& segment = segments_[hash >> (64 - kSegmentBits)];
    hotsift::Prefetch(&segment.slots[Home(hash, segment.bits)]);
  }

 private:
  static constexpr size_t kSegmentBits = 1;
  static constexpr size_t kFirstBits = 4;
  static constexpr size_t kMostBitsAtOnce = 3;
  // Homes within a segment come from the hash bits below the segment's;
  // up to this many of them are kept in a slot.
  static constexpr size_t kKeptHomeBits = 64 - kPlaceBits;

  // True when `count` slots of 2^bits are too many: past 7/8 full.
  template <typename Count>
  static bool Fills(Count count, size_t bits) {
    return count * 8 >= static_cast<Count>(size_t{1} << bits) * 7;
  }

  // The hash bits a slot keeps, where it keeps them.
  static uint64_t Kept(uint64_t hash) { return (hash << kSegmentBits) & ~kPlaceMask; }

  struct Segment {
    BlockMemory memory;  // in huge pages once large, as lookups go all over it
    uint64_t* slots = nullptr;
    size_t bits = 0;
    size_t count = 0;
  };

  static size_t Home(uint64_t hash, size_t bits) {
    return static_cast<size_t>(hash >> (64 - kSegmentBits - bits)) & ((size_t{1} << bits) - 1);
  }
  static const char* At(uint64_t slot, const std::vector<Block>& blocks) {
    return EntrySet::At(blocks, (slot & kPlaceMask) - 1);
  }
  // `marked_place` is the place plus one, so that zero is an empty slot.
  static void Note(Segment& segment, uint64_t hash, uint64_t marked_place) {
    const size_t mask = (size_t{1} << segment.bits) - 1;
    size_t i = Home(hash, segment.bits);
    while (segment.slots[i] != 0) i = (i + 1) & mask;
    segment.slots[i] = Kept(hash) | marked_place;
  }
  static void Make(Segment& segment, size_t bits) {
    if (bits >= std::numeric_limits<size_t>::digits - 3) throw std::bad_alloc();
    const size_t size = sizeof(uint64_t) << bits;
    segment.memory = AllocateBlock(size);
    segment.slots = reinterpret_cast<uint64_t*>(segment.memory.get());
    std::memset(segment.slots, 0, size);
    segment.bits = bits;
  }
  // One bit more; or, when the input's size is known, as many as the
  // segment will need for all of it if entries keep coming as they have,
  // up to kMostBitsAtOnce: growing a bit at a time moves every slot again
  // at each step. Input whose entries all come first leaves a segment up
  // to 2^(kMostBitsAtOnce - 1) times the size one bit more gives.
  static size_t GrownBits(const Segment& segment, double coming) {
    const double expected = static_cast<double>(segment.count) * coming;
    size_t bits = segment.bits + 1;
    while (bits < segment.bits + kMostBitsAtOnce && Fills(expected, bits)) ++bits;
    return bits;
  }
  static uint64_t HashOf(const StoredKey& stored, std::string_view model_key) {
    if (stored.head == 0) return KeyHash(stored.tail);
    std::string whole(model_key.substr(0, stored.head));
    whole += stored.tail;
    return KeyHash(whole);
  }
  // Leaves the segment as it was when memory runs out.
  static void Grow(Segment& segment, size_t bits, const std::vector<Block>& blocks,
                   std::string_view model_key) {
    Segment grown;
    try {
      Make(grown, bits);
    } catch (const std::bad_alloc&) {
      // A guess too large for the memory there is: one bit more may fit,
      // as it did before the guess.
      if (bits == segment.bits + 1) throw;
      Make(grown, segment.bits + 1);
    }
    for (size_t i = 0; i < (size_t{1} << segment.bits); ++i) {
      const uint64_t slot = segment.slots[i];
      if (slot == 0) continue;
      // Past the kept bits the home must come from the key again.
      const uint64_t hash = grown.bits <= kKeptHomeBits
                                ? (slot & ~kPlaceMask) >> kSegmentBits
                                : HashOf(DecodeKey(At(slot, blocks)), model_key);
      Note(grown, hash, slot & kPlaceMask);
    }
    grown.count = segment.count;
    segment = std::move(grown);
  }

  std::array<Segment, size_t{1} << kSegmentBits> segments_;
};

EntrySet::EntrySet() : open_(kSpare) {}
EntrySet::~EntrySet() = default;

// Room for `size` more bytes, not yet taken: at the end of the open
// block, or in the spare for a large entry.
EntrySet::Place EntrySet::Room(size_t size) {
  if (open_ != kSpare && size > Free() && size <= kLargeEntry) Settle();  // may free some
  if (open_ != kSpare && size <= Free()) {
    return {blocks_[open_].bytes.get() + blocks_[open_].used + held_, open_};
  }
  if (size > kLargeEntry) {
    if (size > spare_size_) {
      spare_ = AllocateBlock(size);
      spare_size_ = size;
    }
    return {spare_.get(), kSpare};
  }
  open_ = AddBlock(AllocateBlock(kBlockSize), kBlockSize, 0);
  return {blocks_[open_].bytes.get(), open_};
}

size_t EntrySet::AddBlock(BlockMemory bytes, size_t size, size_t used) {
  // Places carry a block number of limited width.
  if (blocks_.size() >= (size_t{1} << (kPlaceBits - kOffsetBits)) - 1) {
    throw std::bad_alloc();
  }
  blocks_.push_back({std::move(bytes), size, used});
  return blocks_.size() - 1;
}

SplitLine EntrySet::Start(std::string_view marker_line, size_t key_start) {
  const std::string_view key = marker_line.substr(key_start);
  started_agree_ = key.size();  // the first entry's agrees with itself
  size_t shared = 0;
  if (count_ != 0) {
    // Once keys agree on nothing, how far this one does no longer counts.
    started_agree_ = shared_ == 0 ? 0 : CommonFoldedPrefix(model_.key().substr(0, shared_), key, 0);
    shared = Worth(ExactPrefix(model_.marker_line, marker_line));
    if (shared > key_start) {
      // Key bytes are left to the model only where the sort need not read
      // them, before shared_, and only when the key starts where the
      // model's does.
      shared = key_start == model_.key_start ? std::min(shared, key_start + shared_) : key_start;
    }
  }
  const size_t rest = marker_line.size() - shared;
  started_ = Room(CheckedSum(rest, 3 * kMaxSizeBytes));
  char* at = PutMarkerSizes(started_.at, rest, shared, key_start);
  if (rest != 0) std::memcpy(at, marker_line.data() + shared, rest);
  started_size_ = static_cast<size_t>(at - started_.at) + rest;
  const StoredKey stored = KeyIn({at, rest}, shared, key_start);
  started_key_ = {stored.head, static_cast<size_t>(stored.tail.data() - started_.at),
                  stored.tail.size()};
  started_hash_ = KeyHash(key);
  return {model_.marker_line.substr(0, shared), {at, rest}};
}

size_t EntrySet::Free() const { return blocks_[open_].size - blocks_[open_].used - held_; }

void EntrySet::Finish(std::string_view companion) {
  const size_t shared = count_ != 0 ? Worth(ExactPrefix(model_.companion, companion)) : 0;
  const size_t rest = companion.size() - shared;
  const size_t size = CheckedSum(CheckedSum(started_size_, 2 * kMaxSizeBytes), rest);
  const size_t room =
      started_.block == kSpare
          ? spare_size_
          : blocks_[started_.block].size -
                static_cast<size_t>(started_.at - blocks_[started_.block].bytes.get());
  if (size > room) {
    // Moved whole, so an entry never spans two blocks.
    BlockMemory old_spare;
    if (started_.block == kSpare) old_spare = std::move(spare_), spare_size_ = 0;
    const Place moved = Room(size);
    std::memmove(moved.at, started_.at, started_size_);
    started_ = moved;
  }
  char* at = PutCompanionSizes(started_.at + started_size_, rest, shared);
  if (rest != 0) std::memcpy(at, companion.data() + shared, rest);
  const size_t used = static_cast<size_t>(at - started_.at) + rest;

  if (started_.block == kSpare) {
    // A large entry's block is its own: its place is known once it is one.
    Settle();
    if (!index().Insert(started_hash_, started_key_.In(started_.at), PlaceOf(blocks_.size(), 0),
                        blocks_, Coming(), model_.key())) {
      return;
    }
    AddBlock(std::move(spare_), spare_size_, used);
    spare_size_ = 0;
    NoteKept(blocks_.back().bytes.get(), started_agree_);
    return;
  }
  queue_[waiting_++] = {used, started_hash_, started_key_, started_agree_};
  held_ += used;
  // Asked for now, so that the slot has come by the time the queue is
  // settled.
  index().Prefetch(started_hash_);
  // The first entry is settled at once: it is the model of all others.
  if (waiting_ == queue_.size() || count_ == 0) Settle();
}

EntrySet::Index& EntrySet::index() {
  if (!index_) index_ = std::make_unique<Index>();
  return *index_;
}

void EntrySet::Settle() {
  if (waiting_ == 0) return;
  Index& keys = index();
  const double coming = Coming();
  // Kept entries close up behind each other as dropped ones leave gaps.
  Block& block = blocks_[open_];
  char* const start = block.bytes.get();
  char* kept = start + block.used;
  const char* from = kept;
  for (size_t i = 0; i < waiting_; ++i) {
    const Waiting& entry = queue_[i];
    if (keys.Insert(entry.hash, entry.key.In(from),
                    PlaceOf(open_, static_cast<size_t>(kept - start)), blocks_, coming,
                    model_.key())) {
      if (kept != from) std::memmove(kept, from, entry.size);
      NoteKept(kept, entry.agree);
      kept += entry.size;
    }
    from += entry.size;
  }
  block.used = static_cast<size_t>(kept - start);
  waiting_ = 0;
  held_ = 0;
}

double EntrySet::Coming() const {
  if (taken_ == 0 || expected_ <= taken_) return 0;
  return static_cast<double>(expected_) / static_cast<double>(taken_);
}

void EntrySet::NoteKept(const char* at, size_t agree) {
  if (count_++ == 0) {
    const StoredEntry model = Decode(at);
    model_ = {model.marker_rest, model.key_start, model.companion_rest};
    shared_ = agree;
  } else {
    shared_ = std::min(shared_, agree);
  }
}

template <typename Visit>
void EntrySet::ForEachKept(Visit visit) const {
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const char* const start = blocks_[b].bytes.get();
    const char* const end = start + blocks_[b].used;
    for (const char* at = start; at < end;) {
      if (end - at > static_cast<ptrdiff_t>(kAheadInBlock)) Prefetch(at + kAheadInBlock);
      const StoredEntry entry = Decode(at);
      visit(PlaceOf(b, static_cast<size_t>(at - start)), entry);
      at = entry.end;
    }
  }
}

const char* EntrySet::At(const std::vector<Block>& blocks, uint64_t place) {
  return blocks[BlockOf(place)].bytes.get() + OffsetOf(place);
}

void EntrySet::Order() {
  Settle();
  index_.reset();  // freed before the order grows
  if (count_ > SIZE_MAX / sizeof(OrderSlot)) throw std::bad_alloc();
  order_memory_ = AllocateBlock(std::max<size_t>(count_, 1) * sizeof(OrderSlot));
  order_ = reinterpret_cast<OrderSlot*>(order_memory_.get());
  std::vector<const char*> starts;
  starts.reserve(blocks_.size());
  for (const Block& block : blocks_) starts.push_back(block.bytes.get());
  size_t n = 0;
  size_t key_bytes = 0;
  ForEachKept([&](uint64_t place, const StoredEntry& entry) {
    const StoredKey key = entry.key();
    order_[n++] = SlotOf(KeyDigit(key, model_.key(), shared_), place);
    key_bytes += key.size();
  });
  SortByKey(order_, order_ + count_, starts.data(), model_.key(), key_bytes, shared_);
}

size_t EntrySet::stored_bytes() const {
  size_t bytes = 0;
  for (const Block& block : blocks_) bytes += block.used;
  return bytes;
}

KeptEntry EntrySet::operator[](size_t i) const {
  // Entries are taken in order, one after another: fetching a later one
  // now hides its cache misses behind the work on those before it.
  // First the line with its sizes; nearer its turn, all of its lines.
  if (i + kAhead < count_) Prefetch(At(blocks_, PlaceIn(order_[i + kAhead])));
  if (i + kNear < count_) {
    const StoredEntry near = Decode(At(blocks_, PlaceIn(order_[i + kNear])));
    const char* const from = near.marker_rest.data();
    const auto span = std::min(static_cast<size_t>(near.end - from), kMostAhead);
    for (size_t at = 0; at < span; at += 64) Prefetch(from + at);
  }
  const StoredEntry entry = Decode(At(blocks_, PlaceIn(order_[i])));
  return {entry.marker_line(model_), entry.companion(model_)};
}

}  // namespace hotsift
