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

// A line in two pieces, the one after the other: most entries share the
// start of a line with another entry and keep only the rest.
struct SplitLine {
  std::string_view head;
  std::string_view tail;
  size_t size() const { return head.size() + tail.size(); }
};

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
  // How many bytes the source expects to deliver in all, 0 when it cannot
  // tell. Only a hint: a file may change while it is read.
  virtual uint64_t SizeHint() const { return 0; }
  [[nodiscard]] virtual ReadResult Read(char* buffer, size_t capacity) = 0;
};

// Calls write(piece) for each of `count` pieces of `bytes`, in order:
// piece i ends at ends[i] and starts where the one before ends. Stops at
// the first that gives false.
template <typename Write>
bool WritePieces(const char* bytes, const uint32_t* ends, size_t count, Write write) {
  uint32_t begin = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!write(std::string_view(bytes + begin, ends[i] - begin))) return false;
    begin = ends[i];
  }
  return true;
}

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Hands all bytes to the system, in one call unless the system takes
  // them in part; false when any of them was refused.
  [[nodiscard]] virtual bool Write(std::string_view bytes) = 0;
  // Hands bytes to the system in one call: how many it took, possibly
  // fewer than all, or -1 when it refused them. A file ends with that
  // call, so that the system can return straight to the caller: in
  // profiles here each return up the stack after a write is slow.
  [[nodiscard]] virtual ptrdiff_t WriteSome(const char* data, size_t size) {
    return Write({data, size}) ? static_cast<ptrdiff_t>(size) : -1;
  }
  // Called straight after WriteSome, which gave `taken`, when that was not
  // all: writes the rest as Write would. A file tells from the system's
  // last error whether to try again; none taken is otherwise a refusal.
  [[nodiscard]] virtual bool WriteRest(const char* data, size_t size, ptrdiff_t taken) {
    return taken > 0 && Write({data + taken, size - static_cast<size_t>(taken)});
  }
  // Writes the pieces of WritePieces, each as Write would, and stops at
  // the first refused. A file takes them in one loop, with no call
  // between the writes but the system's.
  [[nodiscard]] virtual bool WriteEach(const char* bytes, const uint32_t* ends, size_t count) {
    return WritePieces(bytes, ends, count, [this](std::string_view piece) { return Write(piece); });
  }
};

}  // namespace hotsift

#endif  // HOTSIFT_BYTE_IO_H_
