#include "run_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace hotsift_test {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::to_string(errno));
}

// As a shell starts a program: whatever this process ignores, catches or
// blocks, the child begins with none of it. SIGKILL and SIGSTOP, and the
// numbers the C library keeps for itself, refuse the change; that is fine.
void DefaultSignals() {
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  // Between fork and exec there is one thread: this mask is the child's.
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool SetLimit(int resource, const std::optional<unsigned long>& value) {
  if (!value) return true;
  const struct rlimit limit = {*value, *value};
  return ::setrlimit(resource, &limit) == 0;
}

bool BecomeUser(const std::optional<unsigned>& id) {
  if (!id) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(*id) == 0 && ::setuid(*id) == 0;
}

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void StartChild(const RunOptions& options, char* const* argv, char* const* envp,
                             int stdin_fd, int out_fd, int err_fd) {
  DefaultSignals();
  if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  ::dup2(stdin_fd, STDIN_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  if (options.umask) ::umask(*options.umask);
  if (!SetLimit(RLIMIT_AS, options.address_space_limit) ||
      !SetLimit(RLIMIT_FSIZE, options.file_size_limit) || !BecomeUser(options.user_and_group)) {
    ::_exit(126);
  }
  ::execvpe(argv[0], argv, envp);
  ::_exit(127);
}

// The child may stop reading early (a Ctrl-Z ends a pipe): a write into
// its closed input must fail with EPIPE, not end the test. A handler, not
// an ignored signal, because a handler does not outlive exec: the child
// still starts with SIGPIPE at its default.
void OnPipe(int /*signal*/) {}

void CatchPipeSignal() {
  static const bool caught = [] {
    struct sigaction action = {};
    action.sa_handler = OnPipe;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGPIPE, &action, nullptr) == 0;
  }();
  if (!caught) Fail("sigaction");
}

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Pipes, not files, so that a file size limit binds tmp.ini alone.
Process::Process(const RunOptions& options) : options_(options) {
  std::vector<char*> argv;
  argv.reserve(options.argv.size() + 1);
  for (const std::string& arg : options_.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Made before the fork: the child may not allocate. Those given replace
  // the test's own of the same name, as the loader takes the last
  // LD_PRELOAD and getenv the first.
  std::vector<char*> envp;
  for (const std::string& name : options_.environment)
    envp.push_back(const_cast<char*>(name.c_str()));
  for (char** name = environ; *name != nullptr; ++name) {
    const std::string_view inherited(*name);
    const size_t equals = inherited.find('=');
    const std::string_view key = inherited.substr(0, equals + 1);
    const bool replaced =
        equals != std::string_view::npos &&
        std::any_of(options_.environment.begin(), options_.environment.end(),
                    [key](const std::string& given) { return given.starts_with(key); });
    if (!replaced) envp.push_back(*name);
  }
  envp.push_back(nullptr);

  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) Fail("pipe");
  int err_pipe[2] = {-1, -1};
  if (options.stderr_path.empty()) {
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) Fail("pipe");
  } else {
    err_pipe[1] = ::open(options.stderr_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (err_pipe[1] < 0) Fail("open " + options.stderr_path);
  }
  int in_pipe[2] = {-1, -1};
  if (options.stdin_bytes) {
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) Fail("pipe");
  } else {
    in_pipe[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  pid_ = ::fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0)
    StartChild(options_, argv.data(), envp.data(), in_pipe[0], out_pipe[1], err_pipe[1]);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  err_ = err_pipe[0];
}

namespace {

int ShellStatus(int wait_status) {
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return WEXITSTATUS(wait_status);
}

int Wait(pid_t pid) {
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  return ShellStatus(wait_status);
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Stream {
  int fd;
  std::string* text;
};

// Reads from the streams that are ready; drops those that ended.
void Drain(std::vector<Stream>& readers, const std::vector<pollfd>& fds) {
  for (size_t i = 0; i < readers.size(); ++i) {
    if (fds[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t n = ::read(readers[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      readers[i].text->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ::close(readers[i].fd);
      readers[i].fd = -1;
    }
  }
  std::erase_if(readers, [](const Stream& r) { return r.fd < 0; });
}

// Writes what the child takes; closes its input once all is in, or refused.
void Feed(int& in, const std::string& input, size_t piece, size_t& written) {
  const size_t left = input.size() - written;
  const size_t now = piece > 0 ? std::min(piece, left) : left;
  const ssize_t n = now > 0 ? ::write(in, input.data() + written, now) : 0;
  if (n > 0) written += static_cast<size_t>(n);
  // Gives the child time to read each piece on its own.
  if (piece > 0 && n > 0) ::usleep(200);
  if (written == input.size() || (n < 0 && errno != EINTR)) CloseIfOpen(in);
}

// Moves bytes until the child has closed its outputs and taken its input.
void Pump(int& in, int& out, int& err, const std::string& input, size_t piece, RunResult& result) {
  std::vector<Stream> readers = {{out, &result.out}};
  if (err >= 0) readers.push_back({err, &result.err});
  out = err = -1;  // closed by Drain from here on
  size_t written = 0;
  while (!readers.empty() || in >= 0) {
    std::vector<pollfd> fds;
    fds.reserve(readers.size() + 1);
    for (const Stream& r : readers) fds.push_back({r.fd, POLLIN, 0});
    if (in >= 0) fds.push_back({in, POLLOUT, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    const bool can_feed = in >= 0 && fds.back().revents != 0;
    Drain(readers, fds);
    if (can_feed) Feed(in, input, piece, written);
  }
}

}  // namespace

bool Process::Exited() {
  if (status_) return true;
  int wait_status = 0;
  const pid_t got = ::waitpid(pid_, &wait_status, WNOHANG);
  if (got < 0 && errno != EINTR) Fail("waitpid");
  if (got == pid_) status_ = ShellStatus(wait_status);
  return status_.has_value();
}

RunResult Process::Finish() {
  RunResult result;
  CatchPipeSignal();
  Pump(in_, out_, err_, options_.stdin_bytes.value_or(""), options_.stdin_piece, result);
  if (!status_) status_ = Wait(pid_);
  result.status = *status_;
  return result;
}

Process::~Process() {
  CloseIfOpen(in_);
  CloseIfOpen(out_);
  CloseIfOpen(err_);
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int wait_status = 0;
    while (::waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
}

RunResult Run(const RunOptions& options) { return Process(options).Finish(); }

}  // namespace hotsift_test
