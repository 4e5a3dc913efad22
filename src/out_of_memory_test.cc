// The pass with its k-th allocation refused, for every k: each run must
// end in a completed pass or an out-of-memory outcome naming its phase,
// with what it wrote a prefix of the true output. Its own executable,
// since it replaces the global operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>
#include <string>

#include "sift.h"
#include "test_io.h"

namespace {

long allocations_left = -1;  // -1: every allocation succeeds

}  // namespace

// The whole family, so that none of it falls through to another allocator
// (a sanitizer brings its own).
void* operator new(size_t size) {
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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t /*size*/) noexcept { std::free(p); }
void operator delete[](void* p, size_t /*size*/) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }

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

}  // namespace
}  // namespace hotsift
