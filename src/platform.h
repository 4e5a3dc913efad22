// The files the tool touches, over the system's own calls; the one place
// that differs between platforms. Every stream is binary: the line rules
// are the tool's own.
#ifndef HOTSIFT_PLATFORM_H_
#define HOTSIFT_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_io.h"

namespace hotsift {

// A file descriptor on POSIX, a HANDLE's bits on Windows.
using NativeHandle = intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// The command line's arguments after the tool's own name. Windows hands
// them over as UTF-16 and they are passed on as UTF-8, which Open takes;
// elsewhere they are the bytes as given. Throws std::bad_alloc when they
// do not fit in memory.
std::vector<std::string> Arguments(int argc, char** argv);

// Called first in main. A write past a file size limit or into a pipe
// nobody reads then fails and is reported like any other write error,
// instead of ending the process; interrupts keep their default effect.
void TakeWriteSignalsAsErrors();

class InputFile final : public ByteSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override { Close(); }

  // Opens an existing file for reading only; false when it cannot be
  // opened or is a directory.
  [[nodiscard]] bool Open(const char* name);
  InputKind kind() const override { return kind_; }
  uint64_t size_hint() const override { return size_; }
  ReadResult Read(char* buffer, size_t capacity) override;
  void Close();
  // Which file the input is, and who may read it, bear on the output.
  NativeHandle handle() const { return handle_; }

 private:
  NativeHandle handle_ = kNoHandle;
  InputKind kind_ = InputKind::kDiskFile;
  uint64_t size_ = 0;  // of a regular file, as opened
};

class OutputFile final : public ByteSink {
 public:
  // kInUse: another run is writing the same file.
  enum class OpenResult { kOpened, kFailed, kSameAsInput, kInUse };

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Only reached on paths that report a failure already.
  ~OutputFile() override { (void)Close(); }

  // Creates or empties `name` for writing and holds it against other runs
  // until closed. Left untouched when it is the file `input` reads, which
  // is then never written, or when another run holds it. On POSIX the
  // input is not opened for writing where /proc is procfs, and never
  // written or emptied; a regular file written lets no one read or write
  // it whom the input does not let; in a sticky directory others or its
  // group may add to, as /tmp, it fails for a file or link that is
  // neither the runner's nor the directory owner's, and for anything but
  // a regular file of one link.
  [[nodiscard]] OpenResult Open(const char* name, const InputFile& input);
  bool Write(std::string_view bytes) override;
  // False when the system reports that the file was not written whole.
  [[nodiscard]] bool Close();

 private:
  NativeHandle handle_ = kNoHandle;
};

class StandardError final : public ByteSink {
 public:
  bool Write(std::string_view bytes) override;
};

}  // namespace hotsift

#endif  // HOTSIFT_PLATFORM_H_
