// The pass, and the whole run as main makes it, with the k-th allocation
// refused, for every k: each must end as it would with memory to spare or
// with an out-of-memory outcome (status 3 and one line), with what it
// wrote a prefix of the true output. Its own executable, since it
// replaces the global operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "fresh_dir.h"
#include "line_writer.h"
#include "run.h"
#include "run_process.h"
#include "sift.h"
#include "test_io.h"

namespace {

long allocations_left = -1;  // -1: every allocation succeeds
// Allocations of more than `refused_above` bytes and at most
// `refused_to` fail, while memory has room for smaller ones.
size_t refused_above = SIZE_MAX;
size_t refused_to = SIZE_MAX;
long refused = 0;

void RefuseBySize(size_t size) {
  if (size > refused_above && size <= refused_to) {
    ++refused;
    throw std::bad_alloc();
  }
}

}  // namespace

// The whole family, so that none of it falls through to another allocator
// (a sanitizer brings its own).
void* operator new(size_t size) {
  RefuseBySize(size);
  if (allocations_left == 0) throw std::bad_alloc();
  if (allocations_left > 0) --allocations_left;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return ::operator new(size); }
void* operator new(size_t size, const std::nothrow_t& /*tag*/) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
// Every operator new here takes its memory from malloc, which GCC cannot
// tell where it does not inline one into a delete of what it gave.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t /*size*/) noexcept { std::free(p); }
void operator delete[](void* p, size_t /*size*/) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }
// Aligned, as the entry set's blocks are.
void* operator new(size_t size, std::align_val_t align) {
  RefuseBySize(size);
  if (allocations_left == 0) throw std::bad_alloc();
  if (allocations_left > 0) --allocations_left;
  // aligned_alloc takes only whole multiples of the alignment.
  const auto alignment = static_cast<size_t>(align);
  void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size, std::align_val_t align) { return ::operator new(size, align); }
void operator delete(void* p, std::align_val_t /*align*/) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t /*align*/) noexcept { std::free(p); }
void operator delete(void* p, size_t /*size*/, std::align_val_t /*align*/) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t /*size*/, std::align_val_t /*align*/) noexcept {
  std::free(p);
}

namespace hotsift {
namespace {

// Stands for the system, whose writes never allocate in the process.
class ReservedSink : public ByteSink {
 public:
  explicit ReservedSink(size_t capacity) { bytes.reserve(capacity); }
  bool Write(std::string_view more) override {
    if (more.size() > bytes.capacity() - bytes.size()) return false;
    bytes += more;
    return true;
  }
  std::string bytes;
};

TEST(OutOfMemoryTest, EveryAllocationMayFail) {
  const std::string long_line(200000, 'L');  // outgrows the reader's first buffer
  std::string input = "[s]\r\n" + long_line + "\r\n";
  for (int i = 0; i < 50; ++i) {
    input += "quicklist= Entry " + std::to_string(i % 20) + "\r\n" + std::to_string(i) + "\r\n";
  }
  input += "quicklist= " + long_line + "\r\nlong\r\nquicklist= orphan";

  // Only the pass's own allocations count; `refuse` < 0 refuses none.
  const auto sift = [&input](ByteSink& sink, long refuse) {
    MemorySource source(input);
    LineReader reader(source);
    LineWriter writer(sink);
    allocations_left = refuse;
    const SiftOutcome outcome = Sift(reader, writer);
    allocations_left = -1;
    return outcome;
  };
  ReservedSink full_sink(2 * input.size());
  ASSERT_EQ(sift(full_sink, -1), SiftOutcome::kDone);
  const std::string full = full_sink.bytes;

  std::set<SiftOutcome> seen;
  for (long refuse = 0;; ++refuse) {
    SCOPED_TRACE("allocation refused: " + std::to_string(refuse));
    ReservedSink sink(full.size());
    const SiftOutcome outcome = sift(sink, refuse);
    const std::string& written = sink.bytes;
    EXPECT_EQ(written, full.substr(0, written.size()));
    if (outcome == SiftOutcome::kDone) {
      EXPECT_EQ(written, full);
      break;
    }
    seen.insert(outcome);
    ASSERT_TRUE(
        outcome == SiftOutcome::kNoMemoryReading || outcome == SiftOutcome::kNoMemoryStoring ||
        outcome == SiftOutcome::kNoMemorySorting || outcome == SiftOutcome::kNoMemoryWriting);
  }
  EXPECT_EQ(seen,
            (std::set<SiftOutcome>{SiftOutcome::kNoMemoryReading, SiftOutcome::kNoMemoryStoring,
                                   SiftOutcome::kNoMemorySorting, SiftOutcome::kNoMemoryWriting}));
}

// The pass over `input` with the allocations of more than `above` and at
// most `to` bytes refused, and how many were; `same_output` when it wrote
// what it writes with memory to spare.
struct RefusingRun {
  SiftOutcome outcome;
  long refused;
  bool same_output;
};
RefusingRun SiftRefusing(const std::string& input, size_t above, size_t to) {
  const auto sift = [&input](ByteSink& sink) {
    MemorySource source(input);
    LineReader reader(source);
    LineWriter writer(sink);
    return Sift(reader, writer);
  };
  ReservedSink full_sink(2 * input.size());
  EXPECT_EQ(sift(full_sink), SiftOutcome::kDone);
  ReservedSink sink(2 * input.size());
  refused = 0;
  refused_above = above;
  refused_to = to;
  const SiftOutcome outcome = sift(sink);
  refused_above = refused_to = SIZE_MAX;
  return {outcome, refused, sink.bytes == full_sink.bytes};
}

// A shortage is told by the step it meets. Refused are sizes that the
// named step asks for and nothing before it does, the copy of the input
// the source holds included.
TEST(OutOfMemoryTest, EachShortageIsToldByItsStep) {
  const std::string long_line(300000, 'L');     // outgrows the reader's first buffer
  const std::string longer_line(3000000, 'L');  // outgrows an entries' block
  struct Case {
    const char* name;
    std::string input;
    size_t above;
    size_t to;
    SiftOutcome outcome;
  };
  const Case cases[] = {
      {"an ordinary line read", "[s]\r\n" + long_line + "\r\n", 400000, 1000000,
       SiftOutcome::kNoMemoryReading},
      {"a companion read", "quicklist= k\r\n" + long_line + "\r\n", 400000, 1000000,
       SiftOutcome::kNoMemoryReading},
      {"a marker line stored", "quicklist= " + long_line + "\r\nc\r\n", 300030, 400000,
       SiftOutcome::kNoMemoryStoring},
      {"a companion stored", "quicklist= k\r\n" + longer_line + "\r\n", 3000020, 3100000,
       SiftOutcome::kNoMemoryStoring},
      {"an ordinary line written", "[s]\r\n" + std::string(10000, 'L') + "\r\n", 10100, 60000,
       SiftOutcome::kNoMemoryWriting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RefusingRun run = SiftRefusing(c.input, c.above, c.to);
    EXPECT_GT(run.refused, 0);
    EXPECT_EQ(run.outcome, c.outcome);
  }
}

namespace fs = std::filesystem;

// Runs in a fresh directory of its own, where tmp.ini is written.
class WholeRunTest : public testing::Test {
 public:
  void SetUp() override {
    dir_ = hotsift_test::MakeFreshDir("hotsift-oom");
    ASSERT_FALSE(dir_.empty());
    before_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(before_);
    fs::remove_all(dir_);
  }

 private:
  fs::path dir_;
  fs::path before_;
};

struct WholeRun {
  int status;
  std::string console;
};

// Names longer than a string keeps in place, so that taking them allocates.
WholeRun RunRefusing(const std::vector<std::string>& argv, long refuse) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  ReservedSink sink(1 << 12);
  Console console(sink);
  allocations_left = refuse;
  const int status = RunCommandLine(static_cast<int>(argv.size()), pointers.data(), console);
  allocations_left = -1;
  return {status, sink.bytes};
}

bool IsOneOutOfMemoryLine(const std::string& text) {
  return text.starts_with("Error: out of memory while ") && text.ends_with(".\r\n") &&
         text.find("\r\n") == text.size() - 2;
}

TEST_F(WholeRunTest, EveryAllocationMayFail) {
  const std::string long_line(100000, 'L');
  const std::string input =
      "[s]\n" + long_line + "\nquicklist= b\nB\nquicklist= a\nA\nquicklist= B\nx\n";
  const std::string output =
      "[s]\r\n" + long_line + "\r\nquicklist= a\r\nA\r\nquicklist= b\r\nB\r\n";
  const std::string input_name = "settings with a long name.ini";
  {
    std::ofstream file(input_name, std::ios::binary);
    file << input;
  }
  const std::string command_line = "Error: out of memory while reading the command line.\r\n";
  // What a shortage in each step of the pass is told as; RunTest has the words.
  const auto told = [&input_name](SiftOutcome outcome) {
    ReservedSink sink(1 << 12);
    Console console(sink);
    (void)Report(outcome, Name{input_name}, console);
    return sink.bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int status;
    std::string console;             // the banner's own test has it for "usage"
    std::string output;              // empty: no tmp.ini
    std::set<std::string> refusals;  // every message some refusal gives
  };
  const Case cases[] = {
      {"sifted",
       {"hotsift", input_name},
       kStatusDone,
       "",
       output,
       {command_line, told(SiftOutcome::kNoMemoryReading), told(SiftOutcome::kNoMemoryStoring),
        told(SiftOutcome::kNoMemorySorting), told(SiftOutcome::kNoMemoryWriting)}},
      {"usage", {"hotsift", input_name, input_name}, kStatusUsage, "", "", {command_line}},
      {"missing input",
       {"hotsift", "missing\nsettings file.ini"},
       kStatusFileError,
       "Error opening input file 'missing\\x0Asettings file.ini'.\r\n",
       "",
       {command_line}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("tmp.ini");
    const WholeRun spare = RunRefusing(c.argv, -1);
    ASSERT_EQ(spare.status, c.status);
    if (c.status != kStatusUsage) {
      EXPECT_EQ(spare.console, c.console);
    }
    std::set<std::string> refusals;
    for (long refuse = 0;; ++refuse) {
      SCOPED_TRACE("allocation refused: " + std::to_string(refuse));
      fs::remove("tmp.ini");
      const WholeRun got = RunRefusing(c.argv, refuse);
      const std::string written = fs::exists("tmp.ini") ? hotsift_test::ReadFile("tmp.ini") : "";
      EXPECT_EQ(written, c.output.substr(0, written.size()));
      if (got.status != kStatusOutOfMemory) {
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.console, spare.console);
        EXPECT_EQ(written, c.output);
        break;
      }
      EXPECT_TRUE(IsOneOutOfMemoryLine(got.console)) << got.console;
      refusals.insert(got.console);
    }
    EXPECT_EQ(refusals, c.refusals);
  }
  EXPECT_EQ(hotsift_test::ReadFile(input_name), input);
}

}  // namespace
}  // namespace hotsift
