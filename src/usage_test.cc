#include "usage.h"

#include <gtest/gtest.h>

#include <string>

#include "test_io.h"

namespace hotsift {
namespace {

TEST(UsageTest, ExactBytes) {
  MemorySink sink;
  Console console(sink);
  WriteUsage(console);
  const std::string expected = "Hotsift" + std::string(60, ' ') + "Version 0.1\r\n" +
                               "Pellandrovick" + std::string(65, ' ') + "\r\n" +
                               "\r\n"
                               " Usage: Hotsift infile\r\n"
                               "\r\n"
                               "     Reads infile (i.e. explore.ini) and writes output to tmp.ini "
                               "with\r\n"
                               "     case-insensitive sorted quicklist.\r\n";
  EXPECT_EQ(sink.Bytes(), expected);
  EXPECT_EQ(sink.writes[0].size(), 78u + 2);
  EXPECT_EQ(sink.writes[1].size(), 78u + 2);
}

TEST(BlanksBeforeTest, FillsOrKeepsWhole) {
  const auto aligned = [](std::string_view text, size_t width) {
    return std::string(BlanksBefore(text, width)).append(text);
  };
  EXPECT_EQ(aligned("ab", 5), "   ab");
  EXPECT_EQ(aligned("abc", 3), "abc");
  EXPECT_EQ(aligned("abcd", 2), "abcd");
  EXPECT_EQ(aligned("", 2), "  ");
}

}  // namespace
}  // namespace hotsift
