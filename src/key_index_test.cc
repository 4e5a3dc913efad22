#include "key_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace hotsift {
namespace {

// Inserts `key` at the next id of `kept`, as the entry set does; gives
// whether it was new. `hash` may be weak, to make keys meet. After every
// insert the index must be less than half full, the bound its probes
// rely on.
template <typename Index>
bool InsertOne(Index& index, std::vector<std::string>& kept, const std::string& key,
               uint64_t (*hash)(const std::string&)) {
  const auto same = [&](uint64_t id) { return kept.at(id) == key; };
  const auto hash_of = [&](uint64_t id) { return hash(kept.at(id)); };
  const bool is_new = index.Insert(hash(key), kept.size(), same, hash_of);
  if (is_new) kept.push_back(key);
  if (index.size() * 2 >= index.buckets()) {
    ADD_FAILURE() << "half full or more after inserting " << testing::PrintToString(key) << ": "
                  << index.size() << " keys in " << index.buckets() << " buckets";
  }
  return is_new;
}

// Inserts keys in order; gives whether each was new.
template <typename Index>
std::vector<bool> InsertAll(Index& index, const std::vector<std::string>& keys,
                            uint64_t (*hash)(const std::string&)) {
  std::vector<std::string> kept;  // by id
  std::vector<bool> added;
  for (const std::string& key : keys) {
    added.push_back(InsertOne(index, kept, key, hash));
    if (index.size() * 2 >= index.buckets()) break;
  }
  return added;
}

uint64_t GoodHash(const std::string& key) {
  return std::hash<std::string>{}(key)*0x9e3779b97f4a7c15;
}
// Few homes and equal kept bits: every probe meets other keys.
uint64_t WeakHash(const std::string& key) { return uint64_t{key.size() % 3} << 62; }
uint64_t OneHash(const std::string& /*key*/) { return 0; }

// Ids as wide as the entry set's, and ids so wide that a bucket keeps
// only 4 bits of hash: past 16 buckets, growing asks for the kept keys'
// hashes.
using EntryIndex = KeyIndex<39>;
using NarrowIndex = KeyIndex<59>;

// Insert if absent, against a model, while the index grows many times:
// a key is new exactly once, however its hash meets others'.
TEST(KeyIndexTest, InsertsEachKeyOnce) {
  struct Case {
    const char* name;
    uint64_t (*hash)(const std::string&);
    size_t keys;
  };
  const Case cases[] = {
      {"good hash", GoodHash, 200000},
      {"weak hash", WeakHash, 3000},
      {"one hash", OneHash, 1000},
  };
  std::mt19937 random(29);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys;
    for (size_t i = 0; i < c.keys; ++i) keys.push_back(std::to_string(random() % (c.keys / 2)));
    std::unordered_map<std::string, int> seen;
    std::vector<bool> model;
    model.reserve(keys.size());
    for (const std::string& key : keys) model.push_back(seen[key]++ == 0);
    EntryIndex index;
    EXPECT_EQ(InsertAll(index, keys, c.hash), model);
    EXPECT_EQ(index.size(), seen.size());
    NarrowIndex narrow;
    EXPECT_EQ(InsertAll(narrow, keys, c.hash), model);
  }
}

// Room made at once for the keys expected: the keys already kept are
// found again, and the index holds as many more without growing.
template <typename Index>
void ExpectReserved(Index& index, size_t before, size_t reserved, size_t after) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < before; ++i) {
    ASSERT_TRUE(InsertOne(index, kept, "key " + std::to_string(i), GoodHash));
  }
  const size_t had = index.buckets();
  const auto hash_of = [&](uint64_t id) { return GoodHash(kept.at(id)); };
  EXPECT_TRUE(index.Reserve(reserved, hash_of));
  const size_t made = index.buckets();
  EXPECT_GE(made, had);
  EXPECT_GT(made, 2 * reserved);
  for (size_t i = 0; i < before; ++i) {
    EXPECT_FALSE(InsertOne(index, kept, "key " + std::to_string(i), GoodHash)) << "key " << i;
  }
  for (size_t i = before; i < before + after; ++i) {
    EXPECT_TRUE(InsertOne(index, kept, "key " + std::to_string(i), GoodHash)) << "key " << i;
  }
  EXPECT_EQ(index.size(), before + after);
  if (before + after <= reserved) {
    EXPECT_EQ(index.buckets(), made) << "grew though room was made";
  }
}

TEST(KeyIndexTest, ReserveMakesRoomAtOnce) {
  struct Case {
    const char* name;
    size_t before;    // keys inserted before the reserve
    size_t reserved;  // keys it is told to expect
    size_t after;     // keys inserted after it
  };
  const Case cases[] = {
      {"on an empty index", 0, 5000, 5000},
      {"after some keys", 300, 5000, 4700},
      {"fewer than it holds", 300, 10, 100},
      {"then more than expected", 10, 100, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryIndex index;
    ExpectReserved(index, c.before, c.reserved, c.after);
    // Past 16 buckets, a tag of 4 bits cannot place a key again: the
    // reserve asks for the kept keys' hashes.
    NarrowIndex narrow;
    ExpectReserved(narrow, c.before, c.reserved, c.after);
  }
}

// Every id below 2^kIdBits names an entry, the first and the last among
// them: each is handed back to `same` as it was given.
TEST(KeyIndexTest, EveryIdFits) {
  for (const uint64_t id : {uint64_t{0}, uint64_t{1}, uint64_t{254}, uint64_t{255}}) {
    SCOPED_TRACE(id);
    KeyIndex<8> index;
    const auto never = [](uint64_t) { return false; };
    const auto no_hash = [](uint64_t) { return uint64_t{0}; };
    ASSERT_TRUE(index.Insert(7, id, never, no_hash));
    uint64_t asked = ~uint64_t{0};
    const auto same = [&](uint64_t kept) {
      asked = kept;
      return true;
    };
    EXPECT_FALSE(index.Insert(7, id ^ 1, same, no_hash));
    EXPECT_EQ(asked, id);
  }
}

}  // namespace
}  // namespace hotsift
