#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform.h"

namespace hotsift {
namespace {

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Two nodes of one device reach the same device, whatever inodes they are.
bool SameFile(const struct stat& a, const struct stat& b) {
  const bool block = S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode);
  const bool character = S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode);
  if (block || character) return a.st_rdev == b.st_rdev;
  return SameInode(a, b);
}

// An interrupted write is tried again, and a short one is followed by
// one more, which reports the cause.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

void TakeWriteSignalsAsErrors() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Fails only for a signal number that does not exist.
  (void)::sigaction(SIGXFSZ, &ignore, nullptr);
  (void)::sigaction(SIGPIPE, &ignore, nullptr);
}

bool InputFile::Open(const char* name) {
  Close();
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  kind_ = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) ? InputKind::kDiskFile : InputKind::kStream;
  return true;
}

ReadResult InputFile::Read(char* buffer, size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, capacity);
    if (n > 0) return {ReadResult::Kind::kData, static_cast<size_t>(n)};
    if (n == 0) return {ReadResult::Kind::kEnd, 0};
    if (errno != EINTR) return {ReadResult::Kind::kError, 0};
  }
}

void InputFile::Close() {
  // Nothing was written through it, so a failed close loses nothing.
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

namespace {

// Held until the descriptor is closed. Only "would block" means another
// run holds it; a file system without locks is written to unlocked.
OutputFile::OpenResult Lock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return OutputFile::OpenResult::kOpened;
  if (errno == EWOULDBLOCK) return OutputFile::OpenResult::kInUse;
  if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) {
    return OutputFile::OpenResult::kOpened;
  }
  return OutputFile::OpenResult::kFailed;
}

// The file behind `fd` made ready for writing, unless it is the input or
// another run's: checked again, as the name may have moved since, then
// locked, and only then emptied.
OutputFile::OpenResult Claim(int fd, const struct stat& input) {
  struct stat out;
  if (::fstat(fd, &out) != 0) return OutputFile::OpenResult::kFailed;
  if (SameFile(out, input)) return OutputFile::OpenResult::kSameAsInput;
  if (const OutputFile::OpenResult locked = Lock(fd); locked != OutputFile::OpenResult::kOpened) {
    return locked;
  }
  if (S_ISREG(out.st_mode) && ::ftruncate(fd, 0) != 0) return OutputFile::OpenResult::kFailed;
  return OutputFile::OpenResult::kOpened;
}

// The directory that holds `name`.
bool StatDirectoryOf(const char* name, struct stat& dir) {
  const char* const slash = std::strrchr(name, '/');
  if (slash == nullptr) return ::stat(".", &dir) == 0;
  // On the stack: opening the output may not allocate.
  char path[4096];
  const size_t size = slash == name ? 1 : static_cast<size_t>(slash - name);
  if (size >= sizeof path) return false;
  std::memcpy(path, name, size);
  path[size] = '\0';
  return ::stat(path, &dir) == 0;
}

// One anyone may add names to, as /tmp: a name there may be another
// user's trap, left to be written through.
bool IsShared(const struct stat& dir) {
  return S_ISDIR(dir.st_mode) && (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
}

// The kernel's fs.protected_symlinks and fs.protected_regular rule, kept
// whether those are on or not: in a shared directory, only the runner's
// own files and links, or those of the directory's owner.
bool IsTrusted(uid_t owner, const struct stat& dir) {
  return owner == ::geteuid() || owner == dir.st_uid;
}

// `name` in a shared directory, opened for writing when it is trusted;
// -1 otherwise. Decided on the name and again on what was opened, so that
// a name swapped in between gains nothing.
int OpenShared(const char* name, const struct stat& dir) {
  struct stat link;
  const bool exists = ::lstat(name, &link) == 0;
  if (!exists && errno != ENOENT) return -1;
  if (exists && !IsTrusted(link.st_uid, dir)) return -1;
  const bool is_link = exists && S_ISLNK(link.st_mode);
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC | (is_link ? 0 : O_NOFOLLOW), 0666);
  if (fd < 0) return -1;
  // A trusted link may lead anywhere, as its owner chose.
  struct stat opened;
  bool trusted = ::fstat(fd, &opened) == 0 && (is_link || IsTrusted(opened.st_uid, dir));
  if (trusted && is_link) {
    struct stat named;
    trusted = ::lstat(name, &link) == 0 && S_ISLNK(link.st_mode) && IsTrusted(link.st_uid, dir) &&
              ::stat(name, &named) == 0 && SameInode(named, opened);
  }
  if (!trusted) {
    ::close(fd);  // nothing was written through it
    return -1;
  }
  return fd;
}

}  // namespace

OutputFile::OpenResult OutputFile::Open(const char* name, const InputFile& input_file) {
  (void)Close();
  struct stat input;
  if (::fstat(static_cast<int>(input_file.handle_), &input) != 0) return OpenResult::kFailed;
  // Told by name first, so that the input is never opened for writing; a
  // name that reaches nothing yet is fine.
  struct stat named;
  if (::stat(name, &named) == 0 && SameFile(named, input)) return OpenResult::kSameAsInput;
  struct stat dir;
  if (!StatDirectoryOf(name, dir)) return OpenResult::kFailed;
  // Not truncated on open: Claim decides.
  const int fd =
      IsShared(dir) ? OpenShared(name, dir) : ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return OpenResult::kFailed;
  const OpenResult claimed = Claim(fd, input);
  if (claimed != OpenResult::kOpened) {
    ::close(fd);  // nothing was written through it
    return claimed;
  }
  handle_ = fd;
  return OpenResult::kOpened;
}

bool OutputFile::Write(std::string_view bytes) {
  return handle_ != kNoHandle && WriteAll(static_cast<int>(handle_), bytes);
}

bool OutputFile::Close() {
  if (handle_ == kNoHandle) return true;
  const int rc = ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
  return rc == 0;
}

bool StandardError::Write(std::string_view bytes) { return WriteAll(STDERR_FILENO, bytes); }

}  // namespace hotsift
