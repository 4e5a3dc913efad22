// Runs a program the way a shell would, with its output caught.
#ifndef HOTSIFT_TESTS_RUN_PROCESS_H_
#define HOTSIFT_TESTS_RUN_PROCESS_H_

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
  std::optional<unsigned long> file_size_limit;  // SIGXFSZ is then ignored
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal as a shell shows it
  std::string out;
  std::string err;
};

RunResult Run(const RunOptions& options);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace hotsift_test

#endif  // HOTSIFT_TESTS_RUN_PROCESS_H_
