#include "entry_order.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "hotlist_entry.h"
#include "test_keys.h"

namespace hotsift {
namespace {

using namespace std::string_literals;

// Pairs of keys that fold alike for a while and part at every place
// within and across a digit, on the bytes around the letters, zero bytes
// and high bytes: digits taken where the keys still fold alike order as
// CompareKeys does, tie only when both go on past the digit, and leave
// the place bits clear.
TEST(KeyDigitTest, DigitsOrderAsCompareKeys) {
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    const auto [a, b] = KeysAlikeForAWhile(random);
    SCOPED_TRACE(testing::PrintToString(a) + " / " + testing::PrintToString(b));
    const size_t depth = random() % (CommonFoldedPrefix(a, b) + 1);
    const Digit da = KeyDigit(a, depth);
    const Digit db = KeyDigit(b, depth);
    ASSERT_EQ(da.low << kDigitLowBits, 0u);
    if (std::pair(da.high, da.low) != std::pair(db.high, db.low)) {
      ASSERT_EQ(std::pair(da.high, da.low) < std::pair(db.high, db.low), CompareKeys(a, b) < 0);
    } else if (CompareKeys(a, b) != 0) {
      ASSERT_GT(a.size() - depth, kDigitBytes);
      ASSERT_GT(b.size() - depth, kDigitBytes);
      ASSERT_GE(CommonFoldedPrefix(a, b, depth), depth + kDigitBytes);
    }
  }
}

}  // namespace
}  // namespace hotsift
