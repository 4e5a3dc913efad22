// Writes lines, each with its CR LF, so that no written line waits in a
// buffer: a line and its line end go to the system in one write.
#ifndef HOTSIFT_LINE_WRITER_H_
#define HOTSIFT_LINE_WRITER_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "byte_io.h"

namespace hotsift {

// Copies `line` and its line end to `at`, which has room for both; gives
// where they end.
inline char* PutLine(char* at, const SplitLine& line) {
  if (!line.head.empty()) std::memcpy(at, line.head.data(), line.head.size());
  at += line.head.size();
  if (!line.tail.empty()) std::memcpy(at, line.tail.data(), line.tail.size());
  at += line.tail.size();
  std::memcpy(at, kLineEnd.data(), kLineEnd.size());
  return at + kLineEnd.size();
}

// Lines gathered side by side, each with its line end, before any of them
// is written: lines from scattered memory are then copied in one tight
// loop, not one at a time between writes, which evict what was fetched.
class LineBatch {
 public:
  static constexpr size_t kLeastCapacity = size_t{1} << 16;
  static constexpr size_t kMostCapacity = size_t{1} << 24;
  // Room for one line in this many bytes.
  static constexpr size_t kBytesPerLine = 64;

  // Room for `capacity` bytes, between kLeastCapacity and kMostCapacity.
  // Throws std::bad_alloc.
  explicit LineBatch(size_t capacity = kLeastCapacity)
      : capacity_(std::clamp(capacity, kLeastCapacity, kMostCapacity)),
        most_lines_(capacity_ / kBytesPerLine),
        bytes_(std::make_unique_for_overwrite<char[]>(capacity_)),
        ends_(std::make_unique_for_overwrite<uint32_t[]>(most_lines_)) {}

  // False, taking nothing, when the line does not fit beside those taken;
  // a line longer than capacity() less its line end never fits.
  [[nodiscard]] bool Add(std::string_view line) { return Add(SplitLine{{}, line}); }
  [[nodiscard]] bool Add(const SplitLine& line) {
    const size_t used = lines_ == 0 ? 0 : ends_[lines_ - 1];
    const size_t left = capacity_ - used;
    if (lines_ == most_lines_ || left < kLineEnd.size() || line.size() > left - kLineEnd.size()) {
      return false;
    }
    const char* const end = PutLine(bytes_.get() + used, line);
    ends_[lines_++] = static_cast<uint32_t>(end - bytes_.get());
    return true;
  }
  void Clear() { lines_ = 0; }
  size_t size() const { return lines_; }
  size_t capacity() const { return capacity_; }
  // The lines side by side, and where each ends.
  const char* bytes() const { return bytes_.get(); }
  const uint32_t* ends() const { return ends_.get(); }
  // The i-th line with its line end.
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return {bytes_.get() + begin, ends_[i] - begin};
  }

 private:
  size_t capacity_;
  size_t most_lines_;
  std::unique_ptr<char[]> bytes_;
  std::unique_ptr<uint32_t[]> ends_;
  size_t lines_ = 0;
};

class LineWriter {
 public:
  explicit LineWriter(ByteSink& sink) : sink_(sink) {}

  // False when this or an earlier write was refused; nothing is written
  // after a refusal. Throws std::bad_alloc when the line cannot be copied.
  [[nodiscard]] bool Write(const SplitLine& line) {
    // Inline for most lines, and through WriteSome: each return up the
    // stack after the system's write is slow, so that write returns
    // straight here.
    if (failed_) return false;
    if (line.size() > short_.size() - kLineEnd.size()) return WriteLong(line);
    PutLine(short_.data(), line);
    const size_t size = line.size() + kLineEnd.size();
    const ptrdiff_t taken = sink_.WriteSome(short_.data(), size);
    // Known unrefused before the write: not read again after it.
    if (taken == static_cast<ptrdiff_t>(size)) return true;
    failed_ = !sink_.WriteRest(short_.data(), size, taken);
    return !failed_;
  }
  [[nodiscard]] bool Write(std::string_view line) { return Write(SplitLine{{}, line}); }
  // Writes the batch's lines in order, each in one write of its own, as
  // Write would.
  [[nodiscard]] bool Write(const LineBatch& batch);

 private:
  // A line too long for short_, copied to scratch_ instead.
  [[nodiscard]] bool WriteLong(const SplitLine& line);

  // Side by side, as both are read for every line: the system's write
  // evicts much of what was at hand.
  ByteSink& sink_;
  bool failed_ = false;
  // Most lines are copied here, with their line end, without allocating.
  std::array<char, 4096> short_;
  std::string scratch_;  // the longer ones
};

}  // namespace hotsift

#endif  // HOTSIFT_LINE_WRITER_H_
