#include "entry_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace hotsift {
namespace {

uint64_t Store(EntryArena& arena, const std::string& bytes) {
  char* const at = arena.Reserve(bytes.size());
  bytes.copy(at, bytes.size());
  return arena.Append(bytes.size());
}

// Entries of many sizes, some larger than any block, fill many blocks:
// each is read back by its offset, whole and where it was kept, and
// starts where an offset can name it.
TEST(EntryArenaTest, KeptBytesStayWhereTheirOffsetsSay) {
  EntryArena arena;
  std::vector<std::pair<uint64_t, std::string>> stored;
  std::vector<const char*> places;
  for (size_t i = 0; i < 20000; ++i) {
    std::string bytes(1 + (i * 7919) % 700, static_cast<char>('a' + i % 26));
    if (i == 5000 || i == 5001) bytes.assign(3 * kHugeBlock, 'H');
    if (i == 9000) bytes.clear();
    bytes += std::to_string(i);
    const uint64_t offset = Store(arena, bytes);
    ASSERT_LT(offset & ((uint64_t{1} << EntryArena::kBlockBits) - 1), kHugeBlock);
    ASSERT_LE(offset, EntryArena::kOffsetMask);
    stored.emplace_back(offset, std::move(bytes));
    places.push_back(arena.At(offset));
  }
  EXPECT_GT(arena.blocks(), 3u);
  for (size_t i = 0; i < stored.size(); ++i) {
    const auto& [offset, bytes] = stored[i];
    ASSERT_EQ(arena.At(offset), places[i]) << i;
    ASSERT_EQ(std::string(arena.At(offset), bytes.size()), bytes) << i;
  }
  // The blocks' kept bytes are the entries, in the order stored.
  std::string kept;
  for (size_t b = 0; b < arena.blocks(); ++b) kept.append(arena.kept(b));
  std::string all;
  for (const auto& [offset, bytes] : stored) all += bytes;
  EXPECT_TRUE(kept == all);
}

// Room reserved and not appended takes nothing: a million entries that
// are reserved and written, never kept, leave the arena as it was.
TEST(EntryArenaTest, RoomNotAppendedTakesNoLastingRoom) {
  EntryArena arena;
  const uint64_t first = Store(arena, "kept");
  const size_t held = arena.bytes();
  for (int i = 0; i < 1000000; ++i) std::memset(arena.Reserve(100 + i % 300), 'd', 100);
  EXPECT_EQ(arena.bytes(), held);
  const uint64_t second = Store(arena, "next");
  EXPECT_EQ(second, first + 4);
  EXPECT_EQ(std::string(arena.At(first), 8), "keptnext");
}

}  // namespace
}  // namespace hotsift
