#include "sort_item.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "hotlist_entry.h"
#include "key_view.h"
#include "test_keys.h"

namespace hotsift {
namespace {

// The key as a view whose head is its first `split` bytes.
KeyView Split(std::string_view key, size_t split) {
  return {key.substr(0, split), key.substr(split)};
}

// Pairs of keys that fold alike for a while and part at every place
// within and across a digit, on the bytes around the letters, zero bytes
// and high bytes: digits taken where the keys still fold alike order as
// CompareKeys does, tie only when both go on past the digit, are the same
// wherever a view's head ends, and leave the id as it was.
TEST(KeyDigitTest, DigitsOrderAsCompareKeys) {
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    const auto [a, b] = KeysAlikeForAWhile(random);
    SCOPED_TRACE(testing::PrintToString(a) + " / " + testing::PrintToString(b));
    const size_t depth = random() % (CommonFoldedPrefix(a, b) + 1);
    const uint64_t id = random() & ((uint64_t{1} << SortItem::kIdBits) - 1);
    const SortItem da(KeyView{{}, a}, depth, id);
    const SortItem db(KeyView{{}, b}, depth, id);
    ASSERT_EQ(da.id(), id);
    const size_t split = random() % (a.size() + 1);
    SCOPED_TRACE("head of " + std::to_string(split));
    ASSERT_TRUE(SameDigit(SortItem(Split(a, split), depth, id), da));
    if (!SameDigit(da, db)) {
      ASSERT_EQ(DigitBefore(da, db), CompareKeys(a, b) < 0);
    } else if (CompareKeys(a, b) != 0) {
      ASSERT_GT(a.size() - depth, kDigitBytes);
      ASSERT_GT(b.size() - depth, kDigitBytes);
      ASSERT_GE(CommonFoldedPrefix(a, b, depth), depth + kDigitBytes);
    }
  }
}

}  // namespace
}  // namespace hotsift
