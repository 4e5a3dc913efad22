#include "hotlist_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
    SCOPED_TRACE(c.line);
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

}  // namespace
}  // namespace hotsift
