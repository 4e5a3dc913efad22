/*
 * Checks that entries written against a reference entry read back whole, and that keys compare and
 * hash by their full text however they were split. Both tests first store the reference through a
 * format that has none yet, hand its bytes to SetReference, then store their cases through the
 * same format. The format keeps views into the reference's bytes, so that string must stay alive
 * and unchanged while the cases are stored and read.
 */
#include "entry_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotlist_entry.h"

namespace hotsift {
namespace {

using namespace std::string_literals;

struct Stored {
  std::string bytes;
  const char* at() const { return bytes.data(); }
};

Stored Put(const EntryFormat& format, const std::string& marker, const std::string& companion) {
  // Room for the worst case, both lines whole plus ten bytes for each of five numbers; the resize
  // below cuts it to what was written.
  std::string bytes(EntryFormat::MarkerBound(marker) + EntryFormat::CompanionBound(companion), 0);
  char* const end =
      format.PutCompanion(format.PutMarker(bytes.data(), marker, KeyStart(marker)), companion);
  bytes.resize(static_cast<size_t>(end - bytes.data()));
  return {bytes};
}

// Lines stored against a reference come back whole, whatever they share
// with it; a prefix is taken only where it is long enough, and holds the
// bytes shared as they are, not folded.
TEST(EntryFormatTest, LinesComeBackWhole) {
  const std::string ref_marker = "quicklist= settings/window/size";
  const std::string ref_companion = "https://example.org/a/b";
  struct Case {
    const char* name;
    std::string marker;
    std::string companion;
    size_t marker_prefix;  // expected
    size_t companion_prefix;
  };
  // The reference key starts at 11. In the second case 11 bytes before the key and the 16 of
  // "settings/window/" give 27; "quick" shares 5 and "https:" 6, both under the least prefix of 8,
  // so 0.
  const Case cases[] = {
      {"nothing shared", "x quicklist=a", "other", 0, 0},
      {"marker text and key shared", "quicklist= settings/window/pos", "", 27, 0},
      {"key shared in another case", "quicklist= Settings/window/size", "", 11, 0},
      {"key elsewhere in the line", "quicklist=settings/window/pos", "", 10, 0},
      {"too short to share", "quick quicklist=a", "https:", 0, 0},
      {"the whole reference and more", ref_marker + "!", ref_companion + "/c", ref_marker.size(),
       ref_companion.size()},
      {"a prefix of the reference", "quicklist= set", "https://example", 14, 15},
      {"zero and high bytes", "quicklist= settings\0\xff"s, "https://example.org/\0"s, 19, 20},
  };
  std::string reference_bytes;
  EntryFormat format;
  reference_bytes = Put(format, ref_marker, ref_companion).bytes;
  format.SetReference(reference_bytes.data());
  EXPECT_EQ(format.reference_key(), "settings/window/size");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stored stored = Put(format, c.marker, c.companion);
    const EntryFormat::Entry entry = EntryFormat::Get(stored.at());
    // Reading must use up exactly the bytes written, since the end is where a next entry would
    // start.
    EXPECT_EQ(entry.end, stored.at() + stored.bytes.size());
    EXPECT_EQ(entry.key_start, KeyStart(c.marker));
    EXPECT_EQ(entry.marker.prefix, c.marker_prefix);
    EXPECT_EQ(entry.companion.prefix, c.companion_prefix);
    std::string marker;
    format.AppendMarker(entry.marker, marker);
    EXPECT_EQ(marker, c.marker);
    std::string companion;
    format.AppendCompanion(entry.companion, companion);
    EXPECT_EQ(companion, c.companion);
    marker.clear();
    format.AppendMarker(EntryFormat::MarkerOf(stored.at()), marker);
    EXPECT_EQ(marker, c.marker);
    const EntryFormat::Key key = EntryFormat::KeyOf(stored.at());
    // With a marker prefix of 27 and a key start of 11, the key is 16 reference key bytes and then
    // "pos". Where the key starts at 10 and the prefix is 10, the key's prefix is 0 and its rest
    // is the whole key.
    EXPECT_EQ(std::string(format.reference_key().substr(0, key.prefix)).append(key.rest),
              c.marker.substr(KeyStart(c.marker)));
  }
}

// Keys are the same key, and hash alike, as CompareKeys has them, however
// much of each its prefix holds.
TEST(EntryFormatTest, KeysCompareWholeAcrossPrefixes) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  // In the second case the key prefixes are 20 and 16, so the rest "SIZE" is compared with the
  // reference key's last 4 bytes. The last pair differs only in the bit that tells ASCII letter
  // cases apart, yet these bytes are not letters and must not fold.
  const Case cases[] = {
      {"quicklist= settings/window/size", "quicklist= SETTINGS/window/size", true},
      {"quicklist= settings/window/size", "quicklist= settings/window/SIZE", true},
      {"quicklist= settings/window", "quicklist= settings/window/size", false},
      {"quicklist= settings/window/sizf", "quicklist= settings/window/size", false},
      {"quicklist=settings/window/size", "quicklist= settings/window/size", true},
      {"quicklist= settings/window/size\0"s, "quicklist= settings/window/size", false},
      {"quicklist= \xc0settings"s, "quicklist= \xe0settings"s, false},
  };
  std::string reference_bytes;
  EntryFormat format;
  reference_bytes = Put(format, "quicklist= settings/window/size", "r").bytes;
  format.SetReference(reference_bytes.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " / " + testing::PrintToString(c.b));
    const Stored a = Put(format, c.a, "1");
    const Stored b = Put(format, c.b, "2");
    EXPECT_EQ(format.SameKey(a.at(), b.at()), c.same);
    // Swapped, so that the longer prefix comes on either side.
    EXPECT_EQ(format.SameKey(b.at(), a.at()), c.same);
    const std::string_view key_a = std::string_view(c.a).substr(KeyStart(c.a));
    EXPECT_EQ(format.HashKey(a.at()), HashKey(key_a));
    // Different keys may share a hash, so nothing is asked of theirs.
    if (c.same) {
      EXPECT_EQ(format.HashKey(a.at()), format.HashKey(b.at()));
    }
  }
}

}  // namespace
}  // namespace hotsift
