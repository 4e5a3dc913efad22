// Runs a program the way a shell would, with its output caught.
#ifndef HOTSIFT_TESTS_RUN_PROCESS_H_
#define HOTSIFT_TESTS_RUN_PROCESS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace hotsift_test {

struct RunOptions {
  std::vector<std::string> argv;  // argv[0] is the program, looked up in PATH
  std::string cwd;
  std::optional<std::string> stdin_bytes;  // through a pipe; else /dev/null
  size_t stdin_piece = 0;                  // if set, fed at most this much a write, with pauses
  std::string stderr_path;                 // else caught
  std::optional<unsigned long> address_space_limit;
  std::optional<unsigned long> file_size_limit;
  std::optional<unsigned> user_and_group;  // else those of the test
  std::optional<mode_t> umask;             // else the test's own
  std::vector<std::string> environment;    // "NAME=value", over the test's own
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal as a shell shows it
  std::string out;
  std::string err;
};

// A program started, with every signal at its default and none blocked,
// and not yet waited for.
class Process {
 public:
  explicit Process(const RunOptions& options);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Kills a program not finished, so that a failed test leaves none behind.
  ~Process();

  // Whether it has ended, without waiting for it.
  bool Exited();
  // Feeds its input, gathers its output and waits for its end.
  RunResult Finish();

 private:
  RunOptions options_;
  pid_t pid_ = -1;
  int in_ = -1;   // write end of its standard input
  int out_ = -1;  // read ends of its standard output and error (-1: none)
  int err_ = -1;
  std::optional<int> status_;
};

RunResult Run(const RunOptions& options);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace hotsift_test

#endif  // HOTSIFT_TESTS_RUN_PROCESS_H_
