#include "entry_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "hotlist_entry.h"
#include "test_keys.h"

namespace hotsift {
namespace {

using namespace std::string_literals;

struct Line2 {
  std::string marker;
  std::string companion;
  bool operator==(const Line2&) const = default;
};

// Both lines, their bytes escaped, in a failure's message.
void PrintTo(const Line2& lines, std::ostream* out) {
  *out << testing::PrintToString(lines.marker) << " + " << testing::PrintToString(lines.companion);
}

void Add(EntrySet& set, const Line2& lines) {
  set.Start(lines.marker, KeyStart(lines.marker));
  set.Finish(lines.companion);
}

// A key as the order sees it, folded by kFold.
std::string Folded(std::string key) {
  for (char& c : key) c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
  return key;
}

// The i-th entry as the set appends it after other bytes.
Line2 Appended(const EntrySet& set, size_t i) {
  std::string lines = "before";
  const size_t marker_end = set.AppendTo(i, "|", lines);
  EXPECT_EQ(lines.substr(0, 6), "before");
  EXPECT_EQ(lines.back(), '|');
  return {lines.substr(6, marker_end - 7), lines.substr(marker_end, lines.size() - marker_end - 1)};
}

std::vector<Line2> Walk(const EntrySet& set) {
  std::vector<Line2> out;
  for (size_t i = 0; i < set.size(); ++i) out.push_back(Appended(set, i));
  return out;
}

std::vector<Line2> Ordered(const std::vector<Line2>& added) {
  EntrySet set;
  for (const Line2& lines : added) Add(set, lines);
  set.Order();
  return Walk(set);
}

TEST(EntrySetTest, OrdersAndKeepsTheFirstOfEqualKeys) {
  struct Case {
    const char* name;
    std::vector<Line2> added;
    std::vector<Line2> walked;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"ascending, case ignored",
       {{"quicklist= beta", "b"}, {"quicklist= Alpha", "A"}, {"quicklist= alpha2", "a2"}},
       {{"quicklist= Alpha", "A"}, {"quicklist= alpha2", "a2"}, {"quicklist= beta", "b"}}},
      {"first of equal keys stays",
       {{"quicklist= News", "first"}, {"quicklist= NEWS", "second"}, {"quicklist= news", "x"}},
       {{"quicklist= News", "first"}}},
      {"same text, other companion",
       {{"quicklist= a", "1"}, {"quicklist= a", "2"}},
       {{"quicklist= a", "1"}}},
      {"marker forms share keys",
       {{"  quicklist= k", "spaced"}, {"quicklist=K", "bare"}},
       {{"  quicklist= k", "spaced"}}},
      {"empty key first, zero bytes kept",
       {{"quicklist= a\0"s, "z\0z"s}, {"quicklist= a", ""}, {"quicklist=", "e"}},
       {{"quicklist=", "e"}, {"quicklist= a", ""}, {"quicklist= a\0"s, "z\0z"s}}},
      {"a few keys parting only after two digits",
       {{"quicklist= " + std::string(30, 'x') + "b", "b"},
        {"quicklist= " + std::string(30, 'X') + "A", "A"},
        {"quicklist= " + std::string(30, 'x') + "\0"s, "0"},
        {"quicklist= " + std::string(22, 'x') + "a", "short"},
        {"quicklist= y", "y"}},
       {{"quicklist= " + std::string(22, 'x') + "a", "short"},
        {"quicklist= " + std::string(30, 'x') + "\0"s, "0"},
        {"quicklist= " + std::string(30, 'X') + "A", "A"},
        {"quicklist= " + std::string(30, 'x') + "b", "b"},
        {"quicklist= y", "y"}}},
      {"a few keys parting in the last bytes of the next digit",
       {{"quicklist= " + std::string(18, 'x') + "b", "b"},
        {"quicklist= " + std::string(18, 'x') + "A", "A"},
        {"quicklist= " + std::string(19, 'x'), "short"},
        {"quicklist= " + std::string(17, 'x') + "a", "17"},
        {"quicklist= y", "y"}},
       {{"quicklist= " + std::string(17, 'x') + "a", "17"},
        {"quicklist= " + std::string(18, 'x') + "A", "A"},
        {"quicklist= " + std::string(18, 'x') + "b", "b"},
        {"quicklist= " + std::string(19, 'x'), "short"},
        {"quicklist= y", "y"}}},
      // Larger than a whole block, so kept in one of its own.
      {"a large key that shares less than those before it",
       {{"quicklist= ab1", "0"},
        {"quicklist= ab2", "1"},
        {"quicklist= a0" + std::string(3000000, 'q'), "2"},
        {"quicklist= ab0", "3"}},
       {{"quicklist= a0" + std::string(3000000, 'q'), "2"},
        {"quicklist= ab0", "3"},
        {"quicklist= ab1", "0"},
        {"quicklist= ab2", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstDifference(Ordered(c.added), c.walked), "");
  }
}

// Companions come back whole however much of the first one's they
// share. Keys ascend as added, so the walk is the list added.
TEST(EntrySetTest, CompanionsComeBackWholeHoweverMuchOfTheFirstTheyShare) {
  const std::string path = "/a/b/c/d/e/f/g/h/";
  std::vector<std::string> many_hosts;
  many_hosts.reserve(256);
  for (int b = 0; b < 256; ++b) many_hosts.push_back("https://"s + static_cast<char>(b) + path);
  const std::string long_one = "https://long.example/" + std::string(400, 'p');
  struct Case {
    const char* name;
    std::vector<std::string> companions;
  };
  const Case cases[] = {
      {"a few hosts",
       {"https://www.example.org/1", "https://cdn.example.io/22", "https://cdn.example.io/333",
        "https://files.example.net/4", "https://www.example.org/55",
        "https://files.example.net/6"}},
      {"parting at the end of the first, or within a shorter one",
       {"https://www.example.org/", "https://www.example.org/x", "https://www.example.org/xyz",
        "https://www.example.org/xy", "https://www.example.org/", "https://"}},
      {"parting just before and after what is worth sharing",
       {"https://www.example.org/abc", "https:/x", "https://x", "https://wx", "http", "https://"}},
      {"a long first, shared in part or whole",
       {long_one, long_one + "q", long_one.substr(0, 300), long_one, "x"}},
      {"zero bytes, high bytes, an empty first",
       {"", "\0\xff\x80rest"s, "\0\xff\x80rest and more"s, "\xff\xff"s, ""}},
      {"every byte parting from the first", many_hosts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Line2> added;
    added.reserve(c.companions.size());
    for (size_t i = 0; i < c.companions.size(); ++i) {
      added.push_back({"quicklist= " + std::to_string(1000 + i), c.companions[i]});
    }
    EXPECT_EQ(FirstDifference(Ordered(added), added), "");
  }
}

TEST(EntrySetTest, KeepsItsOwnCopies) {
  EntrySet set;
  std::string marker = "quicklist= one";
  std::string companion = "1";
  Add(set, {marker, companion});
  marker.assign("quicklist= two");
  companion.assign(100, 'x');
  Add(set, {marker, companion});
  marker.assign("overwritten");
  companion.assign("overwritten");
  set.Order();
  EXPECT_EQ(Walk(set), (std::vector<Line2>{{"quicklist= one", "1"},
                                           {"quicklist= two", std::string(100, 'x')}}));
}

// The rule's walk of `added`: ascending folded keys, the first added of
// each.
std::vector<Line2> ModelWalk(const std::vector<Line2>& added) {
  std::map<std::string, Line2> model;
  for (const Line2& lines : added) {
    model.emplace(Folded(lines.marker.substr(KeyStart(lines.marker))), lines);
  }
  std::vector<Line2> walk;
  walk.reserve(model.size());
  for (const auto& [folded, lines] : model) walk.push_back(lines);
  return walk;
}

// Many entries against a plain model of the rule: ascending folded keys,
// the first added of each key kept. Keys of a tiny alphabet, zero bytes
// in it, tie over many digits and end on every side of a digit's edge;
// companions of many sizes fill several blocks, so entries are dropped
// and kept where a block runs out.
TEST(EntrySetTest, ManyEntriesMatchAModel) {
  std::mt19937 random(7);
  EntrySet set;
  std::map<std::string, Line2> model;  // folded key -> first entry
  const std::string alphabet = "aAb\0\x80"s;
  const std::string shared(40, 'S');
  for (int i = 0; i < 30000; ++i) {
    std::string key = random() % 2 == 1 ? shared : "";
    size_t size = random() % 24;
    if (i % 997 == 0) size = 200000 + i;  // entries with a block of their own
    for (size_t k = 0; k < size; ++k) key += alphabet[random() % alphabet.size()];
    Line2 lines{"quicklist= " + key, std::to_string(i) + std::string(random() % 300, 'c')};
    Add(set, lines);
    model.emplace(Folded(key), lines);
  }
  set.Order();
  std::vector<Line2> expected;
  expected.reserve(model.size());
  for (const auto& [folded, lines] : model) expected.push_back(lines);
  EXPECT_GT(expected.size(), 100u);
  EXPECT_LT(expected.size(), 30000u);
  EXPECT_EQ(FirstDifference(Walk(set), expected), "");
}

// Wherever the marker stands, with a blank after it or not, the walk
// gives each marker line back as it came, in the model's order.
TEST(EntrySetTest, MarkerLinesComeBackWhole) {
  const std::string far(300, 'f');  // a key start that takes two bytes to note
  const std::vector<Line2> added = {
      {"quicklist=k", "no blank"},
      {"quicklist= j", "a blank"},
      {"quicklist=  i", "two blanks"},
      {"x quicklist=h", "text before"},
      {"xquicklist= g", "text before, a blank after"},
      {"quicklist=quicklist= f", "a marker in the key"},
      {"a quicklist=", "no key"},
      {"quicklist= ", "a blank, no key"},
      {" quicklist= \t", "blanks around"},
      {far + "quicklist= " + far, "far"},
      {far + " quicklist=e", "far, no blank"},
  };
  EXPECT_EQ(FirstDifference(Ordered(added), ModelWalk(added)), "");
}

// Later entries keep only what they do not share with the first: each
// line comes back whole however much of it that is, case parting the
// shared bytes or not, and equal keys are found across where the shared
// bytes end.
TEST(EntrySetTest, LinesSharingBytesWithTheFirstComeBackWhole) {
  struct Case {
    const char* name;
    std::vector<Line2> added;
  };
  const Case cases[] = {
      {"markers share part, all or more of the first's",
       {{"quicklist= abc", "1"},
        {"quicklist= abcd", "2"},
        {"quicklist= ab", "3"},
        {"quicklist= abc", "dropped"},
        {"quicklist= ", "4"},
        {"quicklist=", "5"}}},
      {"companions share part, all or more of the first's",
       {{"quicklist= k", "https://x/1"},
        {"quicklist= k1", "https://x/12"},
        {"quicklist= k2", "https://x/"},
        {"quicklist= k3", ""},
        {"quicklist= k4", "https://x/1"},
        {"quicklist= k5", "h"}}},
      {"case parts the shared bytes",
       {{"quicklist= Key", "1"},
        {"quicklist= kEY2", "2"},
        {"quicklist= KEY", "dropped"},
        {"quicklist= Ke", "3"},
        {"quicklist= key2", "dropped"}}},
      {"text before the marker",
       {{"pre quicklist= k", "1"},
        {"pre quicklist= k2", "2"},
        {"pre  quicklist= k3", "3"},
        {"pre quicklist=k4", "4"},
        {"quicklist= k5", "5"}}},
      {"an empty first", {{"quicklist=", ""}, {"quicklist= a", "a"}, {"quicklist=", "dropped"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstDifference(Ordered(c.added), ModelWalk(c.added)), "");
  }
}

// Many keys share long runs of the first key's bytes before a late key
// parts from it at once: the sort then starts before the bytes those
// keys left to the first, and reads them from the first. Keys equal to
// those in another case are found and dropped.
TEST(EntrySetTest, KeysSharingMoreOfTheFirstThanAllKeysDo) {
  std::mt19937 random(17);
  const std::string alphabet = "aAb\0"s;
  const std::string stem(200, 'P');
  std::vector<Line2> added;
  for (int i = 0; i < 600; ++i) {
    std::string key = stem.substr(0, i == 0 || random() % 2 == 0 ? 200 : random() % 200);
    for (size_t k = random() % 24; k > 0; --k) key += alphabet[random() % alphabet.size()];
    if (i % 7 == 0 && !added.empty()) {
      key = added[random() % added.size()].marker.substr(11);
      if (!key.empty()) key[random() % key.size()] ^= 0x20;  // the other case, or another key
    }
    added.push_back({"quicklist= " + key, std::to_string(i)});
    if (i == 400) added.push_back({"quicklist= Q", "parts at once"});
  }
  EXPECT_EQ(FirstDifference(Ordered(added), ModelWalk(added)), "");
}

// Keys that share a long run of the first key's bytes, then keys that
// part from it one digit further in at a time, the nearest last: the
// sort reads the run at every depth, and finds the order.
TEST(EntrySetTest, KeysPartingInsideTheBytesTheyShare) {
  const std::string stem(300, 'P');
  std::vector<Line2> added;
  added.reserve(200 + stem.size() / kDigitBytes);
  for (int i = 0; i < 200; ++i) {
    added.push_back({"quicklist= " + stem + "k" + std::to_string(1000 + i), std::to_string(i)});
  }
  for (size_t at = stem.size() / kDigitBytes; at-- > 0;) {
    added.push_back({"quicklist= " + stem.substr(0, at * kDigitBytes) + "Q", "parts"});
  }
  EXPECT_EQ(FirstDifference(Ordered(added), ModelWalk(added)), "");
}

// The set's walk is the rule's order: keys that meet at every byte
// position around the sort's steps, added in several orders, come out
// ascending by CompareKeys with the first added of equal keys.
TEST(EntrySetTest, WalkFollowsCompareKeys) {
  std::vector<std::string> keys = {"",   "a",  "A", "a\0"s, "\0"s, "\x01", "\x80", "\xff", "_",
                                   "[x", "{x", "~", "@",    " b",  "10",   "9",    "zzz",  "ZZZ"};
  const std::string stem = "abcdefghijklmnopQRSTUVWXYZ";
  for (size_t size = 5; size <= 23; ++size) {
    const std::string base = stem.substr(0, size);
    for (const std::string& tail : {""s, "\0"s, "a"s, "B"s, "\xff"s}) keys.push_back(base + tail);
    std::string upper = base;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    keys.push_back(upper);
  }
  std::mt19937 random(3);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(keys.begin(), keys.end(), random);
    std::vector<Line2> added;
    for (size_t i = 0; i < keys.size(); ++i)
      added.push_back({"quicklist= " + keys[i], std::to_string(i)});
    std::vector<Line2> expected = added;
    std::stable_sort(expected.begin(), expected.end(), [](const Line2& a, const Line2& b) {
      return CompareKeys(a.marker.substr(11), b.marker.substr(11)) < 0;
    });
    expected.erase(std::unique(expected.begin(), expected.end(),
                               [](const Line2& a, const Line2& b) {
                                 return CompareKeys(a.marker.substr(11), b.marker.substr(11)) == 0;
                               }),
                   expected.end());
    EXPECT_EQ(FirstDifference(Ordered(added), expected), "") << "round " << round;
  }
}

// Keys that differ in one byte, at every place within and across the
// eight bytes the set reads at once: only A-Z against a-z are equal keys,
// and the first added of them is kept. A failure names each byte kept or
// dropped against the rule.
TEST(EntrySetTest, EqualKeysFoldOnlyAsciiLetters) {
  for (size_t at = 0; at < 19; ++at) {
    SCOPED_TRACE("byte at " + std::to_string(at));
    EntrySet set;
    for (int byte = 0; byte < 256; ++byte) {
      std::string key(19, 'k');
      key[at] = static_cast<char>(byte);
      Add(set, {"quicklist= " + key, std::to_string(byte)});
    }
    set.Order();
    std::vector<bool> kept(256);
    for (size_t i = 0; i < set.size(); ++i) kept.at(std::stoul(Appended(set, i).companion)) = true;
    std::string wrong;
    for (int byte = 0; byte < 256; ++byte) {
      const bool want = byte < 'a' || byte > 'z';
      if (kept[byte] == want) continue;
      wrong += testing::PrintToString(std::string(1, static_cast<char>(byte))) + " (" +
               std::to_string(byte) + (want ? ") dropped; " : ") kept; ");
    }
    EXPECT_EQ(wrong, "");
  }
}

// Keys that part one at a time, each a digit further than the last, and
// the longest first: found in order however the sort reads them.
TEST(EntrySetTest, KeysPartingOneAtATime) {
  constexpr size_t kKeys = 1500;
  std::vector<Line2> added;
  for (size_t i = kKeys; i > 0; --i) {
    added.push_back({"quicklist= " + std::string(kDigitBytes * i, 'a') + "b", std::to_string(i)});
  }
  // A run of a's and a b comes after every longer run of a's: the order
  // they were added in.
  EXPECT_EQ(FirstDifference(Ordered(added), added), "");
}

// Keys that all begin alike, the shared part itself among them or not,
// and part where a digit ends or within one: the sort starts where they
// part, and the order is the model's.
TEST(EntrySetTest, KeysSharingAPrefixMatchAModel) {
  std::mt19937 random(5);
  const std::string alphabet = "aAb\0\x80"s;
  for (const size_t prefix : {1, 9, 10, 11, 200}) {
    for (const bool itself : {false, true}) {
      SCOPED_TRACE(std::to_string(prefix) + (itself ? " and itself" : ""));
      const std::string shared = "quicklist= " + std::string(prefix - 1, 'P') + "p";
      std::vector<Line2> added;
      added.reserve(3000);
      for (int i = 0; i < 3000; ++i) {
        std::string marker = shared;
        const size_t tail = itself && i == 1500 ? 0 : 1 + random() % 24;
        for (size_t k = 0; k < tail; ++k) marker += alphabet[random() % alphabet.size()];
        added.push_back({std::move(marker), std::to_string(i)});
      }
      EXPECT_EQ(FirstDifference(Ordered(added), ModelWalk(added)), "");
    }
  }
}

// Hundreds of keys alike in their first eight bytes that part in the two
// after them, or alike in ten that part only by length and beyond: the
// sort by digits reaches every byte of a digit's low word.
TEST(EntrySetTest, ManyKeysPartingInADigitsLastBytes) {
  const std::string alphabet = "abcdefghij\0\x01\x7f\x80\xff_[`{@"s;
  const std::string same = "quicklist= SAMEBYTE";
  std::vector<Line2> added = {{"quicklist= y", "y"}, {same, "same"}};
  for (const char x : {'a', 'B'}) {
    added.push_back({same + x, std::string(1, x)});
    for (const char y : alphabet) {
      added.push_back({same + x + y, "2"});
      added.push_back({"quicklist= sAMEBYTE" + std::string{x, y}, "dropped"});
      for (const char z : alphabet) added.push_back({same + x + y + z, "3"});
    }
  }
  for (const char z : alphabet) {
    for (const char w : alphabet) added.push_back({same + "aa" + z + w, "4"});
  }
  EXPECT_EQ(FirstDifference(Ordered(added), ModelWalk(added)), "");
}

// Tens of thousands of keys of two letters in either case: each byte of
// the digits parts them into large runs, put in order in place.
TEST(EntrySetTest, LargeRunsOfFewLettersMatchAModel) {
  std::mt19937 random(13);
  const std::string alphabet = "aAbB";
  std::vector<Line2> added;
  constexpr size_t kKeys = size_t{1} << 15;
  for (size_t i = 0; i < kKeys; ++i) {
    std::string marker = "quicklist= ";
    for (size_t k = 1 + random() % 30; k > 0; --k) marker += alphabet[random() % alphabet.size()];
    added.push_back({std::move(marker), std::to_string(i)});
  }
  EXPECT_EQ(FirstDifference(Ordered(added), ModelWalk(added)), "");
}

// Dropped entries take no lasting room: a million copies of one key, in
// every letter case and with companions of many sizes, and copies too
// large for any block, hold no more memory than the first entry's room
// and the kept copy. Which copy is kept is left to the tests of the rule,
// so that this holds whichever a change keeps.
TEST(EntrySetTest, DroppedEntriesTakeNoLastingRoom) {
  struct Case {
    const char* name;
    int copies;
    size_t most;  // companion bytes, at random up to this
  };
  const Case cases[] = {
      {"a million small copies", 1000000, 200},
      {"copies larger than a block", 40, 3 * kHugeBlock},
  };
  std::mt19937 random(19);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntrySet set;
    Add(set, {"quicklist= Shared/Key", "first"});
    const size_t held = set.bytes();
    for (int i = 0; i < c.copies; ++i) {
      std::string key = "shared/key";
      for (char& ch : key) {
        if (ch >= 'a' && ch <= 'z' && random() % 2 == 0) ch = static_cast<char>(ch - 'a' + 'A');
      }
      Add(set, {"quicklist= " + key, std::string(c.most / 2 + random() % (c.most / 2), 'c')});
    }
    set.Order();  // the queue looked up, the staging buffer and the index let go
    ASSERT_EQ(set.size(), 1u);
    const Line2 kept = Appended(set, 0);
    const size_t kept_size = kept.marker.size() + kept.companion.size();
    EXPECT_LE(set.bytes(), held + kept_size + (size_t{64} << 10))
        << "the first entry's room " << held << ", the kept copy " << kept_size;
    EXPECT_LE(set.bytes(), size_t{8} << 20);
  }
}

TEST(EntrySetTest, ManyEqualLongKeys) {
  EntrySet set;
  const std::string marker = "quicklist= " + std::string(100000, 'k');
  for (int i = 0; i < 50; ++i) Add(set, {marker, std::to_string(i)});
  set.Order();
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(Appended(set, 0).companion, "0");
}

}  // namespace
}  // namespace hotsift
