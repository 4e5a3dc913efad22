// The two byte streams the tool works on, so that the line logic can be
// tested on bytes in memory and run on files of any platform.
#ifndef HOTSIFT_BYTE_IO_H_
#define HOTSIFT_BYTE_IO_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hotsift {

// Every line end the tool writes, to a file or to the console.
inline constexpr std::string_view kLineEnd = "\r\n";

// How an input ends: a final Ctrl-Z of a disk file is dropped, while the
// first Ctrl-Z of a pipe or character device ends the input.
enum class InputKind { kDiskFile, kStream };

struct ReadResult {
  enum class Kind { kData, kEnd, kError };
  Kind kind;
  size_t size;  // bytes delivered, for kData only; never 0 there
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual InputKind kind() const = 0;
  [[nodiscard]] virtual ReadResult Read(char* buffer, size_t capacity) = 0;
  // How many bytes the source holds, where it can tell at the start (a
  // regular file's size), else 0. Only ever a hint for sizing.
  virtual uint64_t size_hint() const { return 0; }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Hands all bytes to the system, in one call unless the system takes
  // them in part; false when any of them was refused.
  [[nodiscard]] virtual bool Write(std::string_view bytes) = 0;
};

}  // namespace hotsift

#endif  // HOTSIFT_BYTE_IO_H_
