#include "hotlist_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "test_keys.h"

namespace hotsift {
namespace {

using namespace std::string_literals;

TEST(KeyStartTest, FindsTheKeyAfterTheFirstMarker) {
  struct Case {
    std::string line;
    std::optional<std::string> key;  // none for a line that is no marker line
  };
  const Case cases[] = {
      {"quicklist= News", "News"},
      {"quicklist=abc", "abc"},
      {"  quicklist= x", "x"},
      {"quicklist=  two", " two"},  // only one blank goes
      {"quicklist=", ""},
      {"quicklist= ", ""},
      {"a quicklist=b quicklist=c", "b quicklist=c"},
      {"xquicklist=\0z"s, "\0z"s},
      {"Quicklist= caps", std::nullopt},
      {"quicklist = spaced", std::nullopt},
      {"quicklist", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    const size_t start = KeyStart(c.line);
    if (!c.key) {
      EXPECT_EQ(start, kNotMarker);
    } else {
      ASSERT_NE(start, kNotMarker);
      EXPECT_EQ(std::string_view(c.line).substr(start), *c.key);
    }
  }
}

TEST(CompareKeysTest, FoldsAsciiLettersOnlyAndComparesUnsigned) {
  struct Case {
    std::string a;
    std::string b;
    int expected;
  };
  // clang-format off
  const Case cases[] = {
      {"abc", "abcd", -1},
      {"", "a", -1},
      {"", "", 0},
      {"News", "NEWS", 0},
      {"Alpha", "alpha2", -1},
      {"alpha2", "beta", -1},
      {"_intro", "Apple", -1},
      {"_intro", "apple", -1},
      {"[x", "Apple", -1},
      {"[x", "apple", -1},
      {"{x", "zebra", 1},
      {"{x", "ZEBRA", 1},
      {"~", "Z", 1},
      {"@", "a", -1},  // 0x40 is below every letter, folded or not
      {" b", "a", -1},
      {"10", "9", -1},
      {"\x80", "zzz", 1},
      {"a\x80", "a\x81", -1},
      {"\xc4", "\xe4", -1},  // no folding beyond ASCII
      {"\xff", "\x7f", 1},
      {"a\0"s, "a", 1},
      {"\0"s, "\x01", -1},
      {"a\0b"s, "a\0B"s, 0},
      {"a\0b"s, "a\0c"s, -1},
      {"abcdefg", "ABCDEFG", 0},  // around 7 and 8 bytes
      {"abcdefg", "ABCDEFG\0"s, -1},
      {"abcdefgh", "ABCDEFGHi", -1},
      {"abcdefgHa", "ABCDEFGHb", -1},
      {"abcdefgi", "abcdefgh\xff", 1},
      {"abcdef\0"s, "abcdef", 1},
      {"abcdefghijklmn", "ABCDEFGHIJKLMN", 0},
      {"abcdefghijklmn", "abcdefghijklmn\0"s, -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    EXPECT_EQ(CompareKeys(c.a, c.b), c.expected);
    EXPECT_EQ(CompareKeys(c.b, c.a), -c.expected);
  }
}

TEST(FoldTest, TableFoldsAsciiLettersOnly) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(kFold[b], b >= 'A' && b <= 'Z' ? b + 32 : b) << b;
  }
}

uint64_t WordOf(const unsigned char (&bytes)[8]) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, 8);
  return word;
}

// FoldWord is kFold on each byte: every value in every place, and every
// pair of values side by side, where a carry from one byte could reach
// the next.
TEST(FoldTest, WordFoldIsTheTableOnEachByte) {
  const auto check = [](const unsigned char(&bytes)[8]) {
    unsigned char folded[8];
    for (int i = 0; i < 8; ++i) folded[i] = kFold[bytes[i]];
    return FoldWord(WordOf(bytes)) == WordOf(folded);
  };
  const unsigned char around[8] = {'@', 'A', 'Z', '[', '`', 0x7f, 0x80, 0xff};
  for (int place = 0; place < 8; ++place) {
    for (int value = 0; value < 256; ++value) {
      unsigned char bytes[8];
      std::memcpy(bytes, around, 8);
      bytes[place] = static_cast<unsigned char>(value);
      ASSERT_TRUE(check(bytes)) << value << " at " << place;
    }
  }
  for (int place = 0; place < 7; ++place) {
    for (int pair = 0; pair < 65536; ++pair) {
      unsigned char bytes[8];
      std::memcpy(bytes, around, 8);
      bytes[place] = static_cast<unsigned char>(pair >> 8);
      bytes[place + 1] = static_cast<unsigned char>(pair & 0xff);
      ASSERT_TRUE(check(bytes)) << (pair >> 8) << ", " << (pair & 0xff) << " at " << place;
    }
  }
}

// The rule one byte at a time, through the table.
int BytewiseCompare(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int fa = kFold[static_cast<unsigned char>(a[i])];
    const int fb = kFold[static_cast<unsigned char>(b[i])];
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// CompareKeys reads eight bytes at a time: keys that part on every pair
// of byte values where one word ends and the next begins, and keys that
// fold alike for a while and part anywhere, order as the rule does byte
// by byte, from wherever they are known to fold alike.
TEST(CompareKeysTest, WordsAgreeWithTheByteRule) {
  for (int pair = 0; pair < 65536; ++pair) {
    std::string a = "abcdefgXYz";
    std::string b = "ABCDEFGxyZ";
    a[7] = static_cast<char>(pair >> 8);
    b[8] = static_cast<char>(pair & 0xff);
    ASSERT_EQ(CompareKeys(a, b), BytewiseCompare(a, b)) << pair;
    ASSERT_EQ(CompareKeys(a.substr(0, 9), b.substr(0, 9)),
              BytewiseCompare(a.substr(0, 9), b.substr(0, 9)))
        << pair;
  }
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    const auto [a, b] = KeysAlikeForAWhile(random);
    SCOPED_TRACE(testing::PrintToString(a) + " / " + testing::PrintToString(b));
    size_t alike = 0;
    while (alike < a.size() && alike < b.size() &&
           BytewiseCompare(a.substr(alike, 1), b.substr(alike, 1)) == 0)
      ++alike;
    ASSERT_EQ(CommonFoldedPrefix(a, b), alike);
    ASSERT_EQ(CompareKeys(a, b, random() % (alike + 1)), BytewiseCompare(a, b));
  }
}

}  // namespace
}  // namespace hotsift
