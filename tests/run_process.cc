#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hotsift_test {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::to_string(errno));
}

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void StartChild(const RunOptions& options, char* const* argv, int stdin_fd, int out_fd,
                             int err_fd) {
  if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  ::dup2(stdin_fd, STDIN_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  if (options.address_space_limit) {
    const struct rlimit limit = {*options.address_space_limit, *options.address_space_limit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
  }
  if (options.file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {*options.file_size_limit, *options.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  ::execvp(argv[0], argv);
  ::_exit(127);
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

namespace {

struct Child {
  pid_t pid;
  int out;  // read ends of the child's standard output and error (-1: none)
  int err;
  int in;  // write end of its standard input (-1: none)
};

// Pipes, not files, so that a file size limit binds tmp.ini alone.
Child Spawn(const RunOptions& options) {
  std::vector<char*> argv;
  argv.reserve(options.argv.size() + 1);
  for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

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

  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) StartChild(options, argv.data(), in_pipe[0], out_pipe[1], err_pipe[1]);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  return {pid, out_pipe[0], err_pipe[0], in_pipe[1]};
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
void Feed(Child& child, const std::string& input, size_t piece, size_t& written) {
  const size_t left = input.size() - written;
  const size_t now = piece > 0 ? std::min(piece, left) : left;
  const ssize_t n = now > 0 ? ::write(child.in, input.data() + written, now) : 0;
  if (n > 0) written += static_cast<size_t>(n);
  // Gives the child time to read each piece on its own.
  if (piece > 0 && n > 0) ::usleep(200);
  if (written == input.size() || (n < 0 && errno != EINTR)) {
    ::close(child.in);
    child.in = -1;
  }
}

// Moves bytes until the child has closed its outputs and taken its input.
void Pump(Child& child, const std::string& input, size_t piece, RunResult& result) {
  std::vector<Stream> readers = {{child.out, &result.out}};
  if (child.err >= 0) readers.push_back({child.err, &result.err});
  size_t written = 0;
  while (!readers.empty() || child.in >= 0) {
    std::vector<pollfd> fds;
    fds.reserve(readers.size() + 1);
    for (const Stream& r : readers) fds.push_back({r.fd, POLLIN, 0});
    if (child.in >= 0) fds.push_back({child.in, POLLOUT, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    const bool can_feed = child.in >= 0 && fds.back().revents != 0;
    Drain(readers, fds);
    if (can_feed) Feed(child, input, piece, written);
  }
}

int Wait(pid_t pid) {
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return WEXITSTATUS(wait_status);
}

}  // namespace

RunResult Run(const RunOptions& options) {
  // The child may stop reading early (a Ctrl-Z ends a pipe): no SIGPIPE.
  void (*old_handler)(int) = ::signal(SIGPIPE, SIG_IGN);
  Child child = Spawn(options);
  RunResult result;
  Pump(child, options.stdin_bytes.value_or(""), options.stdin_piece, result);
  ::signal(SIGPIPE, old_handler);
  result.status = Wait(child.pid);
  return result;
}

}  // namespace hotsift_test
