#include "entry_set_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "stored_entry.h"

namespace hotsift {
namespace {

using namespace std::string_literals;

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The byte rule, one byte at a time, as CompareKeys states it.
size_t BytewiseFoldedPrefix(std::string_view a, std::string_view b, size_t from) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  size_t at = from;
  while (at < a.size() && at < b.size() && fold(a[at]) == fold(b[at])) ++at;
  return at;
}

// Exact bytes alike from the start, one at a time.
size_t BytewisePrefix(std::string_view a, std::string_view b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return at;
}

// Keys kept as stored keys, each with as much of a model's bytes as it
// shares or less, read as the keys themselves, from anywhere.
void CheckStoredKeys(const std::string& a, const std::string& b, const std::string& alphabet,
                     std::mt19937& random) {
  std::string model = random() % 2 == 0 ? a : b;
  for (size_t i = random() % 4; i > 0; --i) model += alphabet[random() % alphabet.size()];
  const size_t head_a = random() % (BytewisePrefix(a, model) + 1);
  const size_t head_b = random() % (BytewisePrefix(b, model) + 1);
  const StoredKey stored_a{head_a, std::string_view(a).substr(head_a)};
  const StoredKey stored_b{head_b, std::string_view(b).substr(head_b)};
  ASSERT_EQ(SameKey(stored_a, stored_b, model), CompareKeys(a, b) == 0);
  const size_t from = random() % (BytewiseFoldedPrefix(a, b, 0) + 1);
  const size_t limit = random() % 2 == 0 ? SIZE_MAX : from + random() % 8;
  ASSERT_EQ(CommonFoldedPrefix(stored_a, stored_b, model, from, limit),
            std::min(CommonFoldedPrefix(a, b, from), std::max(from, limit)));
  ASSERT_EQ(Sign(CompareFolded(stored_a, stored_b, model, from)), Sign(CompareKeys(a, b)));
  const size_t depth = random() % (a.size() + 2);
  const Digit whole = KeyDigit(a, depth);
  const Digit stored = KeyDigit(stored_a, model, depth);
  ASSERT_EQ(std::pair(stored.high, stored.low), std::pair(whole.high, whole.low));
}

// Pairs of keys that agree for a while and part at every place within and
// across the words the set reads, on the bytes around the letters, zero
// bytes and high bytes: the word-wise ways agree with the byte rule, and
// digits taken where the keys still agree order as the keys do, tying
// only when both go on past the digit, and leave the place bits clear.
TEST(EntrySetKeysTest, WordsAgreeWithTheByteRule) {
  const std::string alphabet = "aAzZ@[`{\0\x01\x7f\x80\xff"s;
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::string a;
    const size_t shared = random() % 40;
    for (size_t i = 0; i < shared; ++i) a += alphabet[random() % alphabet.size()];
    std::string b = a;
    for (char& c : b) {
      if (random() % 4 == 0 && (c == 'a' || c == 'A')) c ^= 0x20;  // same key, other case
    }
    for (size_t i = random() % 12; i > 0; --i) a += alphabet[random() % alphabet.size()];
    for (size_t i = random() % 12; i > 0; --i) b += alphabet[random() % alphabet.size()];
    SCOPED_TRACE(testing::PrintToString(a) + " / " + testing::PrintToString(b));
    ASSERT_EQ(Sign(CompareFolded(a, b)), Sign(CompareKeys(a, b)));
    ASSERT_EQ(SameKey(a, b), CompareKeys(a, b) == 0);
    if (CompareKeys(a, b) == 0) {
      ASSERT_EQ(KeyHash(a), KeyHash(b));
    }
    ASSERT_EQ(ExactPrefix(a, b), BytewisePrefix(a, b));
    CheckStoredKeys(a, b, alphabet, random);

    const size_t from = random() % 8;
    ASSERT_EQ(CommonFoldedPrefix(a, b, std::min({from, a.size(), b.size()})),
              BytewiseFoldedPrefix(a, b, std::min({from, a.size(), b.size()})));

    const size_t depth = random() % (BytewiseFoldedPrefix(a, b, 0) + 1);
    const Digit da = KeyDigit(a, depth);
    const Digit db = KeyDigit(b, depth);
    ASSERT_EQ(da.low << kDigitLowBits, 0u);
    if (std::pair(da.high, da.low) != std::pair(db.high, db.low)) {
      ASSERT_EQ(std::pair(da.high, da.low) < std::pair(db.high, db.low), CompareKeys(a, b) < 0);
    } else if (CompareKeys(a, b) != 0) {
      ASSERT_GT(a.size() - depth, kDigitBytes);
      ASSERT_GT(b.size() - depth, kDigitBytes);
      ASSERT_GE(BytewiseFoldedPrefix(a, b, depth), depth + kDigitBytes);
    }
  }
}

// Sixteen bytes folded at once fold as FoldWord folds each eight: every
// byte value at every place.
TEST(EntrySetKeysTest, TwoWordsFoldAsOne) {
  for (int value = 0; value < 256; ++value) {
    for (size_t at = 0; at < 16; ++at) {
      std::string bytes =
          "aZ@[`{\x80\xff"
          "Az09\0 Mm"s;
      bytes[at] = static_cast<char>(value);
      uint64_t first = 0;
      uint64_t second = 0;
      FoldTwoWords(bytes.data(), first, second);
      ASSERT_EQ(first, FoldWord(Load8(bytes.data()))) << value << " at " << at;
      ASSERT_EQ(second, FoldWord(Load8(bytes.data() + 8))) << value << " at " << at;
    }
  }
}

}  // namespace
}  // namespace hotsift
