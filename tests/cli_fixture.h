// What the end-to-end tests share: the statuses and banner, and a fixture
// that runs the built executable in a fresh directory.
#ifndef HOTSIFT_TESTS_CLI_FIXTURE_H_
#define HOTSIFT_TESTS_CLI_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fresh_dir.h"
#include "run_process.h"

namespace hotsift_test {

namespace fs = std::filesystem;
inline constexpr int kUsage = 1;
inline constexpr int kFileError = 255;  // -1 as the shell sees it
inline constexpr int kNoMemory = 3;
inline const std::string kOpenError = "Error opening output file 'tmp.ini'.";
inline constexpr uid_t kOtherUser = 65534;

// Configured by the build with the version.
inline const std::string kBanner = ReadFile(HOTSIFT_USAGE_TEXT);

// A descriptor the test holds, closed however the test ends.
class HeldFd {
 public:
  explicit HeldFd(int fd) : fd_(fd) {}
  HeldFd(const HeldFd&) = delete;
  HeldFd& operator=(const HeldFd&) = delete;
  ~HeldFd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Options that preload the fail_calls library into the tool, which
// `setting` (one of its variables, "NAME=value") steers.
inline RunOptions Preloaded(const std::string& setting) {
  RunOptions options;
  const char* const asan = std::getenv("ASAN_OPTIONS");
  options.environment = {std::string("LD_PRELOAD=") + HOTSIFT_FAIL_CALLS, setting,
                         // The library is loaded before the sanitizers' runtime, on purpose.
                         std::string("ASAN_OPTIONS=") +
                             (asan != nullptr ? std::string(asan) + ":" : "") +
                             "verify_asan_link_order=0"};
  return options;
}

// A run that must end by itself: one still going after ten seconds is
// killed and reported as still waiting.
inline RunResult RunWithin(const RunOptions& options) {
  Process tool(options);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!tool.Exited() && std::chrono::steady_clock::now() < give_up) ::usleep(1000);
  if (!tool.Exited()) return {-1, "", "still waiting"};
  return tool.Finish();
}

// Tells whether a file was opened for writing while it was watched.
class WriteWatch {
 public:
  explicit WriteWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE), 0);
  }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;
  ~WriteWatch() { ::close(fd_); }

  // Events are queued before the writer's close returns.
  bool OpenedForWriting() const {
    alignas(inotify_event) char events[4096];
    return ::read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

// A fresh directory per test, removed afterwards, to run the tool in.
class CliTest : public testing::Test {
 public:
  void SetUp() override {
    dir_ = MakeFreshDir("hotsift-cli");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Output() const { return ReadFile(Path("tmp.ini")); }
  bool HasOutput() const { return fs::exists(fs::symlink_status(dir_ / "tmp.ini")); }

  // The executable under test: this build's, or the one HOTSIFT_TEST_EXE
  // names, run through HOTSIFT_TEST_RUNNER if set (hotsift.exe under wine).
  static std::string Exe() {
    const char* exe = std::getenv("HOTSIFT_TEST_EXE");
    return exe != nullptr ? exe : HOTSIFT_EXE;
  }
  static const char* Runner() { return std::getenv("HOTSIFT_TEST_RUNNER"); }

  RunResult Hotsift(std::vector<std::string> args, RunOptions options = {}) const {
    args.insert(args.begin(), Exe());
    if (const char* runner = Runner()) args.insert(args.begin(), runner);
    options.argv = std::move(args);
    options.cwd = dir_.string();
    return hotsift_test::Run(options);
  }

  // As Hotsift, but as nobody when the test runs as root, who may read and
  // write any file: a copy of the tool in this test's directory, started
  // from there, so that no directory above it need let nobody in.
  RunResult HotsiftAsAUser(std::vector<std::string> args) const {
    if (::geteuid() != 0 || Runner() != nullptr) return Hotsift(args);
    const fs::perms others = fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir_, others, fs::perm_options::add);
    const std::string copy = "hotsift-as-nobody";
    fs::copy_file(Exe(), dir_ / copy, fs::copy_options::overwrite_existing);
    fs::permissions(dir_ / copy, fs::perms::owner_all | others);
    args.insert(args.begin(), "./" + copy);
    RunOptions options;
    options.argv = std::move(args);
    options.cwd = dir_.string();
    options.user_and_group = 65534;
    return hotsift_test::Run(options);
  }

  // A successful run over `input` from a disk file.
  void ExpectSifted(const std::string& input, const std::string& expected) const {
    WriteFile(Path("in.ini"), input);
    const RunResult got = Hotsift({"in.ini"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(Output(), expected);
    EXPECT_EQ(ReadFile(Path("in.ini")), input);
  }

  static void ExpectFailure(const RunResult& got, int status, const std::string& message) {
    EXPECT_EQ(got.status, status);
    EXPECT_EQ(got.err, message + "\r\n");
    EXPECT_EQ(got.out, "");
  }

  fs::path dir_;
};

}  // namespace hotsift_test

#endif  // HOTSIFT_TESTS_CLI_FIXTURE_H_
