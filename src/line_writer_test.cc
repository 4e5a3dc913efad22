#include "line_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "test_io.h"

namespace hotsift {
namespace {

using namespace std::string_literals;

TEST(LineWriterTest, EachLineAndItsLineEndInOneWrite) {
  MemorySink sink;
  LineWriter writer(sink);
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
  EXPECT_EQ(sink.attempts, 2u);
}

// Takes at most `first` bytes of a line in WriteSome, as a system may,
// and what is left in WriteRest when `rest` says so.
class ShortWriteSink : public ByteSink {
 public:
  ShortWriteSink(ptrdiff_t first, bool rest) : first_(first), rest_(rest) {}
  bool Write(std::string_view /*bytes*/) override { return false; }
  ptrdiff_t WriteSome(const char* data, size_t size) override {
    const ptrdiff_t n = std::min(first_, static_cast<ptrdiff_t>(size));
    if (n > 0) bytes.append(data, static_cast<size_t>(n));
    return n;
  }
  bool WriteRest(const char* data, size_t size, ptrdiff_t taken) override {
    if (!rest_) return false;
    const size_t done = taken > 0 ? static_cast<size_t>(taken) : 0;
    bytes.append(data + done, size - done);
    return true;
  }
  std::string bytes;

 private:
  ptrdiff_t first_;
  bool rest_;
};

TEST(LineWriterTest, WhatTheFirstWriteLeavesGoesOutAfterIt) {
  struct Case {
    const char* name;
    ptrdiff_t first;
    bool rest;
    bool written;
    std::string bytes;
  };
  const Case cases[] = {
      {"all at once", 100, false, true, "line\r\n"},
      {"all but the line end", 4, true, true, "line\r\n"},
      {"one byte, then the rest", 1, true, true, "line\r\n"},
      {"refused, then all", -1, true, true, "line\r\n"},
      {"nothing taken, then all", 0, true, true, "line\r\n"},
      {"nothing taken, and refused", 0, false, false, ""},
      {"a part, the rest refused", 2, false, false, "li"},
      {"refused, the rest too", -1, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShortWriteSink sink(c.first, c.rest);
    LineWriter writer(sink);
    EXPECT_EQ(writer.Write("line"), c.written);
    EXPECT_EQ(sink.bytes, c.bytes);
    EXPECT_EQ(writer.Write("next"), c.written);  // nothing after a refusal
    EXPECT_EQ(sink.bytes, c.written ? c.bytes + "next\r\n" : c.bytes);
  }
}

TEST(LineWriterTest, ABatchIsWrittenALineAWrite) {
  MemorySink sink;
  LineWriter writer(sink);
  LineBatch batch;
  for (const std::string& line : {"a"s, ""s, "z\0z\x1a\x80"s}) EXPECT_TRUE(batch.Add(line));
  EXPECT_TRUE(writer.Write(batch));
  EXPECT_TRUE(writer.Write(batch));  // left as it was
  batch.Clear();
  EXPECT_TRUE(writer.Write(batch));
  const std::vector<std::string> once = {"a\r\n", "\r\n", "z\0z\x1a\x80\r\n"s};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(sink.writes, twice);
}

TEST(LineWriterTest, ABatchTakesWhatFitsWhole) {
  // Asked for less or more than it can be, a batch is as small or as large as it can.
  for (const size_t asked : {size_t{0}, LineBatch::kLeastCapacity, LineBatch::kLeastCapacity * 3,
                             LineBatch::kMostCapacity * 2}) {
    SCOPED_TRACE(asked);
    LineBatch batch(asked);
    const size_t capacity = std::clamp(asked, LineBatch::kLeastCapacity, LineBatch::kMostCapacity);
    ASSERT_EQ(batch.capacity(), capacity);
    const std::string fits(capacity - 2, 'f');
    EXPECT_FALSE(batch.Add(fits + "x"));
    EXPECT_TRUE(batch.Add(fits));
    EXPECT_FALSE(batch.Add(""));  // not even a line end is left
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0], fits + "\r\n");

    batch.Clear();
    const size_t most = capacity / LineBatch::kBytesPerLine;
    for (size_t i = 0; i < most; ++i) ASSERT_TRUE(batch.Add("l"));
    EXPECT_FALSE(batch.Add("l"));
    EXPECT_EQ(batch[most - 1], "l\r\n");
  }
}

TEST(LineWriterTest, NothingOfABatchAfterARefusedWrite) {
  MemorySink sink(/*accept=*/2);
  LineWriter writer(sink);
  LineBatch batch;
  for (const char* line : {"one", "two", "three", "four"}) ASSERT_TRUE(batch.Add(line));
  EXPECT_FALSE(writer.Write(batch));
  EXPECT_FALSE(writer.Write("five"));
  EXPECT_FALSE(writer.Write(batch));
  EXPECT_EQ(sink.Bytes(), "one\r\ntwo\r\n");
  EXPECT_EQ(sink.attempts, 3u);
}

}  // namespace
}  // namespace hotsift
