// The same files over the Win32 API. Every handle is binary: the tool's
// own line rules apply, so Windows gets the bytes Linux gets.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdint>
#include <new>
#include <optional>

#include "platform.h"

namespace hotsift {
namespace {

HANDLE AsHandle(NativeHandle bits) { return reinterpret_cast<HANDLE>(bits); }
NativeHandle AsBits(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

// Which file an open handle reaches, whatever path or link led there:
// volume serial and file index.
struct FileId {
  uint64_t volume;
  uint64_t index;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kMostAtOnce = 1u << 30;

bool WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD now = bytes.size() < kMostAtOnce ? static_cast<DWORD>(bytes.size()) : kMostAtOnce;
    // A short write is followed by one more, which reports the cause.
    if (!WriteFile(handle, bytes.data(), now, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

std::string Utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminator
  return out;
}

// Room for the longest path Windows takes, so that no name is allocated.
constexpr int kWideRoom = 32768;
using WideName = wchar_t[kWideRoom];

// `name` as UTF-16 in `out`; empty when it is no valid UTF-8 or too long
// for any path, and the empty name then fails to open.
const wchar_t* Wide(const char* name, WideName& out) {
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out, kWideRoom) <= 0) {
    out[0] = L'\0';
  }
  return &out[0];
}

// Which disk file `name` reaches now, opened for no access at all; false
// when one is there that cannot be told. None there yet, or a device,
// leaves `id` empty.
bool IdByName(const wchar_t* name, std::optional<FileId>& id) {
  id.reset();
  const HANDLE handle =
      CreateFileW(name, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  if (disk) id = IdOf(handle);
  CloseHandle(handle);
  return !disk || id.has_value();
}

// Shared for reading only: another run that opens it for writing gets a
// sharing violation until this handle is closed.
constexpr DWORD kShareWhileWriting = FILE_SHARE_READ;

// The file behind `handle` made ready for writing unless it is the input:
// checked again, as the name may have moved since, then emptied.
OutputFile::OpenResult PrepareOutput(HANDLE handle, std::optional<FileId> input) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return OutputFile::OpenResult::kOpened;
  // Not knowing is no licence to empty it.
  const std::optional<FileId> out = IdOf(handle);
  if (!out || !input) return OutputFile::OpenResult::kFailed;
  if (*out == *input) return OutputFile::OpenResult::kSameAsInput;
  // The position is 0 after opening.
  if (!SetEndOfFile(handle)) return OutputFile::OpenResult::kFailed;
  return OutputFile::OpenResult::kOpened;
}

}  // namespace

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // It fails for want of memory: the command line itself is there.
  if (wide == nullptr) throw std::bad_alloc();
  try {
    for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i]));
  } catch (...) {
    LocalFree(wide);
    throw;
  }
  LocalFree(wide);
  return args;
}

// Neither signal exists here: a failed write is always an error return.
void TakeWriteSignalsAsErrors() {}

bool InputFile::Open(const char* name) {
  Close();
  WideName wide;
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
  const HANDLE handle = CreateFileW(Wide(name, wide), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = AsBits(handle);
  kind_ = GetFileType(handle) == FILE_TYPE_DISK ? InputKind::kDiskFile : InputKind::kStream;
  LARGE_INTEGER size;
  size_ = kind_ == InputKind::kDiskFile && GetFileSizeEx(handle, &size) && size.QuadPart > 0
              ? static_cast<uint64_t>(size.QuadPart)
              : 0;
  return true;
}

ReadResult InputFile::Read(char* buffer, size_t capacity) {
  DWORD got = 0;
  const DWORD want = capacity < kMostAtOnce ? static_cast<DWORD>(capacity) : kMostAtOnce;
  if (!ReadFile(AsHandle(handle_), buffer, want, &got, nullptr)) {
    // A pipe whose writer has gone is at its end.
    if (GetLastError() == ERROR_BROKEN_PIPE) return {ReadResult::Kind::kEnd, 0};
    return {ReadResult::Kind::kError, 0};
  }
  if (got == 0) return {ReadResult::Kind::kEnd, 0};
  return {ReadResult::Kind::kData, got};
}

void InputFile::Close() {
  // Nothing was written through it, so a failed close loses nothing.
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}

OutputFile::OpenResult OutputFile::Open(const char* name, const InputFile& input_file) {
  (void)Close();
  // A pipe or device has no file index, and can never be the disk file
  // tmp.ini: an identity no disk has (volume serials are 32 bits) says so.
  const std::optional<FileId> input = input_file.kind() == InputKind::kStream
                                          ? FileId{UINT64_MAX, UINT64_MAX}
                                          : IdOf(AsHandle(input_file.handle()));
  WideName wide;
  Wide(name, wide);
  // Told by name first, so that the input is not opened for writing; a
  // name changed between this look and the open may still lead there, and
  // PrepareOutput then refuses it before anything is written.
  std::optional<FileId> named;
  if (!IdByName(wide, named) || (named && !input)) return OpenResult::kFailed;
  if (named && *named == *input) return OpenResult::kSameAsInput;
  // Not emptied on open: PrepareOutput decides.
  const HANDLE handle = CreateFileW(wide, GENERIC_WRITE, kShareWhileWriting, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_SHARING_VIOLATION ? OpenResult::kInUse : OpenResult::kFailed;
  }
  const OpenResult prepared = PrepareOutput(handle, input);
  if (prepared != OpenResult::kOpened) {
    CloseHandle(handle);  // nothing was written through it
    return prepared;
  }
  handle_ = AsBits(handle);
  return OpenResult::kOpened;
}

bool OutputFile::Write(std::string_view bytes) {
  return handle_ != kNoHandle && WriteAll(AsHandle(handle_), bytes);
}

bool OutputFile::Close() {
  if (handle_ == kNoHandle) return true;
  const bool closed = CloseHandle(AsHandle(handle_)) != 0;
  handle_ = kNoHandle;
  return closed;
}

bool StandardError::Write(std::string_view bytes) {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && WriteAll(handle, bytes);
}

}  // namespace hotsift
