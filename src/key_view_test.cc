#include "key_view.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "hotlist_entry.h"
#include "test_keys.h"

namespace hotsift {
namespace {

// Words load across the seam as from the joined key: at every place, for
// every place the head may end, in keys of up to twenty bytes.
TEST(KeyViewTest, WordsLoadAsFromOneString) {
  std::string key;
  for (size_t size = 0; size <= 20; ++size) {
    for (size_t split = 0; split <= size; ++split) {
      for (size_t at = 0; at <= size + 1; ++at) {
        const KeyView view{std::string_view(key).substr(0, split),
                           std::string_view(key).substr(split)};
        ASSERT_EQ(LoadWord(view, at), LoadWord(key, at))
            << testing::PrintToString(key) << ", head of " << split << ", at " << at;
      }
    }
    key += static_cast<char>(0xa1 + size);
  }
}

// Keys that fold alike for a while, each a view with its head ending
// anywhere: they part where the joined keys do, also cut short.
TEST(KeyViewTest, KeysPartWhereTheJoinedOnesDo) {
  std::mt19937 random(31);
  for (int round = 0; round < 20000; ++round) {
    const auto [a, b] = KeysAlikeForAWhile(random);
    const size_t split_a = random() % (a.size() + 1);
    const size_t split_b = random() % (b.size() + 1);
    const size_t first = random() % (a.size() + 2);
    SCOPED_TRACE(testing::PrintToString(a) + " / " + testing::PrintToString(b) + ", heads of " +
                 std::to_string(split_a) + " and " + std::to_string(split_b));
    const std::string_view va = a;
    const std::string_view vb = b;
    const KeyView ka{va.substr(0, split_a), va.substr(split_a)};
    const KeyView kb{vb.substr(0, split_b), vb.substr(split_b)};
    ASSERT_EQ(CommonFoldedPrefix(ka, kb), CommonFoldedPrefix(va, vb));
    ASSERT_EQ(CommonFoldedPrefix(ka.First(first), kb.First(first)),
              CommonFoldedPrefix(va.substr(0, first), vb.substr(0, first)));
    ASSERT_EQ(ka.First(first).size(), std::min(first, a.size()));
  }
}

}  // namespace
}  // namespace hotsift
