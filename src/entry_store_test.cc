#include "entry_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hotlist_entry.h"
#include "key_view.h"

namespace hotsift {
namespace {

using namespace std::string_literals;

struct Kept {
  uint64_t id;
  std::string marker;
  std::string companion;
};

// Lays the entry out in bytes of its own and keeps it, as the set does.
Kept Keep(EntryStore& store, const std::string& marker, const std::string& companion) {
  std::string bytes(EntryStore::MarkerBound(marker) + EntryStore::CompanionBound(companion), 0);
  char* const end =
      store.PutCompanion(store.PutMarker(bytes.data(), marker, KeyStart(marker)), companion);
  bytes.resize(static_cast<size_t>(end - bytes.data()));
  const uint64_t id = store.IdFor(bytes.size());
  store.Keep(bytes);
  return {id, marker, companion};
}

std::string Joined(const KeyView& key) { return std::string(key.head).append(key.tail); }

// Keys sharing none, part or all of the first key's bytes, in its case or
// another, or more than every other key does: each is read whole from
// every depth, the bytes its prefix holds borrowed from the first entry;
// the depth is where the keys stop folding alike; and lines come back
// whole.
TEST(EntryStoreTest, KeysReadFromAnyDepth) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // the first is the reference's
  };
  const Case cases[] = {
      {"one key", {"recent/files/alpha"}},
      {"sharing more than the depth",
       {"recent/files/alpha", "recent/files/beta", "recent/files/alphabet", "window/size",
        "recent/filez"}},
      {"sharing in another case", {"Recent/Files/Alpha", "recent/files/alpha2", "RECENT/x"}},
      {"a prefix of the first, the first a prefix of others",
       {"recent/files", "recent/fi", "recent/files/more", "recent/files\0\xff"s}},
      {"all sharing a long stem",
       {std::string(300, 's') + "a", std::string(300, 's') + "B", std::string(250, 's')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryStore store;
    std::vector<Kept> kept;
    size_t depth = c.keys[0].size();
    for (size_t i = 0; i < c.keys.size(); ++i) {
      // Text before the marker in some, so that not every key starts alike.
      const std::string marker = (i % 3 == 2 ? "x " : "") + "quicklist= "s + c.keys[i];
      kept.push_back(Keep(store, marker, "https://example.org/" + std::to_string(i)));
      depth = std::min(depth, CommonFoldedPrefix(c.keys[0], c.keys[i]));
    }
    ASSERT_EQ(store.size(), c.keys.size());
    EXPECT_EQ(store.depth(), depth);
    size_t n = 0;
    store.ForEach([&](uint64_t id, const KeyView& key) {
      ASSERT_LT(n, kept.size());
      EXPECT_EQ(id, kept[n].id);
      EXPECT_EQ(Joined(key), c.keys[n].substr(depth)) << testing::PrintToString(c.keys[n]);
      ++n;
    });
    EXPECT_EQ(n, kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      const std::string& key = c.keys[i];
      for (size_t at = 0; at <= key.size(); ++at) {
        ASSERT_EQ(Joined(store.KeyFrom(kept[i].id, at)), key.substr(at))
            << testing::PrintToString(key) << " from " << at;
      }
      std::string out = "before";
      const size_t marker_end = store.AppendTo(kept[i].id, "|", out);
      EXPECT_EQ(out.substr(0, marker_end), "before" + kept[i].marker + "|");
      EXPECT_EQ(out.substr(marker_end), kept[i].companion + "|");
    }
  }
}

}  // namespace
}  // namespace hotsift
