/*
 * Checks that LineWriter hands its sink each line with its CR LF as one write, and stops at the
 * first refusal.
 */
#include "line_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_io.h"

namespace hotsift {
namespace {

using namespace std::string_literals;

TEST(LineWriterTest, EachLineAndItsLineEndInOneWrite) {
  MemorySink sink;
  LineWriter writer(sink);
  // Too long for the 4096 bytes of short_, so it takes the WriteLong path.
  const std::string long_line(70000, 'y');
  for (const std::string& line : {"a"s, ""s, "z\0z\x1a\x80"s, long_line}) {
    EXPECT_TRUE(writer.Write(line));
  }
  EXPECT_EQ(sink.writes,
            (std::vector<std::string>{"a\r\n", "\r\n", "z\0z\x1a\x80\r\n"s, long_line + "\r\n"}));
}

TEST(LineWriterTest, NothingAfterARefusedWrite) {
  MemorySink sink(/*accept=*/1);
  LineWriter writer(sink);
  EXPECT_TRUE(writer.Write("one"));
  EXPECT_FALSE(writer.Write("two"));
  EXPECT_FALSE(writer.Write("three"));
  EXPECT_EQ(sink.Bytes(), "one\r\n");
  // Three calls but two attempts: failed_ stops "three" before it reaches the sink.
  EXPECT_EQ(sink.attempts, 2u);
}

}  // namespace
}  // namespace hotsift
