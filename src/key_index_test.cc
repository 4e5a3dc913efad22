#include "key_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace hotsift {
namespace {

// Inserts keys, each at the next offset, as the entry set does; gives
// whether each was new. `hash` may be weak, to make keys meet.
template <typename Index>
std::vector<bool> InsertAll(Index& index, const std::vector<std::string>& keys,
                            uint64_t (*hash)(const std::string&)) {
  std::vector<std::string> kept;  // by offset
  std::vector<bool> added;
  for (const std::string& key : keys) {
    const auto same = [&](uint64_t offset) { return kept.at(offset) == key; };
    const auto hash_of = [&](uint64_t offset) { return hash(kept.at(offset)); };
    const bool is_new = index.Insert(hash(key), kept.size(), same, hash_of);
    if (is_new) kept.push_back(key);
    added.push_back(is_new);
  }
  return added;
}

uint64_t GoodHash(const std::string& key) {
  return std::hash<std::string>{}(key)*0x9e3779b97f4a7c15;
}
// Few homes and equal kept bits: every probe meets other keys.
uint64_t WeakHash(const std::string& key) { return uint64_t{key.size() % 3} << 62; }
uint64_t OneHash(const std::string& /*key*/) { return 0; }

// The entry set's offsets, and offsets so wide that a bucket keeps only
// 4 bits of hash: past 16 buckets, growing asks for the kept keys' hashes.
using EntryIndex = KeyIndex<40>;
using NarrowIndex = KeyIndex<60>;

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
    // Never half full or more after an insert.
    EXPECT_LT(index.size() * 2, index.buckets());
    NarrowIndex narrow;
    EXPECT_EQ(InsertAll(narrow, keys, c.hash), model);
  }
}

}  // namespace
}  // namespace hotsift
