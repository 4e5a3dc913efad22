/*
 * Compares the usage text byte for byte with a fixture file, and checks the padding helper on its
 * own.
 */
#include "usage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "test_io.h"

namespace hotsift {
namespace {

TEST(UsageTest, ExactBytes) {
  MemorySink sink;
  Console console(sink);
  WriteUsage(console);
  // Configured by the build with the version.
  std::ifstream fixture(HOTSIFT_USAGE_TEXT, std::ios::binary);
  // Stops here if the fixture can't be opened, as the comparison would otherwise run against an
  // empty text.
  ASSERT_TRUE(fixture) << HOTSIFT_USAGE_TEXT;
  const std::string expected{std::istreambuf_iterator<char>(fixture), {}};
  EXPECT_EQ(sink.Bytes(), expected);
  // Each console line reaches the sink as one write: 78 columns plus CR and LF.
  EXPECT_EQ(sink.writes[0].size(), 78u + 2);
  EXPECT_EQ(sink.writes[1].size(), 78u + 2);
}

TEST(BlanksBeforeTest, FillsOrKeepsWhole) {
  const auto aligned = [](std::string_view text, size_t width) {
    return std::string(BlanksBefore(text, width)).append(text);
  };
  // 5 - 2 gives three blanks; text wider than the width gets none and isn't cut.
  EXPECT_EQ(aligned("ab", 5), "   ab");
  EXPECT_EQ(aligned("abc", 3), "abc");
  EXPECT_EQ(aligned("abcd", 2), "abcd");
  EXPECT_EQ(aligned("", 2), "  ");
}

}  // namespace
}  // namespace hotsift
