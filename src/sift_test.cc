/*
 * Runs Sift from bytes to bytes in memory and checks both the outcome and the exact output.
 * SiftBytes wires a source, reader, writer and sink for one pass, and the tests compare what it
 * returns with a table, with a second pass over the first output, or with a pass whose source
 * tells its size. The last two tests make the source or the sink fail, to pin down how much is
 * written before the pass stops.
 */
#include "sift.h"

#include <gtest/gtest.h>

#include <string>

#include "test_io.h"

namespace hotsift {
namespace {

using namespace std::string_literals;

struct Result {
  SiftOutcome outcome;
  std::string output;
};

// With the defaults nothing fails. The sink's bytes are taken whatever the outcome, so the error
// tests can see what got out before the stop.
Result SiftBytes(const std::string& input, size_t accept_writes = SIZE_MAX,
                 bool fail_at_end = false) {
  MemorySource source(input, InputKind::kDiskFile, SIZE_MAX, fail_at_end);
  LineReader reader(source);
  MemorySink sink(accept_writes);
  LineWriter writer(sink);
  const SiftOutcome outcome = Sift(reader, writer);
  return {outcome, sink.Bytes()};
}

TEST(SiftTest, SiftsSettings) {
  const std::string big(5000, 'k');
  const std::string huge(70000, 'h');  // more than the arena's first block holds
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  // Each expected line ends in \r\n, even where the input had \n or no line end. The row with zero
  // bytes needs its `s` suffixes: without them the strings would stop at the first \0. It also
  // fixes the order of a key and its prefix: "a" comes before "a\0". An orphan is written even
  // when its key was already kept, as it never gets the companion that would finish it as an
  // entry.
  const Case cases[] = {
      {"empty", "", ""},
      {"no markers: a copy", "[a]\r\nx=1\r\n\r\ny=2\n", "[a]\r\nx=1\r\n\r\ny=2\r\n"},
      {"sorted after the ordinary lines",
       "[Q]\r\nquicklist= beta\r\nB\r\nquicklist= Alpha\r\nA\r\nx=1\r\n",
       "[Q]\r\nx=1\r\nquicklist= Alpha\r\nA\r\nquicklist= beta\r\nB\r\n"},
      {"first of equal keys kept", "quicklist= News\nfirst\nquicklist= NEWS\nsecond\n",
       "quicklist= News\r\nfirst\r\n"},
      {"marker without blank kept as read", "quicklist=abc\nC\nquicklist= abd\nD\n",
       "quicklist=abc\r\nC\r\nquicklist= abd\r\nD\r\n"},
      {"marker inside a line kept as read", "  quicklist= x\nX\nquicklist= w\nW\n",
       "quicklist= w\r\nW\r\n  quicklist= x\r\nX\r\n"},
      {"second marker is a companion", "quicklist= b\nquicklist= a\nq=1\n",
       "q=1\r\nquicklist= b\r\nquicklist= a\r\n"},
      {"empty companion", "quicklist= e\n\nz=1\n", "z=1\r\nquicklist= e\r\n\r\n"},
      {"orphan marker written last", "quicklist= b\nB\nx=1\nquicklist= a",
       "x=1\r\nquicklist= b\r\nB\r\nquicklist= a\r\n"},
      {"orphan duplicate still written", "quicklist= a\nA\nquicklist= A\n",
       "quicklist= a\r\nA\r\nquicklist= A\r\n"},
      {"orphan after a dropped duplicate", "quicklist= a\nA\nquicklist= A\nB\nquicklist= z",
       "quicklist= a\r\nA\r\nquicklist= z\r\n"},
      {"last line without line end", "x=1\ny=2", "x=1\r\ny=2\r\n"},
      {"case-sensitive marker", "QuickList= a\nb\n", "QuickList= a\r\nb\r\n"},
      {"zero bytes are text", "k=\0v\nquicklist= a\0\n\0\nquicklist= a\nA\n"s,
       "k=\0v\r\nquicklist= a\r\nA\r\nquicklist= a\0\r\n\0\r\n"s},
      {"long lines whole", "quicklist= " + big + "\n" + big + "\n" + big + "\n",
       big + "\r\nquicklist= " + big + "\r\n" + big + "\r\n"},
      {"lines longer than a block whole", huge + "quicklist= " + huge + "\n" + huge + "\n",
       huge + "quicklist= " + huge + "\r\n" + huge + "\r\n"},
      {"lines longer than a block, shared with the first",
       "quicklist= " + huge + "\nA\nquicklist= " + huge + "b\n" + huge + "c\n",
       "quicklist= " + huge + "\r\nA\r\nquicklist= " + huge + "b\r\n" + huge + "c\r\n"},
      {"orphan whole around its marker", "quicklist= a\nA\n x quicklist=quicklist=  z",
       "quicklist= a\r\nA\r\n x quicklist=quicklist=  z\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result first = SiftBytes(c.input);
    EXPECT_EQ(first.outcome, SiftOutcome::kDone);
    EXPECT_EQ(first.output, c.output);
    // The output is a fixed point: a second run changes nothing.
    const Result second = SiftBytes(first.output);
    // For rows with an orphan this also shows why it must be last: a line after it would be taken
    // as its companion by the second run.
    EXPECT_EQ(second.outcome, SiftOutcome::kDone);
    EXPECT_EQ(second.output, first.output);
  }
}

// A large input whose size is known sizes the index once a share of it
// is read, the guess ever only a hint: it sifts as one of unknown size,
// whether its entries come evenly, all at its start or only at its end.
TEST(SiftTest, InputOfKnownSizeSiftsAsOfUnknown) {
  struct Case {
    const char* name;
    size_t entries_from;  // the line at which entries start, and stop
    // Exclusive. The bounds in the table are even, so the last marker, on an even line, still has
    // its companion inside the range.
    size_t entries_to;
  };
  constexpr size_t kLines = 400000;  // over 8 MiB, the least sized at once
  // The index is sized after a sixteenth of the bytes. Entries in the first fortieth of the lines
  // are all in by then, so the guess runs high; those in the last fortieth have not begun, so it
  // rests on no entries.
  const Case cases[] = {
      {"evenly", 0, kLines},
      {"all at the start", 0, kLines / 40},
      {"only at the end", kLines - kLines / 40, kLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string input;
    for (size_t i = 0; i < kLines; ++i) {
      // Keys repeat, so that one lost from the index would be kept twice.
      const std::string n = std::to_string(i * 7919 % (kLines / 16));
      // Only even lines are markers; the odd line after each is its companion. In the even spread
      // that gives 200000 entries over 12500 keys, 16 for each.
      if (i >= c.entries_from && i < c.entries_to && i % 2 == 0) {
        input += "quicklist= Key " + n + "\r\n";
      } else {
        input += "value=" + n + " of a line long enough\r\n";
      }
    }
    const Result unknown = SiftBytes(input);
    MemorySource source(input);
    source.TellSize();
    LineReader reader(source);
    MemorySink sink;
    LineWriter writer(sink);
    EXPECT_EQ(Sift(reader, writer), SiftOutcome::kDone);
    EXPECT_EQ(unknown.outcome, SiftOutcome::kDone);
    // Compared as a bool, so that a failure does not print megabytes of text.
    EXPECT_TRUE(sink.Bytes() == unknown.output) << "the outputs differ";
    EXPECT_EQ(reader.bytes_read(), input.size());
  }
}

TEST(SiftTest, ReadErrorWritesNoEntries) {
  // Ordinary lines go out as they are read, so both are there; the finished entry is not, as
  // entries are written only after the whole input is read.
  const Result got = SiftBytes("x=1\nquicklist= a\nA\ny=2\n", SIZE_MAX, /*fail_at_end=*/true);
  EXPECT_EQ(got.outcome, SiftOutcome::kReadError);
  EXPECT_EQ(got.output, "x=1\r\ny=2\r\n");
}

TEST(SiftTest, WriteErrorStopsThePass) {
  const std::string input = "x=1\nquicklist= b\nB\nquicklist= a\nA\ny=2\nquicklist= z";
  // Two ordinary lines, four lines of entries and the orphan. The limit counts writes, so this
  // relies on each line reaching the sink as one write.
  const size_t lines_out = 7;
  // The limit moves the failure through each stage: 0 and 1 stop at x=1 and y=2, 2 to 5 within the
  // sorted entries, 6 at the orphan.
  for (size_t accept = 0; accept < lines_out; ++accept) {
    SCOPED_TRACE("writes accepted: " + std::to_string(accept));
    EXPECT_EQ(SiftBytes(input, accept).outcome, SiftOutcome::kWriteError);
  }
  EXPECT_EQ(SiftBytes(input, lines_out).outcome, SiftOutcome::kDone);
}

}  // namespace
}  // namespace hotsift
