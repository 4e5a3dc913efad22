#include "entry_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hotlist_entry.h"
#include "key_view.h"
#include "sort_item.h"
#include "test_keys.h"

namespace hotsift {
namespace {

using namespace std::string_literals;

// Keys sorted from the depth they all fold alike before, each read as a
// view whose head ends at a place of its own, as a stored entry's may:
// ties of a few keys and of many, keys sharing long runs and parting one
// at a time, all end in the order of CompareKeys.
TEST(SortByKeyTest, OrdersAsCompareKeys) {
  struct Case {
    const char* name;
    std::string stem;  // every key begins with it
    size_t keys;
    size_t longest;  // of what follows the stem
  };
  const Case cases[] = {
      {"few keys", "", 5, 4},
      {"ties of a few keys", "", 300, 14},
      {"ties of many keys", "", 20000, 30},
      {"a long stem", std::string(50, 'S'), 3000, 24},
  };
  std::mt19937 random(23);
  const std::string alphabet = "aAbB\0\x80"s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> folded;
    std::vector<std::string> keys;
    std::vector<size_t> heads;  // where each key's head ends
    while (keys.size() < c.keys) {
      std::string key = c.stem;
      for (size_t k = random() % (c.longest + 1); k > 0; --k) {
        key += alphabet[random() % alphabet.size()];
      }
      std::string fold = key;
      for (char& ch : fold) ch = static_cast<char>(kFold[static_cast<unsigned char>(ch)]);
      if (!folded.insert(fold).second) continue;
      heads.push_back(random() % 2 == 0 ? 0 : random() % (key.size() + 1));
      keys.push_back(std::move(key));
    }
    const auto key_from = [&](uint64_t id, size_t at) {
      const std::string_view key = keys[id];
      const size_t head = std::max(heads[id], at);
      return KeyView{key.substr(at, head - at), key.substr(head)};
    };
    const auto prefetch_key = [](uint64_t /*id*/, size_t /*at*/) {};
    std::vector<SortItem> items;
    size_t key_bytes = 0;
    for (size_t id = 0; id < keys.size(); ++id) {
      items.emplace_back(key_from(id, c.stem.size()), 0, id);
      key_bytes += keys[id].size();
    }
    SortByKey(items.data(), items.data() + items.size(), key_from, prefetch_key, key_bytes,
              c.stem.size());
    std::vector<std::string> sorted;
    sorted.reserve(items.size());
    for (const SortItem& item : items) sorted.push_back(keys[item.id()]);
    std::vector<std::string> expected = keys;
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return CompareKeys(a, b) < 0; });
    EXPECT_EQ(FirstDifference(sorted, expected), "");
  }
}

}  // namespace
}  // namespace hotsift
