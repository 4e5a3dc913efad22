#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <utility>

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

// The permission bits a copy of `input` of the group `group` may give
// group and others: read and write, where the input gives them. A group
// other than the input's is among the others of the input.
mode_t SharedBits(const struct stat& input, gid_t group) {
  const mode_t others = input.st_mode & (S_IROTH | S_IWOTH);
  const mode_t members = group == input.st_gid ? input.st_mode & (S_IRGRP | S_IWGRP) : others << 3;
  return members | others;
}

// The file behind `fd`, known not to be the input, made ready for
// writing: locked against other runs, then, if a regular file, narrowed
// to what the input gives group and others, never widened, and only then
// emptied. `out` is what `fd` reaches.
OutputFile::OpenResult PrepareOutput(int fd, const struct stat& out, const struct stat& input) {
  if (const OutputFile::OpenResult locked = Lock(fd); locked != OutputFile::OpenResult::kOpened) {
    return locked;
  }
  if (!S_ISREG(out.st_mode)) return OutputFile::OpenResult::kOpened;
  const mode_t beyond = out.st_mode & (S_IRWXG | S_IRWXO) & ~SharedBits(input, out.st_gid);
  if (beyond != 0 && ::fchmod(fd, out.st_mode & ~beyond & 07777) != 0) {
    return OutputFile::OpenResult::kFailed;
  }
  if (::ftruncate(fd, 0) != 0) return OutputFile::OpenResult::kFailed;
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

// Whether what was opened in a shared directory may be written: a file of
// a trusted owner, or one a trusted link leads to, as its owner chose,
// while that link is still the name. Only a regular file of one link: a
// FIFO or device put there would be written to, or waited on, for whoever
// put it there (the kernel's fs.protected_fifos rule), and a second link
// may be one to any of the runner's files, planted to be written through.
bool MayWriteShared(const char* name, bool through_link, const struct stat& opened,
                    const struct stat& dir) {
  if (!S_ISREG(opened.st_mode) || opened.st_nlink > 1) return false;
  if (!through_link) return IsTrusted(opened.st_uid, dir);
  struct stat link;
  struct stat named;
  return ::lstat(name, &link) == 0 && S_ISLNK(link.st_mode) && IsTrusted(link.st_uid, dir) &&
         ::stat(name, &named) == 0 && SameInode(named, opened);
}

// A descriptor closed on every way out but the one that takes it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // Nothing was written through it, so a failed close loses nothing.
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// What `name` reaches, `writable` or opened only to be looked at (O_PATH),
// so that nothing is opened for writing before it is known not to be the
// input. A file made now, where nothing was, cannot be the input, which
// is open: it is writable at once. Through a link to nothing its file is
// made and opened for reading only.
struct Found {
  int fd;
  bool writable;
};

// The mode a new tmp.ini is made with: read and write for the owner, for
// group and others what the input gives them, less the umask. The group
// a new file gets is known only once it is made: where this guess is
// wrong, PrepareOutput narrows the file before anything is written to it.
mode_t NewMode(const struct stat& input, const struct stat& dir) {
  const gid_t group = (dir.st_mode & S_ISGID) != 0 ? dir.st_gid : ::getegid();
  return S_IRUSR | S_IWUSR | SharedBits(input, group);
}

Found Find(const char* name, bool follow, const struct stat& input, const struct stat& dir) {
  const int nofollow = follow ? 0 : O_NOFOLLOW;
  int fd = ::open(name, O_PATH | O_CLOEXEC | nofollow);
  if (fd >= 0 || errno != ENOENT) return {fd, false};
  const mode_t mode = NewMode(input, dir);
  fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd >= 0 || errno != EEXIST) return {fd, true};
  // Without waiting, should a FIFO have been put there since.
  return {::open(name, O_RDONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | nofollow, mode),
          false};
}

// The file `fd` reaches, opened again for writing through its entry in
// /proc, which leads to that file alone whatever has become of its name;
// `found` is what `fd` reached, and is then what the new one does.
int Reopen(int fd, struct stat& found) {
  char path[32] = "/proc/self/fd/";
  const size_t prefix = std::strlen(path);
  const auto [end, error] = std::to_chars(path + prefix, path + sizeof path - 1, fd);
  if (error != std::errc()) return -1;
  *end = '\0';
  Descriptor out(::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC));
  struct stat reopened;
  if (out.get() < 0 || ::fstat(out.get(), &reopened) != 0 || !SameInode(reopened, found)) {
    return -1;
  }
  found = reopened;
  return out.Release();
}

}  // namespace

OutputFile::OpenResult OutputFile::Open(const char* name, const InputFile& input_file) {
  (void)Close();
  struct stat input;
  if (::fstat(static_cast<int>(input_file.handle_), &input) != 0) return OpenResult::kFailed;
  struct stat dir;
  if (!StatDirectoryOf(name, dir)) return OpenResult::kFailed;
  const bool shared = IsShared(dir);
  // In a shared directory a link is followed only when it is trusted.
  bool follow = !shared;
  if (shared) {
    struct stat link;
    if (::lstat(name, &link) == 0) {
      follow = S_ISLNK(link.st_mode) && IsTrusted(link.st_uid, dir);
    } else if (errno != ENOENT) {
      return OpenResult::kFailed;
    }
  }
  // Not truncated on open: PrepareOutput decides.
  const Found found = Find(name, follow, input, dir);
  Descriptor fd(found.fd);
  struct stat opened;
  if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0) return OpenResult::kFailed;
  if (SameFile(opened, input)) return OpenResult::kSameAsInput;
  if (shared && !MayWriteShared(name, follow, opened, dir)) return OpenResult::kFailed;
  Descriptor out(found.writable ? fd.Release() : Reopen(fd.get(), opened));
  if (out.get() < 0) return OpenResult::kFailed;
  const OpenResult prepared = PrepareOutput(out.get(), opened, input);
  if (prepared == OpenResult::kOpened) handle_ = out.Release();
  return prepared;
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
