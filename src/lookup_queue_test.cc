#include "lookup_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_keys.h"

namespace hotsift {
namespace {

// Puts `bytes` into the open entry in pieces of `piece` bytes, each in
// room reserved for more than it takes.
void AppendInPieces(LookupQueue& queue, const std::string& bytes, size_t piece) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const std::string part = bytes.substr(at, piece);
    char* const room = queue.Reserve(part.size() + 10);
    part.copy(room, part.size());
    queue.Append(part.size());
  }
}

using Drained = std::vector<std::pair<uint64_t, std::string>>;

Drained Drain(LookupQueue& queue) {
  Drained drained;
  queue.Drain([&](uint64_t hash, std::string_view bytes) { drained.emplace_back(hash, bytes); });
  return drained;
}

// Entries that arrive in pieces, across the buffer's growing, come back
// whole with their hashes, in the order they came; the open one is read
// whole at every step; the queue says it is full at its last entry.
TEST(LookupQueueTest, EntriesComeBackWholeInTheOrderTheyCame) {
  struct Case {
    const char* name;
    size_t entries;
    size_t size;  // of the i-th entry: size * (i + 1) bytes
    size_t piece;
  };
  const Case cases[] = {
      {"one small entry", 1, 3, 1},
      {"a full queue", LookupQueue::kEntries, 40, 7},
      {"entries larger than the first buffer", 5, 3000, 1000},
      {"empty entries", 4, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LookupQueue queue;
    Drained expected;
    for (size_t i = 0; i < c.entries; ++i) {
      std::string bytes;
      for (size_t k = 0; k < c.size * (i + 1); ++k) bytes += static_cast<char>('a' + (i + k) % 26);
      queue.Open(1000 + i);
      AppendInPieces(queue, bytes, c.piece);
      EXPECT_EQ(queue.open_entry(), bytes);
      EXPECT_EQ(queue.Close(), i + 1 == LookupQueue::kEntries);
      expected.emplace_back(1000 + i, bytes);
    }
    EXPECT_EQ(queue.size(), c.entries);
    EXPECT_EQ(FirstDifference(Drain(queue), expected), "");
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_TRUE(Drain(queue).empty());
  }
}

// An entry still open when the queue is drained is not handed over; one
// opened after starts the buffer afresh.
TEST(LookupQueueTest, AnOpenEntryIsNotDrained) {
  LookupQueue queue;
  queue.Open(1);
  AppendInPieces(queue, "queued", 3);
  queue.Close();
  queue.Open(2);
  AppendInPieces(queue, "open", 4);
  EXPECT_EQ(Drain(queue), (Drained{{1, "queued"}}));
  queue.Open(3);
  AppendInPieces(queue, "next", 2);
  EXPECT_EQ(queue.open_entry(), "next");
  queue.Close();
  EXPECT_EQ(Drain(queue), (Drained{{3, "next"}}));
}

// A buffer a huge entry grew is let go once drained, and one of an
// ordinary size is kept for the entries after it.
TEST(LookupQueueTest, AHugeEntryHoldsNoLastingMemory) {
  LookupQueue queue;
  queue.Open(1);
  AppendInPieces(queue, "small", 5);
  queue.Close();
  Drain(queue);
  const size_t ordinary = queue.bytes();
  EXPECT_GT(ordinary, 0u);
  EXPECT_LE(ordinary, LookupQueue::kMostKept);
  queue.Open(2);
  AppendInPieces(queue, std::string(3 * LookupQueue::kMostKept, 'h'), LookupQueue::kMostKept);
  queue.Close();
  EXPECT_GT(queue.bytes(), LookupQueue::kMostKept);
  const Drained drained = Drain(queue);
  ASSERT_EQ(drained.size(), 1u);
  EXPECT_EQ(drained[0].second.size(), 3 * LookupQueue::kMostKept);
  EXPECT_EQ(queue.bytes(), 0u);
}

}  // namespace
}  // namespace hotsift
