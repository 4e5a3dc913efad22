// The index of the kept keys: for each one, where its entry is, so that
// an arriving entry whose key is already kept is found and dropped.
//
// Contract:
// - Open addressing with linear probing, over a power of two of buckets.
//   Each kept key is named by its entry's id, below 2^kIdBits. A bucket
//   holds the id plus one in its low kIdBits + 1 bits (zero marks an empty
//   bucket) and the top bits of its key's hash above, its tag. The top
//   bits of the hash pick the home bucket, so that the tag places it again
//   after the index grows.
// - The index never reads a key. Insert asks the caller whether the entry
//   of an id holds the key being inserted, and only for an entry whose tag
//   matches; growing asks for the hash of a kept key only once the buckets
//   outnumber what a tag can place.
// - It grows to twice its buckets before an insert would leave it half
//   full, or at once to what Reserve is told to expect. Nothing is ever
//   removed.
#ifndef HOTSIFT_KEY_INDEX_H_
#define HOTSIFT_KEY_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "block_memory.h"
#include "prefetch.h"

namespace hotsift {

template <size_t kIdBits>
class KeyIndex {
 public:
  KeyIndex() { (void)Take(Allocate(kFirstBits), kFirstBits); }

  // Notes `id` as the entry of a new key and gives true, unless `same(kept)`
  // finds an equal key in the entry of a kept id already; `hash_of(kept)`
  // gives the hash of the key kept there. Throws std::bad_alloc.
  template <typename Same, typename HashOf>
  bool Insert(uint64_t hash, uint64_t id, Same same, HashOf hash_of) {
    const size_t mask = (size_t{1} << bits_) - 1;
    size_t i = Home(hash);
    for (; buckets_[i] != 0; i = (i + 1) & mask) {
      const uint64_t bucket = buckets_[i];
      if ((bucket & ~kSlotMask) == (hash & ~kSlotMask) && same((bucket & kSlotMask) - 1)) {
        return false;
      }
    }
    if (TooFull(size_ + 1, bits_)) {
      Grow(bits_ + 1, hash_of);
      Put(hash, id + 1);
    } else {
      buckets_[i] = (hash & ~kSlotMask) | (id + 1);
    }
    ++size_;
    return true;
  }

  // Makes room for `keys` kept keys at once, so that an index expected to
  // hold them is not grown pass by pass, each pass a walk over all its
  // buckets and a first touch of twice their memory; never smaller.
  // `hash_of` is as for Insert. A hint: where the memory cannot be had, it
  // gives false and changes nothing. Throws std::bad_alloc only from
  // `hash_of`, as growing does.
  template <typename HashOf>
  bool Reserve(size_t keys, HashOf hash_of) {
    size_t bits = bits_;
    while (bits + 1 < kMostBits && TooFull(keys, bits)) ++bits;
    if (bits == bits_) return true;
    BlockMemory memory;
    try {
      memory = Allocate(bits);
    } catch (const std::bad_alloc&) {
      return false;
    }
    Replace(std::move(memory), bits, hash_of);
    return true;
  }

  // Prefetches the home bucket of `hash`, to be looked at soon.
  void Prefetch(uint64_t hash) const { hotsift::Prefetch(&buckets_[Home(hash)]); }

  size_t size() const { return size_; }
  size_t buckets() const { return size_t{1} << bits_; }
  // The memory the buckets take.
  size_t bytes() const { return sizeof(uint64_t) << bits_; }

 private:
  static_assert(kIdBits < 63, "a bucket holds a tag beside the id");
  // Ids plus one, so that every id below 2^kIdBits fits beside the empty mark.
  static constexpr size_t kSlotBits = kIdBits + 1;
  static constexpr uint64_t kSlotMask = (uint64_t{1} << kSlotBits) - 1;
  // Small, so that a file of a few entries costs little; each growth
  // before the index is large costs a pass over a small table.
  static constexpr size_t kFirstBits = 4;
  // More buckets than memory could hold.
  static constexpr size_t kMostBits = std::numeric_limits<size_t>::digits - 4;
  // While the index has at most 2^kTagBits buckets, a bucket's tag holds
  // all the bits of its home.
  static constexpr size_t kTagBits = 64 - kSlotBits;

  size_t Home(uint64_t hash) const { return static_cast<size_t>(hash >> (64 - bits_)); }
  // Whether `keys` would fill 2^bits buckets half or more. Fuller, a new
  // key's probe runs past more buckets, and in an index larger than the
  // caches each further cache line is a miss.
  static bool TooFull(size_t keys, size_t bits) { return keys >= (size_t{1} << bits) / 2; }

  // In the first empty bucket from the home of `hash`.
  void Put(uint64_t hash, uint64_t id_plus_one) {
    const size_t mask = (size_t{1} << bits_) - 1;
    size_t i = Home(hash);
    while (buckets_[i] != 0) i = (i + 1) & mask;
    buckets_[i] = (hash & ~kSlotMask) | id_plus_one;
  }

  static BlockMemory Allocate(size_t bits) {
    if (bits >= kMostBits) throw std::bad_alloc();
    return AllocateBlock(sizeof(uint64_t) << bits);
  }

  // Takes `memory` as 2^bits empty buckets; gives the memory it held.
  BlockMemory Take(BlockMemory memory, size_t bits) {
    BlockMemory old = std::exchange(memory_, std::move(memory));
    buckets_ = reinterpret_cast<uint64_t*>(memory_.get());
    std::memset(buckets_, 0, sizeof(uint64_t) << bits);
    bits_ = bits;
    return old;
  }

  // Takes `memory` as 2^bits empty buckets, and puts the kept keys there.
  template <typename HashOf>
  void Replace(BlockMemory memory, size_t bits, HashOf hash_of) {
    const size_t old_size = buckets();
    const BlockMemory old_memory = Take(std::move(memory), bits);
    const auto* const old = reinterpret_cast<const uint64_t*>(old_memory.get());
    for (size_t i = 0; i < old_size; ++i) {
      if (old[i] == 0) continue;
      const uint64_t id_plus_one = old[i] & kSlotMask;
      Put(bits_ <= kTagBits ? old[i] : hash_of(id_plus_one - 1), id_plus_one);
    }
  }

  template <typename HashOf>
  void Grow(size_t bits, HashOf hash_of) {
    Replace(Allocate(bits), bits, hash_of);
  }

  BlockMemory memory_;  // in huge pages once large, as lookups go all over it
  uint64_t* buckets_ = nullptr;
  size_t bits_ = 0;
  size_t size_ = 0;
};

}  // namespace hotsift

#endif  // HOTSIFT_KEY_INDEX_H_
