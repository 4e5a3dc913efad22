// Byte streams in memory for the tests of the line logic.
#ifndef HOTSIFT_TEST_IO_H_
#define HOTSIFT_TEST_IO_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "byte_io.h"

namespace hotsift {

// Hands out `bytes` at most `piece` at a time, then the end of the input
// or, with `fail_at_end`, a read error.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, InputKind kind = InputKind::kDiskFile,
                        size_t piece = SIZE_MAX, bool fail_at_end = false)
      : bytes_(std::move(bytes)), kind_(kind), piece_(piece), fail_at_end_(fail_at_end) {}

  InputKind kind() const override { return kind_; }
  uint64_t size_hint() const override { return size_hint_; }
  // Tells its size, as a regular file does.
  void TellSize() { size_hint_ = bytes_.size(); }

  ReadResult Read(char* buffer, size_t capacity) override {
    if (at_ == bytes_.size()) {
      return {fail_at_end_ ? ReadResult::Kind::kError : ReadResult::Kind::kEnd, 0};
    }
    const size_t n = std::min({capacity, piece_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return {ReadResult::Kind::kData, n};
  }

 private:
  std::string bytes_;
  InputKind kind_;
  size_t piece_;
  bool fail_at_end_;
  size_t at_ = 0;
  uint64_t size_hint_ = 0;
};

// Keeps every write apart; refuses all writes after the first `accept`.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(size_t accept = SIZE_MAX) : accept_(accept) {}

  bool Write(std::string_view bytes) override {
    ++attempts;
    if (writes.size() >= accept_) return false;
    writes.emplace_back(bytes);
    return true;
  }

  std::string Bytes() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }

  std::vector<std::string> writes;
  size_t attempts = 0;

 private:
  size_t accept_;
};

}  // namespace hotsift

#endif  // HOTSIFT_TEST_IO_H_
