#include "entry_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entry_format.h"
#include "hotlist_entry.h"
#include "test_keys.h"

namespace hotsift {
namespace {

using namespace std::string_literals;

// Pairs of keys that fold alike for a while and part at every place
// within and across a digit, on the bytes around the letters, zero bytes
// and high bytes: digits taken where the keys still fold alike order as
// CompareKeys does, tie only when both go on past the digit, and leave
// the entry's offset as it was.
TEST(KeyDigitTest, DigitsOrderAsCompareKeys) {
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    const auto [a, b] = KeysAlikeForAWhile(random);
    SCOPED_TRACE(testing::PrintToString(a) + " / " + testing::PrintToString(b));
    const size_t depth = random() % (CommonFoldedPrefix(a, b) + 1);
    const uint64_t offset = random() & EntryArena::kOffsetMask;
    const SortItem da = ItemOf(a, depth, offset);
    const SortItem db = ItemOf(b, depth, offset);
    ASSERT_EQ(OffsetIn(da), offset);
    if (std::pair(da.high, da.low) != std::pair(db.high, db.low)) {
      ASSERT_EQ(std::pair(da.high, da.low) < std::pair(db.high, db.low), CompareKeys(a, b) < 0);
    } else if (CompareKeys(a, b) != 0) {
      ASSERT_GT(a.size() - depth, kDigitBytes);
      ASSERT_GT(b.size() - depth, kDigitBytes);
      ASSERT_GE(CommonFoldedPrefix(a, b, depth), depth + kDigitBytes);
    }
  }
}

// Keys stored in an arena, sorted from the depth they all fold alike
// before: ties of a few keys and of many, keys sharing long runs and
// parting one at a time, all end in the order of CompareKeys.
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
    while (keys.size() < c.keys) {
      std::string key = c.stem;
      for (size_t k = random() % (c.longest + 1); k > 0; --k) {
        key += alphabet[random() % alphabet.size()];
      }
      std::string fold = key;
      for (char& ch : fold) ch = static_cast<char>(kFold[static_cast<unsigned char>(ch)]);
      if (folded.insert(fold).second) keys.push_back(key);
    }
    EntryArena arena;
    const EntryFormat format;  // no reference: every line stored whole
    std::vector<SortItem> items;
    size_t key_bytes = 0;
    for (const std::string& key : keys) {
      const std::string marker = "quicklist= " + key;
      char* const at = arena.Reserve(EntryFormat::MarkerBound(marker) + 2);
      char* const end = format.PutCompanion(format.PutMarker(at, marker, 11, 0), "");
      const uint64_t offset = arena.Append(static_cast<size_t>(end - at));
      items.push_back(ItemOf(key, c.stem.size(), offset));
      key_bytes += key.size();
    }
    SortByKey(items.data(), items.data() + items.size(), arena, key_bytes, c.stem.size());
    std::vector<std::string> sorted;
    sorted.reserve(items.size());
    for (const SortItem& item : items) {
      sorted.emplace_back(EntryFormat::KeyFrom(arena.At(OffsetIn(item)), 0));
    }
    std::vector<std::string> expected = keys;
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return CompareKeys(a, b) < 0; });
    EXPECT_EQ(sorted, expected);
  }
}

}  // namespace
}  // namespace hotsift
