// Turns the bytes of an input into lines by the tool's text-mode rules:
// every CR is dropped, a Ctrl-Z is the end of a pipe or device and is
// dropped when it is the very last byte of a disk file, and a line feed
// ends a line. Lines are of any length and may hold any byte.
#ifndef HOTSIFT_LINE_READER_H_
#define HOTSIFT_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "byte_io.h"

namespace hotsift {

class LineReader {
 public:
  enum class Status { kLine, kEnd, kError };

  static constexpr size_t kDefaultChunk = size_t{1} << 16;

  explicit LineReader(ByteSource& source, size_t chunk = kDefaultChunk);

  // The bytes read from the source so far, and how many it holds where it
  // can tell (else 0).
  uint64_t bytes_read() const { return bytes_read_; }
  uint64_t size_hint() const { return source_.size_hint(); }

  // The next line, without its line feed, in `line`, which stays valid
  // until the next call. After kEnd or kError every call gives the same.
  // Throws std::bad_alloc when a line does not fit in memory.
  // Most lines are whole in the buffer: taken here, inline.
  [[nodiscard]] Status Next(std::string_view& line) {
    for (;;) {
      if (scan_ < end_ && !failed_) {
        char* const base = buffer_.get();
        if (const void* feed = std::memchr(base + scan_, '\n', end_ - scan_)) {
          const auto at = static_cast<size_t>(static_cast<const char*>(feed) - base);
          line = WithoutCarriageReturns(base + begin_, at - begin_);
          begin_ = scan_ = at + 1;
          return Status::kLine;
        }
        scan_ = end_;
      }
      if (const std::optional<Status> status = AfterBuffer(line)) return *status;
    }
  }

 private:
  // Once no line feed is left in the buffer: kError, kEnd, or kLine with
  // the last line; nothing when the buffer has been filled again.
  [[nodiscard]] std::optional<Status> AfterBuffer(std::string_view& line);
  // The line at [data, data + size) without its CR bytes, dropped in
  // place. Most lines have at most one, last, and are not moved at all.
  static std::string_view WithoutCarriageReturns(char* data, size_t size) {
    const size_t body = size > 0 && data[size - 1] == '\r' ? size - 1 : size;
    if (std::memchr(data, '\r', body) == nullptr) return {data, body};
    return DropCarriageReturns(data, size);
  }
  static std::string_view DropCarriageReturns(char* data, size_t size);
  // Reads once more from the source; false on a read error.
  [[nodiscard]] bool Fill();
  void MakeRoom();
  // Appends the `size` bytes just read at end_, less what the Ctrl-Z
  // rules drop; CR bytes are dropped as each line is taken.
  void AppendRead(size_t size);

  ByteSource& source_;
  const InputKind kind_;
  const size_t chunk_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;  // start of the line being read
  size_t scan_ = 0;   // no line feed before this point
  size_t end_ = 0;    // end of the bytes accepted so far
  size_t clean_ = 0;  // no CR between begin_ and this point
  bool source_done_ = false;
  bool failed_ = false;
  bool held_ctrl_z_ = false;  // last byte read was a Ctrl-Z: dropped if nothing follows
  uint64_t bytes_read_ = 0;
};

}  // namespace hotsift

#endif  // HOTSIFT_LINE_READER_H_
