// The same files over the Win32 API. Every handle is binary: the tool's
// own line rules apply, so Windows gets the bytes Linux gets.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <new>

#include "platform.h"

namespace hotsift {
namespace {

HANDLE AsHandle(NativeHandle bits) { return reinterpret_cast<HANDLE>(bits); }
NativeHandle AsBits(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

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

// Empty when `name` is no valid UTF-8; the empty name then fails to open.
std::wstring Wide(const char* name) {
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (size <= 1) return {};
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out.data(), size);
  out.pop_back();
  return out;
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
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
  const HANDLE handle = CreateFileW(Wide(name).c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = AsBits(handle);
  kind_ = GetFileType(handle) == FILE_TYPE_DISK ? InputKind::kDiskFile : InputKind::kStream;
  return true;
}

std::optional<FileId> InputFile::Id() const { return IdOf(AsHandle(handle_)); }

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

OutputFile::OpenResult OutputFile::Open(const char* name, std::optional<FileId> input) {
  (void)Close();
  // Not emptied on open: the check below must come first.
  const HANDLE handle = CreateFileW(Wide(name).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenResult::kFailed;
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  if (disk) {
    // Not knowing is no licence to empty it.
    const std::optional<FileId> out = IdOf(handle);
    if (!out || !input) {
      CloseHandle(handle);
      return OpenResult::kFailed;
    }
    if (*out == *input) {
      CloseHandle(handle);
      return OpenResult::kSameAsInput;
    }
  }
  if (disk && !SetEndOfFile(handle)) {  // the position is 0 after opening
    CloseHandle(handle);
    return OpenResult::kFailed;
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
