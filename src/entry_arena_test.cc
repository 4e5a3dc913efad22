#include "entry_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace hotsift {
namespace {

struct Stored {
  uint64_t offset;
  const char* at;  // where Reserve gave room
};

Stored Store(EntryArena& arena, const std::string& bytes) {
  const uint64_t promised = arena.OffsetFor(bytes.size());
  char* const at = arena.Reserve(bytes.size());
  bytes.copy(at, bytes.size());
  const uint64_t offset = arena.Append(bytes.size());
  EXPECT_EQ(offset, promised);
  return {offset, at};
}

// Entries of many sizes, some larger than any block, fill many blocks:
// each is read back by its offset, whole and where it was kept, and
// starts where an offset can name it.
TEST(EntryArenaTest, KeptBytesStayWhereTheirOffsetsSay) {
  EntryArena arena;
  std::vector<std::pair<uint64_t, std::string>> stored;
  std::vector<const char*> places;  // where each was written
  for (size_t i = 0; i < 20000; ++i) {
    std::string bytes(1 + (i * 7919) % 700, static_cast<char>('a' + i % 26));
    if (i == 5000 || i == 5001) bytes.assign(3 * kHugeBlock, 'H');
    if (i == 9000) bytes.clear();
    bytes += std::to_string(i);
    const Stored at = Store(arena, bytes);
    ASSERT_LT(at.offset, EntryArena::kOffsetMask);
    stored.emplace_back(at.offset, std::move(bytes));
    places.push_back(at.at);
  }
  EXPECT_GT(arena.blocks(), 3u);
  for (size_t i = 0; i < stored.size(); ++i) {
    const auto& [offset, bytes] = stored[i];
    ASSERT_EQ(arena.At(offset), places[i]) << i;
    ASSERT_EQ(std::string(arena.At(offset), bytes.size()), bytes) << i;
  }
  // The blocks' kept bytes are the entries, in the order stored.
  std::string kept;
  for (size_t b = 0; b < arena.blocks(); ++b) kept.append(arena.appended(b));
  std::string all;
  for (const auto& [offset, bytes] : stored) all += bytes;
  EXPECT_TRUE(kept == all);
}

// Room reserved and not appended takes nothing: a million entries that
// are reserved and written, never kept, leave the arena as it was; and
// asking where an entry would go, however large, makes no room at all.
TEST(EntryArenaTest, RoomNotAppendedTakesNoLastingRoom) {
  EntryArena arena;
  const uint64_t first = Store(arena, "kept").offset;
  const size_t held = arena.bytes();
  for (int i = 0; i < 1000000; ++i) std::memset(arena.Reserve(100 + i % 300), 'd', 100);
  for (const size_t size : {size_t{1} << 20, kHugeBlock, 3 * kHugeBlock}) {
    EXPECT_EQ(arena.OffsetFor(size) >> EntryArena::kBlockBits, arena.blocks()) << size;
  }
  EXPECT_EQ(arena.bytes(), held);
  const uint64_t second = Store(arena, "next").offset;
  EXPECT_EQ(second, first + 4);
  EXPECT_EQ(std::string(arena.At(first), 8), "keptnext");
}

}  // namespace
}  // namespace hotsift
