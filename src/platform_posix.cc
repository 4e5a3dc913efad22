#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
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
  size_ = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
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

// Who may read or write the input, as far as tmp.ini's mode can follow it.
struct InputAccess {
  struct stat st;
  // An access ACL grants named users and groups what the mode cannot
  // show: its group bits are then the ACL's mask, not the group's.
  bool has_acl;
};

// Whether `fd` has an access ACL. Where that cannot be told, it is taken
// to have one, which only makes tmp.ini more private.
bool HasAccessAcl(int fd) {
  if (::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0) return true;
  return errno != ENODATA && errno != ENOTSUP;
}

// The read and write bits a copy of the input of the group `group` may
// give group and others: no one gets what the input denies them. Of the
// input's group, group and others get what the input gives each; of
// another group, the members of the input's group are among the copy's
// others and those of its group among the input's others, so both get
// only what the input gives both.
mode_t SharedBits(const InputAccess& input, gid_t group) {
  if (input.has_acl) return 0;
  const mode_t members = (input.st.st_mode >> 3) & (S_IROTH | S_IWOTH);
  const mode_t others = input.st.st_mode & (S_IROTH | S_IWOTH);
  if (group == input.st.st_gid) return members << 3 | others;
  const mode_t both = members & others;
  return both << 3 | both;
}

// The process's umask, which the system has no call only to read.
mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The file behind `fd`, known not to be the input, made ready for
// writing: locked against other runs, then, if a regular file, given its
// permissions, and only then emptied. `out` is what `fd` reaches. A file
// this run made, private until its group is known, is widened to what the
// input gives that group and others, less the umask; one that was there
// is narrowed to that, never widened. Where tmp.ini has an ACL, its group
// class gets nothing.
OutputFile::OpenResult PrepareOutput(int fd, const struct stat& out, const InputAccess& input,
                                     bool made) {
  if (const OutputFile::OpenResult locked = Lock(fd); locked != OutputFile::OpenResult::kOpened) {
    return locked;
  }
  if (!S_ISREG(out.st_mode)) return OutputFile::OpenResult::kOpened;
  mode_t shared = SharedBits(input, out.st_gid);
  // With an ACL of its own, or one its directory handed down, tmp.ini's
  // group bits are the ACL's mask, which would open its named entries.
  if (HasAccessAcl(fd)) shared &= ~S_IRWXG;
  const mode_t now = out.st_mode & 07777;
  const mode_t want = made ? (now | shared) & ~Umask() : now & ~((S_IRWXG | S_IRWXO) & ~shared);
  if (want != now && ::fchmod(fd, want) != 0) return OutputFile::OpenResult::kFailed;
  if (!made && ::ftruncate(fd, 0) != 0) return OutputFile::OpenResult::kFailed;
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

// One that users other than its owner may add names to, as /tmp or a
// team's drop directory: a name there may be another user's trap, left to
// be written through. Sticky, so that the names the runner put there stay
// the runner's.
bool IsShared(const struct stat& dir) {
  return S_ISDIR(dir.st_mode) && (dir.st_mode & S_ISVTX) != 0 &&
         (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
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
// is open: it is writable at once, and `made`. Through a link to nothing
// its file is made and opened for reading only; as it may have been made
// by someone else meanwhile, it is not taken as made, and stays private.
struct Found {
  int fd;
  bool writable;
  bool made;
};

// Made private: its group, and so what it may give, is known only once
// it is made, as the directory or the file system's mount options decide.
constexpr mode_t kNewMode = S_IRUSR | S_IWUSR;

Found Find(const char* name, bool follow) {
  const int nofollow = follow ? 0 : O_NOFOLLOW;
  int fd = ::open(name, O_PATH | O_CLOEXEC | nofollow);
  if (fd >= 0 || errno != ENOENT) return {fd, false, false};
  fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewMode);
  if (fd >= 0 || errno != EEXIST) return {fd, true, fd >= 0};
  // Without waiting, should a FIFO have been put there since.
  return {::open(name, O_RDONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | nofollow, kNewMode),
          false, false};
}

// /proc/self/fd, where /proc is procfs. Anything else mounted or made
// there, as in a chroot, may lead anywhere.
int OpenProcFds() {
  const Descriptor proc(::open("/proc", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct statfs fs;
  if (proc.get() < 0 || ::fstatfs(proc.get(), &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) {
    return -1;
  }
  return ::openat(proc.get(), "self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Opens the file behind `fd` for writing through procfs, which leads to
// it alone whatever has become of its name; without procfs, the name
// itself, followed only as it was when looked at. Neither waits: a FIFO
// is waited on only through procfs, being then the one looked at.
int OpenForWriting(int fd, const char* name, bool follow, const struct stat& found) {
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  const Descriptor fds(OpenProcFds());
  if (fds.get() < 0) return ::open(name, kFlags | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
  char entry[16];
  const auto [end, error] = std::to_chars(entry, entry + sizeof entry - 1, fd);
  if (error != std::errc()) return -1;
  *end = '\0';
  const int out = ::openat(fds.get(), entry, kFlags | O_NONBLOCK);
  if (out >= 0 || errno != ENXIO || !S_ISFIFO(found.st_mode)) return out;
  return ::openat(fds.get(), entry, kFlags);
}

// The file `fd` reaches, opened again for writing. Whatever is opened is
// checked to be the file looked at, `found`, before anything is written;
// `found` is then what the new descriptor reaches.
OutputFile::OpenResult Reopen(int fd, const char* name, bool follow, const struct stat& input,
                              struct stat& found, int& out_fd) {
  Descriptor out(OpenForWriting(fd, name, follow, found));
  struct stat reopened;
  if (out.get() < 0 || ::fstat(out.get(), &reopened) != 0) return OutputFile::OpenResult::kFailed;
  if (!SameInode(reopened, found)) {
    return SameFile(reopened, input) ? OutputFile::OpenResult::kSameAsInput
                                     : OutputFile::OpenResult::kFailed;
  }
  const int flags = ::fcntl(out.get(), F_GETFL);
  if (flags < 0 || ::fcntl(out.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return OutputFile::OpenResult::kFailed;
  }
  found = reopened;
  out_fd = out.Release();
  return OutputFile::OpenResult::kOpened;
}

}  // namespace

// The steps, each relying on those before it, and what each answers:
// 1. The input's file and access (fstat, ACL): the same-file check and
//    the permissions below are judged against them.
// 2. The directory: in a shared one a name may be a trap another user
//    left, and another user's link there is not followed.
// 3. Find: the name opened only to be looked at, or a file made anew,
//    private, with O_EXCL: nothing is opened for writing before it is
//    known not to be the input.
// 4. The same file as the input, by inode or device: refused untouched.
// 5. In a shared directory, only a trusted regular file of one link: a
//    FIFO, device or second hard link planted there is neither written
//    nor waited on.
// 6. Reopen for writing, and check that what opened is what was looked
//    at: a name swapped meanwhile leads to nothing else.
// 7. Lock: another run writing it is not disturbed.
// 8. Permissions: a new file widened to the rule once its group is
//    known, one already there narrowed: no reader the input shuts out.
// 9. Empty it, only now that every check has passed.
OutputFile::OpenResult OutputFile::Open(const char* name, const InputFile& input_file) {
  (void)Close();
  const int input_fd = static_cast<int>(input_file.handle());
  InputAccess input;
  if (::fstat(input_fd, &input.st) != 0) return OpenResult::kFailed;
  input.has_acl = HasAccessAcl(input_fd);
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
  const Found found = Find(name, follow);
  Descriptor fd(found.fd);
  struct stat opened;
  if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0) return OpenResult::kFailed;
  if (SameFile(opened, input.st)) return OpenResult::kSameAsInput;
  if (shared && !MayWriteShared(name, follow, opened, dir)) return OpenResult::kFailed;
  int out_fd = -1;
  if (found.writable) {
    out_fd = fd.Release();
  } else if (const OpenResult reopened = Reopen(fd.get(), name, follow, input.st, opened, out_fd);
             reopened != OpenResult::kOpened) {
    return reopened;
  }
  Descriptor out(out_fd);
  const OpenResult prepared = PrepareOutput(out.get(), opened, input, found.made);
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
