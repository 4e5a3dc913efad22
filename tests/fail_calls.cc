// Preloaded into the tool by some end-to-end tests: makes one system call
// fail as a file system may, where no file system at hand does. The
// variable HOTSIFT_FAIL names it and the errno to give, as "close:5" (the
// close of tmp.ini, after it is done), "flock:37" (every flock),
// "fchmod:1" (every fchmod) or "write:4" (the first write of tmp.ini;
// with errno 0 it takes only the first byte, as a system may).
// HOTSIFT_SWAP names a file in the current directory that is renamed over
// tmp.ini just before the first open of that name other than for reading
// alone: to look at it (O_PATH), to make it or to write it; with
// HOTSIFT_SWAP_AT=write, just before the first open for writing. So
// another user may swap it between a look at the name and the open.
// HOTSIFT_PROBE, as "UID:GID:FILE", asks what that user could do with
// tmp.ini the moment the open that makes it returns: the tool stops while
// a child of that identity tries to open it for reading and for writing,
// and FILE gets "r" or "-", then "w" or "-".
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether HOTSIFT_FAIL names `call`; what it asks for in `error`.
bool Named(const char* call, int& error) {
  const char* const fail = std::getenv("HOTSIFT_FAIL");
  const size_t size = std::strlen(call);
  if (fail == nullptr || std::strncmp(fail, call, size) != 0 || fail[size] != ':') return false;
  error = std::atoi(fail + size + 1);
  return true;
}

// The errno asked for `call`, or 0.
int Refusal(const char* call) {
  int error = 0;
  return Named(call, error) ? error : 0;
}

bool IsOutput(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  const char* const base = std::strrchr(target, '/');
  return base != nullptr && std::strcmp(base + 1, "tmp.ini") == 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Whether the open with `flags` is the one HOTSIFT_SWAP_AT asks for.
bool IsSwapPoint(int flags) {
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  const char* const at = std::getenv("HOTSIFT_SWAP_AT");
  if (at != nullptr && std::strcmp(at, "write") == 0) return writes;
  return writes || (flags & (O_PATH | O_CREAT)) != 0;
}

bool IsOutputName(const char* path) {
  const char* const slash = std::strrchr(path, '/');
  return std::strcmp(slash != nullptr ? slash + 1 : path, "tmp.ini") == 0;
}

void SwapBeforeOpen(const char* path, int flags) {
  static bool done = false;
  const char* const planted = std::getenv("HOTSIFT_SWAP");
  if (done || planted == nullptr || !IsSwapPoint(flags)) return;
  if (!IsOutputName(path)) return;
  done = true;
  if (std::rename(planted, path) != 0) std::abort();
}

// 1 where the child, as `uid` and `gid` with no other group, opens
// `path` with `flags`; 0 where it cannot.
int TriesAs(uid_t uid, gid_t gid, const char* path, int flags,
            int (*real_open)(const char*, int, ...)) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    ::_exit(real_open(path, flags | O_CLOEXEC | O_NONBLOCK) >= 0 ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) > 1) {
    std::abort();
  }
  return WEXITSTATUS(status);
}

void ProbeMade(const char* path, int flags, int fd, int (*real_open)(const char*, int, ...)) {
  static bool done = false;
  const char* const probe = std::getenv("HOTSIFT_PROBE");
  if (done || probe == nullptr || fd < 0 || (flags & O_CREAT) == 0 || !IsOutputName(path)) return;
  done = true;
  unsigned uid = 0;
  unsigned gid = 0;
  char file[PATH_MAX];
  if (std::sscanf(probe, "%u:%u:%4095s", &uid, &gid, file) != 3) std::abort();
  const int readable = TriesAs(uid, gid, path, O_RDONLY, real_open);
  const int writable = TriesAs(uid, gid, path, O_WRONLY, real_open);
  FILE* const out = std::fopen(file, "w");
  if (out == nullptr) std::abort();
  std::fprintf(out, "%c%c", readable != 0 ? 'r' : '-', writable != 0 ? 'w' : '-');
  if (std::fclose(out) != 0) std::abort();
}

}  // namespace

extern "C" int open(const char* file, int oflag, ...) {
  static const auto real = Next<int (*)(const char*, int, ...)>("open");
  // The mode is there only when a file may be made.
  mode_t mode = 0;
  if ((oflag & O_CREAT) != 0 || (oflag & O_TMPFILE) == O_TMPFILE) {
    va_list more;
    va_start(more, oflag);
    mode = va_arg(more, mode_t);
    va_end(more);
  }
  SwapBeforeOpen(file, oflag);
  const int fd = real(file, oflag, mode);
  const int error = errno;
  ProbeMade(file, oflag, fd, real);
  errno = error;
  return fd;
}

// Where files have 64-bit offsets, as here, open64 is the same call.
static_assert(sizeof(off_t) == sizeof(off64_t));
extern "C" int open64(const char* file, int oflag, ...) __attribute__((alias("open")));

extern "C" int close(int fd) {
  static const auto real = Next<int (*)(int)>("close");
  const int refusal = Refusal("close");
  const bool output = refusal != 0 && IsOutput(fd);
  const int rc = real(fd);
  if (output && rc == 0) {
    errno = refusal;
    return -1;
  }
  return rc;
}

extern "C" int flock(int fd, int operation) {
  static const auto real = Next<int (*)(int, int)>("flock");
  if (const int refusal = Refusal("flock"); refusal != 0) {
    errno = refusal;
    return -1;
  }
  return real(fd, operation);
}

extern "C" int fchmod(int fd, mode_t mode) {
  static const auto real = Next<int (*)(int, mode_t)>("fchmod");
  if (const int refusal = Refusal("fchmod"); refusal != 0) {
    errno = refusal;
    return -1;
  }
  return real(fd, mode);
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  static bool done = false;
  int error = 0;
  if (!done && n > 1 && Named("write", error) && IsOutput(fd)) {
    done = true;
    if (error == 0) return real(fd, buf, 1);
    errno = error;
    return -1;
  }
  return real(fd, buf, n);
}
