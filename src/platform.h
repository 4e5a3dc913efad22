// The files the tool touches, over the system's own calls; the one place
// that differs between platforms. Every stream is binary: the line rules
// are the tool's own.
#ifndef HOTSIFT_PLATFORM_H_
#define HOTSIFT_PLATFORM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_io.h"
#include "line_reader.h"

namespace hotsift {

// A file descriptor, or a Windows HANDLE's bits.
using Handle = intptr_t;
inline constexpr Handle kNoHandle = -1;

// The command line's arguments after the tool's own name. Windows hands
// them over as UTF-16 and they are passed on as UTF-8, which Open takes;
// elsewhere they are the bytes as given.
std::vector<std::string> Arguments(int argc, char** argv);

class InputFile final : public ByteSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override { Close(); }

  // Opens an existing file for reading only; false when it cannot be
  // opened or is a directory.
  [[nodiscard]] bool Open(const char* name);
  InputKind kind() const { return kind_; }
  ReadResult Read(char* buffer, size_t capacity) override;
  void Close();

 private:
  friend class OutputFile;
  Handle fd_ = kNoHandle;
  InputKind kind_ = InputKind::kDiskFile;
};

class OutputFile final : public ByteSink {
 public:
  enum class OpenResult { kOpened, kFailed, kSameAsInput };

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Only reached on paths that report a failure already.
  ~OutputFile() override { (void)Close(); }

  // Creates or empties `name` for writing, unless it is the very file
  // `input` reads (by any path or link); then it is left untouched.
  [[nodiscard]] OpenResult Open(const char* name, const InputFile& input);
  bool Write(std::string_view bytes) override;
  // False when the system reports that the file was not written whole.
  [[nodiscard]] bool Close();

 private:
  Handle fd_ = kNoHandle;
};

class StandardError final : public ByteSink {
 public:
  bool Write(std::string_view bytes) override;
};

}  // namespace hotsift

#endif  // HOTSIFT_PLATFORM_H_
