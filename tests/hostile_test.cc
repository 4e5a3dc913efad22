// Inputs nobody means to give: binaries, huge lines, only control bytes,
// floods of one key, pipes that trickle or stop in the middle of a line,
// FIFOs and devices. Each must end in a sound tmp.ini or a clear failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "cli_fixture.h"

namespace hotsift_test {
namespace {

using HostileTest = CliTest;

// A second run over a first run's output must give the same bytes.
void ExpectFixedPoint(const HostileTest& test, const std::string& output) {
  WriteFile(test.Path("again.ini"), output);
  ASSERT_EQ(test.Hotsift({"again.ini"}).status, 0);
  EXPECT_EQ(test.Output(), output);
}

TEST_F(HostileTest, TheToolItself) {
  const std::string binary = ReadFile(Exe());
  WriteFile(Path("binary.ini"), binary);
  const RunResult got = Hotsift({"binary.ini"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(ReadFile(Path("binary.ini")), binary);
  const std::string output = Output();
  EXPECT_FALSE(output.empty());
  ExpectFixedPoint(*this, output);
}

TEST_F(HostileTest, LargeAndDegenerateFiles) {
  std::string same_key;
  for (int i = 0; i < 1000000; ++i) same_key += "quicklist= Same\r\n" + std::to_string(i) + "\r\n";
  // Each second marker line is the companion of the one before it; the
  // keys are lower case, so plain string order is the entry order.
  std::string all_markers;
  std::map<std::string, std::string> pairs;
  for (int i = 0; i < 1000; i += 2) {
    const std::string key = std::string("k").append(std::to_string(1000 - i));
    const std::string companion = "quicklist= k" + std::to_string(999 - i);
    all_markers.append("quicklist= ").append(key).append("\n").append(companion).append("\n");
    pairs[key].append("quicklist= ").append(key).append("\r\n").append(companion).append("\r\n");
  }
  all_markers += "quicklist= k0\n";
  std::string all_markers_out;
  for (const auto& [key, text] : pairs) all_markers_out += text;
  all_markers_out += "quicklist= k0\r\n";
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"one line of 100 MB", std::string(100 << 20, 'x'), std::string(100 << 20, 'x') + "\r\n"},
      {"only CR", std::string(1 << 20, '\r'), ""},
      {"only Ctrl-Z", std::string(1000, '\x1a'), std::string(999, '\x1a') + "\r\n"},
      {"a million entries of one key", same_key, "quicklist= Same\r\n0\r\n"},
      {"a marker on every line", all_markers, all_markers_out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSifted(c.input, c.output);
  }
}

TEST_F(HostileTest, Pipes) {
  struct Case {
    const char* name;
    std::string input;
    size_t piece;
    std::string output;
  };
  const std::string sample = "[s]\r\nquicklist= b\r\nB\r\nk=v\r\nquicklist= a\r\nA\r\n";
  const std::string sorted = "[s]\r\nk=v\r\nquicklist= a\r\nA\r\nquicklist= b\r\nB\r\n";
  const Case cases[] = {
      {"whole", sample, 0, sorted},
      {"a byte at a time", sample, 1, sorted},
      {"three bytes at a time", sample, 3, sorted},
      {"ends inside a line", sample + "x=par", 2,
       sorted.substr(0, 10) + "x=par\r\n" + sorted.substr(10)},
      {"ends after a marker line", sample + "quicklist= c", 4, sorted + "quicklist= c\r\n"},
      {"Ctrl-Z ends it",
       sample + "\x1a"
                "dropped\r\n",
       5, sorted},
      {"empty", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.stdin_bytes = c.input;
    options.stdin_piece = c.piece;
    const RunResult got = Hotsift({"/dev/stdin"}, options);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(Output(), c.output);
  }
}

TEST_F(HostileTest, NamedFifo) {
  ASSERT_EQ(::mkfifo(Path("fifo.ini").c_str(), 0600), 0);
  std::thread writer([this] {
    std::ofstream fifo(Path("fifo.ini"), std::ios::binary);
    fifo << "quicklist= b\r\nB\r\nquicklist= a\r\nA\r\n\x1a"
            "after\r\n";
  });
  const RunResult got = Hotsift({"fifo.ini"});
  writer.join();
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(Output(), "quicklist= a\r\nA\r\nquicklist= b\r\nB\r\n");
}

TEST_F(HostileTest, OutputFifoClosedEarly) {
  // Far more than a pipe holds: the tool is still writing when the reader goes.
  std::string input;
  while (input.size() < (4u << 20)) input += "k=" + std::to_string(input.size()) + "\n";
  WriteFile(Path("in.ini"), input);
  ASSERT_EQ(::mkfifo(Path("tmp.ini").c_str(), 0600), 0);
  // Open before the tool starts, so that its open for writing does not wait.
  HeldFd reader(::open(Path("tmp.ini").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(reader.get(), 0);
  RunOptions options;
  options.argv = {Exe(), "in.ini"};
  options.cwd = dir_.string();
  Process tool(options);
  pollfd ready = {reader.get(), POLLIN, 0};
  while (::poll(&ready, 1, 10) == 0 && !tool.Exited()) {
  }
  char head[100];
  EXPECT_GT(::read(reader.get(), head, sizeof head), 0);
  reader.Close();
  ExpectFailure(tool.Finish(), kFileError, "Error writing output file 'tmp.ini'.");
  EXPECT_EQ(ReadFile(Path("in.ini")), input);
}

TEST_F(HostileTest, TerminalEndsAtCtrlZ) {
  if (Runner() != nullptr) GTEST_SKIP() << "a Linux terminal";
  // A terminal is read as a stream: the first Ctrl-Z byte that arrives
  // ends the input. In raw mode the key sends the byte, not a signal.
  HeldFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(master.get(), 0);
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  const char* const name = ::ptsname(master.get());
  ASSERT_NE(name, nullptr);
  const std::string terminal = name;
  HeldFd side(::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(side.get(), 0);
  termios mode;
  ASSERT_EQ(::tcgetattr(side.get(), &mode), 0);
  ::cfmakeraw(&mode);  // every byte passes as typed, Ctrl-Z and CR among them
  ASSERT_EQ(::tcsetattr(side.get(), TCSANOW, &mode), 0);
  const std::string typed =
      "quicklist= b\r\nB\r\nquicklist= a\r\nA\r\n\x1a"
      "after\r\n";
  ASSERT_EQ(::write(master.get(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  RunOptions options;
  options.argv = {Exe(), terminal};
  options.cwd = dir_.string();
  Process tool(options);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!tool.Exited() && std::chrono::steady_clock::now() < give_up) ::usleep(1000);
  EXPECT_TRUE(tool.Exited()) << "still reading after the Ctrl-Z";
  // A tool still reading now gets an error instead of waiting for ever.
  side.Close();
  master.Close();
  const RunResult got = tool.Finish();
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(Output(), "quicklist= a\r\nA\r\nquicklist= b\r\nB\r\n");
}

TEST_F(HostileTest, DevNull) {
  const RunResult got = Hotsift({"/dev/null"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(Output(), "");
}

}  // namespace
}  // namespace hotsift_test
