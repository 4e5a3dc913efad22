/*
 * Feeds byte strings to a LineReader from an in-memory source and checks the lines and the status
 * that ends them. The rule cases go through ExpectLines, which has ReadAll build a fresh source
 * and reader for each pair of piece and chunk sizes. The other two tests drive a reader directly,
 * to see which lines come before a read error and that kError and kEnd repeat.
 */
#include "line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_io.h"

namespace hotsift {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

constexpr InputKind kDisk = InputKind::kDiskFile;
constexpr InputKind kPipe = InputKind::kStream;

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct Outcome {
  Lines lines;
  LineReader::Status last;
};

Outcome ReadAll(const std::string& bytes, InputKind kind, size_t piece, size_t chunk,
                bool fail_at_end = false) {
  MemorySource source(bytes, kind, piece, fail_at_end);
  LineReader reader(source, chunk);
  // Lines are copied as they come, since the next call to Next ends the life of the view.
  Outcome out;
  std::string_view line;
  while ((out.last = reader.Next(line)) == LineReader::Status::kLine) out.lines.emplace_back(line);
  return out;
}

// Every case is read through sources and buffers of several sizes, so
// each byte rule is met across read and buffer boundaries too.
void ExpectLines(const std::string& bytes, InputKind kind, const Lines& expected) {
  for (size_t piece : {size_t{1}, size_t{3}, SIZE_MAX}) {
    // Chunk 2 is the least the reader accepts: its buffer starts at two bytes and must grow for
    // longer lines.
    for (size_t chunk : {size_t{2}, size_t{5}, LineReader::kDefaultChunk}) {
      SCOPED_TRACE("piece " + std::to_string(piece) + ", chunk " + std::to_string(chunk));
      const Outcome got = ReadAll(bytes, kind, piece, chunk);
      EXPECT_EQ(got.lines, expected);
      EXPECT_EQ(got.last, LineReader::Status::kEnd);
    }
  }
}

TEST(LineReaderTest, TextModeRules) {
  // Longer than the default chunk of 65536 bytes, so even the largest buffer here has to grow.
  const std::string long_line(100000, 'x');
  struct Case {
    const char* name;
    InputKind kind;
    std::string bytes;
    Lines lines;
  };
  // On a disk file a Ctrl-Z that ends a read is held until the next read. With "\x1a\x1a" read
  // byte by byte, the first is put back when the second arrives, and the second is dropped at the
  // end, leaving one. In "\x1a\r" the last byte is the CR, so the Ctrl-Z stays. CRs alone make no
  // line, but "\r\n" makes an empty one.
  const Case cases[] = {
      {"empty input", kDisk, "", {}},
      {"line feeds", kDisk, "a\nb\n", {"a", "b"}},
      {"CR LF", kDisk, "a\r\nb\r\n", {"a", "b"}},
      {"lone CR joins", kDisk, "a\rb\r\n\rc\n", {"ab", "c"}},
      {"only CRs", kDisk, "\r\r\r", {}},
      {"no final line feed", kDisk, "a\nlast", {"a", "last"}},
      {"empty lines", kDisk, "\n\na\n\n", {"", "", "a", ""}},
      {"final Ctrl-Z dropped", kDisk, "a\r\n\x1a", {"a"}},
      {"only Ctrl-Z", kDisk, "\x1a", {}},
      {"Ctrl-Z ends last line", kDisk, "a\x1a", {"a"}},
      {"of two Ctrl-Z one goes", kDisk, "a\n\x1a\x1a", {"a", "\x1a"}},
      {"Ctrl-Z inside a line", kDisk, "a\x1az\nb\n", {"a\x1az", "b"}},
      {"Ctrl-Z before a last CR", kDisk, "a\n\x1a\r", {"a", "\x1a"}},
      {"pipe: Ctrl-Z ends input", kPipe, "a\nb\x1a-c\nd\n", {"a", "b"}},
      {"pipe: only Ctrl-Z", kPipe, "\x1a", {}},
      {"pipe: no Ctrl-Z", kPipe, "a\r\nb", {"a", "b"}},
      {"zero bytes", kDisk, "a\0b\n\0\n"s, {"a\0b"s, "\0"s}},
      {"high bytes", kDisk, "\x80\xff\xe4\n", {"\x80\xff\xe4"}},
      {"long line", kDisk, long_line + "\r\nshort\n" + long_line, {long_line, "short", long_line}},
      {"CRs all through a long line",
       kDisk,
       Repeat("ab\r", 3000) + "\r\n" + Repeat("\rc", 3000),
       {Repeat("ab", 3000), Repeat("c", 3000)}},
      {"a long run of CRs", kDisk, Repeat("\r", 100000) + "x\n" + Repeat("\r", 100000), {"x"}},
      {"CRs on both sides of line feeds", kPipe, "\r\ra\r\r\n\r\nb\r", {"a", "", "b"}},
      {"two CRs only at a line's end", kDisk, "a\r\r\nb\n", {"a", "b"}},
      {"a line of one CR", kDisk, "\r\n", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLines(c.bytes, c.kind, c.lines);
  }
}

TEST(LineReaderTest, ReadErrorIsNotTheEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  // An unfinished line is not handed out on an error: "part" is lost, and a held Ctrl-Z does not
  // turn the error into an end.
  const Case cases[] = {
      {"at once", "", {}},
      {"after whole lines", "a\nb\n", {"a", "b"}},
      {"inside a line", "a\npart", {"a"}},
      {"after a held Ctrl-Z", "a\n\x1a", {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.bytes, kDisk, 1, /*fail_at_end=*/true);
    LineReader reader(source, 4);
    Lines lines;
    std::string_view line;
    LineReader::Status status;
    while ((status = reader.Next(line)) == LineReader::Status::kLine) lines.emplace_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(status, LineReader::Status::kError);
    // The reader answers from failed_, without reading again.
    EXPECT_EQ(reader.Next(line), LineReader::Status::kError);
  }
}

TEST(LineReaderTest, EndStaysEnd) {
  // With no line feed, "a" is given only once the source has ended; after that the buffer is empty
  // and stays so.
  MemorySource source("a");
  LineReader reader(source);
  std::string_view line;
  ASSERT_EQ(reader.Next(line), LineReader::Status::kLine);
  EXPECT_EQ(reader.Next(line), LineReader::Status::kEnd);
  EXPECT_EQ(reader.Next(line), LineReader::Status::kEnd);
}

}  // namespace
}  // namespace hotsift
