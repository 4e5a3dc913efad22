#include "run_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hotsift_test {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::to_string(errno));
}

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void StartChild(const RunSpec& spec, char* const* argv, int stdin_fd, int out_fd,
                             int err_fd) {
  if (::chdir(spec.cwd.c_str()) != 0) ::_exit(126);
  ::dup2(stdin_fd, STDIN_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  if (spec.address_space_limit) {
    const struct rlimit limit = {*spec.address_space_limit, *spec.address_space_limit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
  }
  if (spec.file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {*spec.file_size_limit, *spec.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  ::execv(argv[0], argv);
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

RunResult Run(const RunSpec& spec) {
  std::vector<char*> argv;
  for (const std::string& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // Pipes, not files, so that a file size limit binds tmp.ini alone.
  int in_pipe[2] = {-1, -1};
  int out_pipe[2];
  int err_pipe[2] = {-1, -1};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) Fail("pipe");
  int err_fd;
  if (spec.stderr_path.empty()) {
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) Fail("pipe");
    err_fd = err_pipe[1];
  } else {
    err_fd = ::open(spec.stderr_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (err_fd < 0) Fail("open " + spec.stderr_path);
  }
  int stdin_fd;
  if (spec.stdin_bytes) {
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) Fail("pipe");
    stdin_fd = in_pipe[0];
  } else {
    stdin_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) StartChild(spec, argv.data(), stdin_fd, out_pipe[1], err_fd);
  ::close(stdin_fd);
  ::close(out_pipe[1]);
  ::close(err_fd);

  // The child may stop reading early (a Ctrl-Z ends a pipe): no SIGPIPE.
  void (*old_handler)(int) = ::signal(SIGPIPE, SIG_IGN);
  RunResult result;
  struct Stream {
    int fd;
    std::string* text;
  };
  std::vector<Stream> readers = {{out_pipe[0], &result.out}};
  if (err_pipe[0] >= 0) readers.push_back({err_pipe[0], &result.err});
  int writer = in_pipe[1];
  size_t written = 0;
  while (!readers.empty() || writer >= 0) {
    std::vector<pollfd> fds;
    for (const Stream& r : readers) fds.push_back({r.fd, POLLIN, 0});
    if (writer >= 0) fds.push_back({writer, POLLOUT, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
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
    if (writer >= 0 && fds.back().revents != 0) {
      const std::string& bytes = *spec.stdin_bytes;
      const ssize_t n = written < bytes.size()
                            ? ::write(writer, bytes.data() + written, bytes.size() - written)
                            : 0;
      if (n > 0) written += static_cast<size_t>(n);
      if (written == bytes.size() || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        ::close(writer);
        writer = -1;
      }
    }
  }
  ::signal(SIGPIPE, old_handler);

  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.status = 128 + WTERMSIG(wait_status);
  return result;
}

}  // namespace hotsift_test
