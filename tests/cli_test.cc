// The built executable, run in a fresh directory per test: exact bytes of
// tmp.ini and of standard error, the exit status, and an untouched input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace hotsift_test {
namespace {

using namespace std::string_literals;

// Puts back, on every way out of the test, what it changed in the
// runner's own signals, so that no later test runs with them.
class RunnerSignals {
 public:
  RunnerSignals() {
    sigemptyset(&old_mask_);
    ::pthread_sigmask(SIG_SETMASK, nullptr, &old_mask_);
    ::sigaction(SIGINT, nullptr, &old_action_);
  }
  ~RunnerSignals() {
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    ::sigaction(SIGINT, &old_action_, nullptr);
  }
  RunnerSignals(const RunnerSignals&) = delete;
  RunnerSignals& operator=(const RunnerSignals&) = delete;

 private:
  sigset_t old_mask_;
  struct sigaction old_action_ = {};
};

// Whatever the test runner ignores or blocks, the programs it starts meet
// every signal at its default, as from a shell. The runner ignores and
// blocks one here on purpose, and only for this test.
TEST(RunProcessTest, ChildStartsWithNoSignalIgnoredOrBlocked) {
  const RunnerSignals restore;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(::sigaction(SIGINT, &ignore, nullptr), 0);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, nullptr), 0);
  RunOptions options;
  options.argv = {"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"};
  options.cwd = "/";
  const RunResult got = hotsift_test::Run(options);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(CliTest, WrongArgumentCountShowsUsage) {
  const std::vector<std::vector<std::string>> cases = {{}, {"a.ini", "b.ini"}, {"a", "b", "c"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    WriteFile(Path("a.ini"), "quicklist= x\ny\n");
    const RunResult got = Hotsift(args);
    EXPECT_EQ(got.status, kUsage);
    EXPECT_EQ(got.err, kBanner);
    EXPECT_EQ(got.out, "");
    EXPECT_FALSE(HasOutput());
  }
}

TEST_F(CliTest, SiftsSettingsFiles) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"no markers", "[a]\nk=v\r\n\r\n", "[a]\r\nk=v\r\n\r\n"},
      {"sorted, case ignored", "[Q]\r\nquicklist= beta\r\nB\r\nquicklist= Alpha\r\nA\r\nx=1\r\n",
       "[Q]\r\nx=1\r\nquicklist= Alpha\r\nA\r\nquicklist= beta\r\nB\r\n"},
      {"first of equal keys", "quicklist= News\r\nn1\r\nquicklist= NEWS\r\nn2\r\n",
       "quicklist= News\r\nn1\r\n"},
      {"marker text kept", "quicklist=abc\r\nA\r\n  quicklist= x\r\nX\r\n",
       "quicklist=abc\r\nA\r\n  quicklist= x\r\nX\r\n"},
      {"marker as companion", "quicklist= b\r\nquicklist= a\r\n",
       "quicklist= b\r\nquicklist= a\r\n"},
      {"orphan marker last", "quicklist= b\r\nB\r\nquicklist= a\r\n",
       "quicklist= b\r\nB\r\nquicklist= a\r\n"},
      {"empty companion", "quicklist= e\r\n\r\n", "quicklist= e\r\n\r\n"},
      {"no final line end", "k=v", "k=v\r\n"},
      {"final Ctrl-Z, lone CR", "a=1\rb\r\n\x1a", "a=1b\r\n"},
      {"zero and high bytes", "k=\0\xff\r\nquicklist= \xe4\0\r\n\0\r\n"s,
       "k=\0\xff\r\nquicklist= \xe4\0\r\n\0\r\n"s},
      {"long lines",
       std::string(300000, 'L') + "\nquicklist= " + std::string(1000, 'K') + "\n" +
           std::string(400, 'C'),
       std::string(300000, 'L') + "\r\nquicklist= " + std::string(1000, 'K') + "\r\n" +
           std::string(400, 'C') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSifted(c.input, c.output);
  }
}

TEST_F(CliTest, EmptiesAnExistingOutput) {
  WriteFile(Path("tmp.ini"), std::string(100000, 'o'));
  ExpectSifted("", "");
}

TEST_F(CliTest, InputThatCannotBeOpened) {
  fs::create_directory(Path("dir.ini"));
  struct Case {
    const char* what;
    std::string name;
    bool existing_output;
  };
  const Case cases[] = {
      {"missing", "missing.ini", false}, {"missing, tmp.ini kept", "missing.ini", true},
      {"empty name", "", false},         {"missing directory", "no such dir/x.ini", false},
      {"a directory", "dir.ini", false}, {"a directory, tmp.ini kept", "dir.ini", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("tmp.ini"));
    if (c.existing_output) WriteFile(Path("tmp.ini"), "keep\r\n");
    ExpectFailure(Hotsift({c.name}), kFileError, "Error opening input file '" + c.name + "'.");
    EXPECT_EQ(HasOutput(), c.existing_output);
    if (c.existing_output) {
      EXPECT_EQ(Output(), "keep\r\n");
    }
  }
}

TEST_F(CliTest, UnreadableInput) {
  if (Runner() != nullptr) GTEST_SKIP() << "wine maps no such mode";
  WriteFile(Path("locked.ini"), "k=v\n");
  fs::permissions(Path("locked.ini"), fs::perms::owner_write);
  ExpectFailure(HotsiftAsAUser({"locked.ini"}), kFileError,
                "Error opening input file 'locked.ini'.");
  EXPECT_FALSE(HasOutput());
}

TEST_F(CliTest, NamesAreTakenAsBytes) {
  // The last two lie outside Windows-1252, the ANSI code page of Western
  // Europe: there they open only when the arguments are taken as Unicode.
  const std::string names[] = {"my settings \xc3\xa4.ini", "\xce\xa9mega.ini",
                               "\xe8\xa8\xad\xe5\xae\x9a.ini"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ExpectFailure(Hotsift({name}), kFileError, "Error opening input file '" + name + "'.");
    WriteFile(Path(name), "quicklist= b\nB\nquicklist= a\nA\n");
    const RunResult got = Hotsift({name});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(Output(), "quicklist= a\r\nA\r\nquicklist= b\r\nB\r\n");
  }
}

TEST_F(CliTest, NamesAreShownSafely) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"fake line", "missing\rDone.     ", "missing\\x0DDone.     "},
      {"line feed", "a\nError: b", "a\\x0AError: b"},
      {"terminal control", "\x1b]0;title\x07\x1b[2J", R"(\x1B]0;title\x07\x1B[2J)"},
      {"DEL, UTF-8 kept", "\x7f\xc3\xa4", "\\x7F\xc3\xa4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectFailure(Hotsift({c.name}), kFileError, "Error opening input file '" + c.shown + "'.");
  }
}

// Bytes from 0x80 up are shown as they are only where they form printable
// UTF-8: a raw 0x9B, U+009B and U+202E could still steer the terminal.
TEST_F(CliTest, HighBytesOfNamesAreShownSafely) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
    bool utf8;  // valid UTF-8: wine hands the tool U+FFFD for any other byte
  };
  const Case cases[] = {
      {"accented name", "caf\xc3\xa9.ini", "caf\xc3\xa9.ini", true},
      {"8-bit CSI",
       "bad\xff\x9b"
       "2J.ini",
       R"(bad\xFF\x9B2J.ini)", false},
      {"C1 CSI",
       "\xc2\x9b"
       "2J.ini",
       R"(\xC2\x9B2J.ini)", true},
      {"right-to-left override", "\xe2\x80\xaeini.exe", R"(\xE2\x80\xAEini.exe)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.utf8 && Runner() != nullptr) continue;
    ExpectFailure(Hotsift({c.name}), kFileError, "Error opening input file '" + c.shown + "'.");
  }
}

TEST_F(CliTest, OutputThatCannotBeOpened) {
  WriteFile(Path("in.ini"), "k=v\n");
  fs::create_directory(Path("tmp.ini"));
  ExpectFailure(Hotsift({"in.ini"}), kFileError, "Error opening output file 'tmp.ini'.");
}

struct SameFileCase {
  const char* name;
  void (*make)(const fs::path& dir);  // makes the other paths; tmp.ini exists
  std::string arg;                    // empty: tmp.ini's full path
};

void ExpectSameFileRefused(CliTest& test, const SameFileCase& c) {
  SCOPED_TRACE(c.name);
  const std::string input = "quicklist= b\r\nB\r\nquicklist= a\r\nA\r\n";
  fs::remove_all(test.dir_);
  fs::create_directory(test.dir_);
  WriteFile(test.Path("tmp.ini"), input);
  c.make(test.dir_);
  const std::string arg = c.arg.empty() ? test.Path("tmp.ini") : c.arg;
  const WriteWatch watch(test.Path("tmp.ini"));
  CliTest::ExpectFailure(test.Hotsift({arg}), kFileError,
                         "Error: input file '" + arg + "' is also the output file 'tmp.ini'.");
  EXPECT_EQ(ReadFile(test.Path("tmp.ini")), input);
  EXPECT_FALSE(watch.OpenedForWriting());
}

TEST_F(CliTest, InputIsNeverTheOutputByName) {
  const SameFileCase cases[] = {
      {"same name", [](const fs::path&) {}, "tmp.ini"},
      {"dot path", [](const fs::path&) {}, "./tmp.ini"},
  };
  for (const SameFileCase& c : cases) ExpectSameFileRefused(*this, c);
}

TEST_F(CliTest, InputIsNeverTheOutputThroughLinks) {
  const SameFileCase cases[] = {
      {"full path", [](const fs::path&) {}, ""},
      {"hard link", [](const fs::path& d) { fs::create_hard_link(d / "tmp.ini", d / "h.ini"); },
       "h.ini"},
      {"input links to output",
       [](const fs::path& d) { fs::create_symlink("tmp.ini", d / "s.ini"); }, "s.ini"},
      {"output links to input",
       [](const fs::path& d) {
         fs::rename(d / "tmp.ini", d / "real.ini");
         fs::create_symlink("real.ini", d / "tmp.ini");
       },
       "real.ini"},
  };
  for (const SameFileCase& c : cases) ExpectSameFileRefused(*this, c);
}

// A loop device over a file of the test's own, reached through a node the
// test makes, and let go however the test ends.
class LoopDevice {
 public:
  LoopDevice(const std::string& backing, const std::string& node) {
    const HeldFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    const HeldFd file(::open(backing.c_str(), O_RDWR | O_CLOEXEC));
    if (control.get() < 0 || file.get() < 0) return;
    // Another process may take the free device first.
    for (int attempt = 0; attempt < 10 && fd_ < 0; ++attempt) {
      const int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
      if (number < 0) return;
      device_ = makedev(LOOP_MAJOR, static_cast<unsigned>(number));
      ::unlink(node.c_str());
      if (::mknod(node.c_str(), S_IFBLK | 0600, device_) != 0) return;
      fd_ = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
      if (fd_ >= 0 && ::ioctl(fd_, LOOP_SET_FD, file.get()) != 0) {
        ::close(fd_);
        fd_ = -1;
      }
    }
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice() {
    if (fd_ < 0) return;
    ::ioctl(fd_, LOOP_CLR_FD);
    ::close(fd_);
  }

  bool attached() const { return fd_ >= 0; }
  dev_t device() const { return device_; }

 private:
  int fd_ = -1;
  dev_t device_ = 0;
};

// Two nodes of one device reach one file, whatever inodes they are: the
// input a device, tmp.ini another node of it or a link to one.
TEST_F(CliTest, InputIsNeverTheOutputThroughAnotherDeviceNode) {
  if (::geteuid() != 0 || Runner() != nullptr) GTEST_SKIP() << "makes device nodes";
  struct statvfs here;
  ASSERT_EQ(::statvfs(dir_.c_str(), &here), 0);
  if ((here.f_flag & ST_NODEV) != 0) GTEST_SKIP() << "devices do not open here";
  std::string disk = "quicklist= b\nB\nquicklist= a\nA\n";
  disk.resize(4096, '\n');
  WriteFile(Path("backing"), disk);
  const LoopDevice loop(Path("backing"), Path("disk"));
  if (!loop.attached()) GTEST_SKIP() << "no loop device to be had";
  struct Case {
    const char* what;
    std::string input;
    std::string link;  // what tmp.ini links to; empty: tmp.ini is a node like alias
    dev_t device;      // of the node "alias"
    mode_t type;
    bool same;
  };
  const dev_t null = makedev(1, 3);
  const dev_t disk_device = loop.device();
  const Case cases[] = {
      {"/dev/null, tmp.ini another node of it", "/dev/null", "", null, S_IFCHR, true},
      {"/dev/null, tmp.ini a link to another node of it", "/dev/null", "alias", null, S_IFCHR,
       true},
      {"another node of /dev/null, tmp.ini a link to it", "alias", "/dev/null", null, S_IFCHR,
       true},
      {"a loop device, tmp.ini another node of it", "disk", "", disk_device, S_IFBLK, true},
      {"a loop device, tmp.ini a link to another node of it", "disk", "alias", disk_device, S_IFBLK,
       true},
      {"/dev/null, tmp.ini a link to a node of /dev/zero", "/dev/null", "alias", makedev(1, 5),
       S_IFCHR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("alias"));
    fs::remove(Path("tmp.ini"));
    ASSERT_EQ(::mknod(Path("alias").c_str(), c.type | 0666, c.device), 0);
    if (c.link.empty()) {
      ASSERT_EQ(::mknod(Path("tmp.ini").c_str(), c.type | 0666, c.device), 0);
    } else {
      fs::create_symlink(c.link, Path("tmp.ini"));
    }
    const RunResult got = Hotsift({c.input});
    if (c.same) {
      ExpectFailure(got, kFileError,
                    "Error: input file '" + c.input + "' is also the output file 'tmp.ini'.");
    } else {
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.err, "");
    }
    EXPECT_EQ(ReadFile(Path("disk")), disk);
  }
}

TEST_F(CliTest, ReadOnlyInputIsTheOutput) {
  const std::string input = "quicklist= b\r\nB\r\n";
  WriteFile(Path("tmp.ini"), input);
  fs::permissions(Path("tmp.ini"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ExpectFailure(HotsiftAsAUser({"tmp.ini"}), kFileError,
                "Error: input file 'tmp.ini' is also the output file 'tmp.ini'.");
  EXPECT_EQ(Output(), input);
}

const std::string kInUse = "Error: output file 'tmp.ini' is in use by another run.";

// Options that make the tool's `call` fail with `error`.
RunOptions Failing(const std::string& call, int error) {
  return Preloaded("HOTSIFT_FAIL=" + call + ":" + std::to_string(error));
}

TEST_F(CliTest, FailedCloseIsAWriteError) {
  if (Runner() != nullptr) GTEST_SKIP() << "preloads a Linux library";
  WriteFile(Path("in.ini"), "quicklist= b\nB\nk=v\n");
  ExpectFailure(Hotsift({"in.ini"}, Failing("close", EIO)), kFileError,
                "Error writing output file 'tmp.ini'.");
}

TEST_F(CliTest, AWriteTakenInPartOrInterruptedGoesOnWhole) {
  if (Runner() != nullptr) GTEST_SKIP() << "preloads a Linux library";
  struct Case {
    const char* what;
    std::string input;
    int error;  // of the first write of tmp.ini; 0 takes only its first byte
    std::string output;
  };
  const std::string ordinary_first = "x=1\nquicklist= b\nB\n";
  const std::string entries_only = "quicklist= b\nB\nquicklist= a\nA\n";
  const Case cases[] = {
      {"an ordinary line, in part", ordinary_first, 0, "x=1\r\nquicklist= b\r\nB\r\n"},
      {"an ordinary line, interrupted", ordinary_first, EINTR, "x=1\r\nquicklist= b\r\nB\r\n"},
      {"an entry's line, in part", entries_only, 0, "quicklist= a\r\nA\r\nquicklist= b\r\nB\r\n"},
      {"an entry's line, interrupted", entries_only, EINTR,
       "quicklist= a\r\nA\r\nquicklist= b\r\nB\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("in.ini"), c.input);
    const RunResult got = Hotsift({"in.ini"}, Failing("write", c.error));
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(Output(), c.output);
  }
}

TEST_F(CliTest, FileSystemWithoutLocks) {
  if (Runner() != nullptr) GTEST_SKIP() << "preloads a Linux library";
  struct Case {
    const char* what;
    int error;
    bool goes_on;
    bool existing_output;
  };
  // Only "would block" means another run; these mean no locks here.
  const Case cases[] = {
      {"ENOLCK", ENOLCK, true, true},
      {"EOPNOTSUPP", EOPNOTSUPP, true, true},
      {"EINVAL", EINVAL, true, false},
      {"EIO, a failure: tmp.ini kept", EIO, false, true},
      {"EIO, a failure: tmp.ini left empty", EIO, false, false},
  };
  WriteFile(Path("in.ini"), "quicklist= b\nB\nk=v\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("tmp.ini"));
    if (c.existing_output) WriteFile(Path("tmp.ini"), "kept\r\n");
    const RunResult got = Hotsift({"in.ini"}, Failing("flock", c.error));
    if (c.goes_on) {
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(Output(), "k=v\r\nquicklist= b\r\nB\r\n");
    } else {
      ExpectFailure(got, kFileError, "Error opening output file 'tmp.ini'.");
      EXPECT_EQ(Output(), c.existing_output ? "kept\r\n" : "");
    }
  }
}

TEST_F(CliTest, OutputLockedElsewhere) {
  WriteFile(Path("in.ini"), "k=v\n");
  WriteFile(Path("tmp.ini"), "kept\r\n");
  HeldFd held(::open(Path("tmp.ini").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(held.get(), 0);
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  ExpectFailure(Hotsift({"in.ini"}), kFileError, kInUse);
  EXPECT_EQ(Output(), "kept\r\n");
  held.Close();
  ExpectSifted("k=v\n", "k=v\r\n");
}

TEST_F(CliTest, TwoRunsExcludeEachOther) {
  // The first run reads a FIFO the test holds open, so it is still
  // writing tmp.ini when the second starts.
  ASSERT_EQ(::mkfifo(Path("slow.ini").c_str(), 0600), 0);
  HeldFd feed(::open(Path("slow.ini").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(feed.get(), 0);
  const std::string head = "[s]\r\nquicklist= b\r\nB\r\n";
  ASSERT_EQ(::write(feed.get(), head.data(), head.size()), static_cast<ssize_t>(head.size()));
  std::vector<std::string> first_args = {Exe(), "slow.ini"};
  if (const char* runner = Runner()) {
    first_args.insert(first_args.begin(), runner);
  }
  RunOptions first_options;
  first_options.argv = first_args;
  first_options.cwd = dir_.string();
  Process first(first_options);
  // Its first line is written once it holds tmp.ini.
  while (!(HasOutput() && Output() == "[s]\r\n") && !first.Exited()) ::usleep(1000);
  ASSERT_EQ(Output(), "[s]\r\n");

  WriteFile(Path("other.ini"), "other\n");
  ExpectFailure(Hotsift({"other.ini"}), kFileError, kInUse);
  EXPECT_EQ(Output(), "[s]\r\n");

  const std::string tail = "quicklist= a\r\nA\r\nk=v\r\n";
  ASSERT_EQ(::write(feed.get(), tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
  feed.Close();
  const RunResult got = first.Finish();
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(Output(), "[s]\r\nk=v\r\nquicklist= a\r\nA\r\nquicklist= b\r\nB\r\n");
}

// Permission bits in octal, as a failure shows them best.
std::string Octal(mode_t mode) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
  return octal;
}

std::string ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? Octal(st.st_mode & 07777) : "missing";
}

// A new tmp.ini gives group and others no permission the input does not
// give them; its owner reads and writes it, the umask applied as usual.
// Its group, where it is not the input's, counts among the input's others.
TEST_F(CliTest, NewOutputIsNoMoreOpenThanItsInput) {
  if (Runner() != nullptr) GTEST_SKIP() << "wine maps no such mode";
  struct Case {
    const char* what;
    mode_t input;
    mode_t umask;
    mode_t want;
    bool other_group;  // the input's group is not the runner's
    bool group_dir;    // the directory is set-group-ID, of the input's group
    bool pipe;         // the input is read from a pipe, whose mode is 0600
  };
  const Case cases[] = {
      {"private, umask 022", 0600, 022, 0600, false, false, false},
      {"readable by all, umask 022", 0644, 022, 0644, false, false, false},
      {"open to all, umask 0", 0666, 0, 0666, false, false, false},
      {"open to all, umask 022", 0666, 022, 0644, false, false, false},
      {"group reads, umask 027", 0640, 027, 0640, false, false, false},
      {"group writes, umask 002", 0660, 002, 0660, false, false, false},
      {"others only, umask 0", 0604, 0, 0604, false, false, false},
      {"read-only for its owner", 0400, 022, 0600, false, false, false},
      {"executable, umask 0", 0755, 0, 0644, false, false, false},
      {"umask takes the owner's write", 0644, 0222, 0444, false, false, false},
      {"a pipe, umask 0", 0644, 0, 0600, false, false, true},
      {"another group's, group reads", 0640, 022, 0600, true, false, false},
      {"another group's, group writes, all read", 0664, 002, 0644, true, false, false},
      {"another group's, its directory set-group-ID", 0640, 022, 0640, true, true, false},
  };
  int skipped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other_group && ::geteuid() != 0) {
      ++skipped;
      continue;
    }
    fs::remove(Path("tmp.ini"));
    fs::remove(Path("in.ini"));  // it may be read-only
    WriteFile(Path("in.ini"), "quicklist= b\nB\nk=v\n");
    const gid_t group = c.other_group ? kOtherUser : ::getegid();
    ASSERT_EQ(::chown(Path("in.ini").c_str(), ::geteuid(), group), 0);
    ASSERT_EQ(::chmod(Path("in.ini").c_str(), c.input), 0);
    ASSERT_EQ(::chown(dir_.c_str(), ::geteuid(), c.group_dir ? group : ::getegid()), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), c.group_dir ? 02700 : 0700), 0);
    RunOptions options;
    options.umask = c.umask;
    if (c.pipe) options.stdin_bytes = ReadFile(Path("in.ini"));
    const RunResult got = Hotsift({c.pipe ? "/dev/stdin" : "in.ini"}, options);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(Output(), "k=v\r\nquicklist= b\r\nB\r\n");
    EXPECT_EQ(ModeOf(Path("tmp.ini")), Octal(c.want));
  }
  if (skipped > 0) GTEST_SKIP() << skipped << " cases give a file to another group";
}

// An existing tmp.ini is narrowed to what the input gives group and others
// before it is emptied, never widened. Only a regular file: a FIFO or a
// device is not emptied either, and keeps its mode.
TEST_F(CliTest, ExistingOutputIsNarrowedNeverWidened) {
  if (Runner() != nullptr) GTEST_SKIP() << "wine maps no such mode";
  enum class There { kFile, kFifo, kDevice };
  struct Case {
    const char* what;
    mode_t input;
    mode_t output;
    mode_t want;
    There there;
    bool other_group;  // tmp.ini's group is not the input's
  };
  const Case cases[] = {
      {"private input, output readable by all", 0600, 0644, 0600, There::kFile, false},
      {"private input, output open to all", 0600, 0666, 0600, There::kFile, false},
      {"group reads, output open to all", 0640, 0777, 0740, There::kFile, false},
      {"others only", 0606, 0666, 0606, There::kFile, false},
      {"as open as the input", 0644, 0644, 0644, There::kFile, false},
      {"narrower than the input", 0666, 0600, 0600, There::kFile, false},
      {"a FIFO", 0600, 0666, 0666, There::kFifo, false},
      {"a device", 0600, 0666, 0666, There::kDevice, false},
      {"another group's, group writes", 0660, 0660, 0600, There::kFile, true},
      {"another group's, all read", 0644, 0664, 0644, There::kFile, true},
  };
  const std::string sifted = "k=v\r\nquicklist= b\r\nB\r\n";
  WriteFile(Path("in.ini"), "quicklist= b\nB\nk=v\n");
  struct statvfs here;
  ASSERT_EQ(::statvfs(dir_.c_str(), &here), 0);
  int skipped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool root_only = c.other_group || c.there == There::kDevice;
    if ((root_only && ::geteuid() != 0) ||
        (c.there == There::kDevice && (here.f_flag & ST_NODEV) != 0)) {
      ++skipped;
      continue;
    }
    ASSERT_EQ(::chmod(Path("in.ini").c_str(), c.input), 0);
    fs::remove(Path("tmp.ini"));
    const std::string out = Path("tmp.ini");
    if (c.there == There::kFile) WriteFile(out, std::string(1000, 'o'));
    if (c.there == There::kFifo) {
      ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
    }
    if (c.there == There::kDevice) {
      ASSERT_EQ(::mknod(out.c_str(), S_IFCHR, makedev(1, 3)), 0);
    }
    if (c.other_group) {
      ASSERT_EQ(::chown(out.c_str(), ::geteuid(), kOtherUser), 0);
    }
    ASSERT_EQ(::chmod(out.c_str(), c.output), 0);
    const HeldFd reader(
        c.there == There::kFifo ? ::open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
    const RunResult got = Hotsift({"in.ini"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(ModeOf(out), Octal(c.want));
    if (c.there == There::kFile) {
      EXPECT_EQ(Output(), sifted);
    }
  }
  if (skipped > 0) GTEST_SKIP() << skipped << " cases need root, or devices here";
}

// Where tmp.ini cannot be narrowed, it is left as it was; where there is
// nothing to narrow, nothing is asked of the system.
TEST_F(CliTest, OutputThatCannotBeNarrowedIsLeftAsItWas) {
  if (Runner() != nullptr) GTEST_SKIP() << "preloads a Linux library";
  struct Case {
    const char* what;
    int error;  // of every fchmod; 0: the run is a user's, on root's tmp.ini
    mode_t input;
    mode_t output;
    bool written;
  };
  const Case cases[] = {
      {"refused", EPERM, 0600, 0644, false},
      {"a read-only file system", EROFS, 0600, 0644, false},
      {"nothing to narrow", EPERM, 0644, 0600, true},
      {"another user's file, as a user", 0, 0644, 0666, false},
  };
  int skipped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.error == 0 && ::geteuid() != 0) {
      ++skipped;
      continue;
    }
    WriteFile(Path("in.ini"), "k=v\n");
    ASSERT_EQ(::chmod(Path("in.ini").c_str(), c.input), 0);
    WriteFile(Path("tmp.ini"), "kept\r\n");
    ASSERT_EQ(::chmod(Path("tmp.ini").c_str(), c.output), 0);
    const RunResult got =
        c.error != 0 ? Hotsift({"in.ini"}, Failing("fchmod", c.error)) : HotsiftAsAUser({"in.ini"});
    if (c.written) {
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(Output(), "k=v\r\n");
    } else {
      ExpectFailure(got, kFileError, kOpenError);
      EXPECT_EQ(Output(), "kept\r\n");
    }
    EXPECT_EQ(ModeOf(Path("tmp.ini")), Octal(c.output));
  }
  if (skipped > 0) GTEST_SKIP() << skipped << " cases run the tool as another user";
}

// What a run in a shared directory, as /tmp, may find at tmp.ini: nothing,
// a file holding kTheirs, a link to the file "victim" in an ordinary
// directory beside it, or one to a missing file there.
enum class Found { kNothing, kFile, kLink, kLinkToNothing };
const std::string kTheirs = "theirs\r\n";
const std::string kVictim = "victim\r\n";

// Makes `found` at `at`, owned by `owner`, and the victim afresh.
void Place(const CliTest& test, Found found, const std::string& at, uid_t owner,
           const std::string& target = "sub/victim") {
  fs::create_directories(test.Path("sub"));
  WriteFile(test.Path("sub/victim"), kVictim);
  fs::remove(test.Path("sub/missing"));
  const std::string path = test.Path(at);
  if (found == Found::kFile) {
    WriteFile(path, kTheirs);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  } else if (found == Found::kLink) {
    fs::create_symlink(target, path);
  } else if (found == Found::kLinkToNothing) {
    fs::create_symlink("sub/missing", path);
  }
  if (found != Found::kNothing) {
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0);
  }
}

// The refusal, with nothing emptied or written through.
void ExpectRefused(const CliTest& test, const RunResult& got, Found found) {
  CliTest::ExpectFailure(got, kFileError, kOpenError);
  EXPECT_EQ(ReadFile(test.Path("sub/victim")), kVictim);
  EXPECT_FALSE(fs::exists(test.Path("sub/missing")));
  if (found == Found::kFile) {
    EXPECT_EQ(test.Output(), kTheirs);
  }
}

// Another user's file or link in a directory anyone may add to is not
// written through, whatever fs.protected_regular and fs.protected_symlinks
// say; the runner's own, the directory owner's, and anything in an
// ordinary directory are.
TEST_F(CliTest, SharedDirectoryWritesOnlyTrustedOutput) {
  if (::geteuid() != 0 || Runner() != nullptr) GTEST_SKIP() << "gives files to another user";
  struct Case {
    const char* what;
    mode_t dir_mode;
    uid_t dir_owner;
    Found found;
    uid_t owner;
    bool written;
    uid_t victim_owner = 0;  // of what a link leads to
  };
  const Case cases[] = {
      {"another user's link, shared", 01777, 0, Found::kLink, kOtherUser, false},
      {"another user's file, shared", 01777, 0, Found::kFile, kOtherUser, false},
      {"another user's link to nothing, shared", 01777, 0, Found::kLinkToNothing, kOtherUser,
       false},
      {"the runner's link, shared", 01777, 0, Found::kLink, 0, true},
      {"the runner's link to another user's file, shared", 01777, 0, Found::kLink, 0, true,
       kOtherUser},
      {"the runner's file, shared", 01777, 0, Found::kFile, 0, true},
      {"the directory owner's link, shared", 01777, kOtherUser, Found::kLink, kOtherUser, true},
      {"the directory owner's file, shared", 01777, kOtherUser, Found::kFile, kOtherUser, true},
      {"nothing there, shared", 01777, 0, Found::kNothing, 0, true},
      {"another user's link, ordinary", 0755, 0, Found::kLink, kOtherUser, true},
      {"another user's file, ordinary", 0755, 0, Found::kFile, kOtherUser, true},
      {"another user's link, writable by all but not sticky", 0777, 0, Found::kLink, kOtherUser,
       true},
      {"another user's link, sticky, its group writes", 01770, 0, Found::kLink, kOtherUser, false},
      {"another user's file, sticky, its group writes", 01730, 0, Found::kFile, kOtherUser, false},
      {"another user's file, its group writes, not sticky", 0770, 0, Found::kFile, kOtherUser,
       true},
  };
  const std::string input = "quicklist= b\nB\nk=v\n";
  const std::string sifted = "k=v\r\nquicklist= b\r\nB\r\n";
  WriteFile(Path("in.ini"), input);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("tmp.ini"));
    Place(*this, c.found, "tmp.ini", c.owner);
    ASSERT_EQ(::chown(Path("sub/victim").c_str(), c.victim_owner, c.victim_owner), 0);
    ASSERT_EQ(::chown(dir_.c_str(), c.dir_owner, c.dir_owner), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), c.dir_mode), 0);
    const RunResult got = Hotsift({"in.ini"});
    if (!c.written) {
      ExpectRefused(*this, got, c.found);
      continue;
    }
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(ReadFile(Path(c.found == Found::kLink ? "sub/victim" : "tmp.ini")), sifted);
    EXPECT_EQ(ReadFile(Path("in.ini")), input);
  }
}

// Another user's file or link put at tmp.ini between the tool's look at
// the name and its open: what was opened is refused too. Only the
// directory's owner could replace the runner's link there; the check is
// the same.
TEST_F(CliTest, SharedDirectoryNameSwappedBeforeTheOpen) {
  if (::geteuid() != 0 || Runner() != nullptr) GTEST_SKIP() << "gives files to another user";
  struct Case {
    const char* what;
    Found before;  // the runner's own, to a file of the runner's
    Found found;
  };
  const Case cases[] = {
      {"nothing, then a link", Found::kNothing, Found::kLink},
      {"nothing, then a file", Found::kNothing, Found::kFile},
      {"the runner's link, then another's", Found::kLink, Found::kLink},
  };
  WriteFile(Path("in.ini"), "k=v\n");
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("tmp.ini"));
    Place(*this, c.before, "tmp.ini", 0, "sub/mine");
    Place(*this, c.found, "planted", kOtherUser);
    ExpectRefused(*this, Hotsift({"in.ini"}, Preloaded("HOTSIFT_SWAP=planted")), c.found);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("planted"))));
  }
}

RunResult HotsiftWithin(const CliTest& test, const std::string& arg, RunOptions options = {}) {
  options.argv = {CliTest::Exe(), arg};
  options.cwd = test.dir_.string();
  return RunWithin(options);
}

// What the rule of one regular file of one link is tried on, each the
// runner's own: a FIFO with a reader (the test) or without one, a link to
// such a FIFO, a link to /dev/null, a second hard link to sub/mine, a link
// to sub/mine while it has a second hard link, or a plain file.
enum class Kind {
  kFifoRead,
  kFifo,
  kLinkToFifo,
  kLinkToDevice,
  kHardLink,
  kLinkToHardLinked,
  kFile
};

// Makes `kind` at `at` afresh, with sub/mine, sub/fifo and sub/mine2 as
// it needs them.
void Make(const CliTest& test, Kind kind, const std::string& at) {
  fs::remove(test.Path(at));
  fs::remove(test.Path("sub/fifo"));
  fs::remove(test.Path("sub/mine2"));
  fs::create_directories(test.Path("sub"));
  WriteFile(test.Path("sub/mine"), kVictim);
  const std::string path = test.Path(at);
  switch (kind) {
    case Kind::kFifoRead:
    case Kind::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Kind::kLinkToFifo:
      ASSERT_EQ(::mkfifo(test.Path("sub/fifo").c_str(), 0600), 0);
      fs::create_symlink("sub/fifo", path);
      break;
    case Kind::kLinkToDevice:
      fs::create_symlink("/dev/null", path);
      break;
    case Kind::kHardLink:
      fs::create_hard_link(test.Path("sub/mine"), path);
      break;
    case Kind::kLinkToHardLinked:
      fs::create_hard_link(test.Path("sub/mine"), test.Path("sub/mine2"));
      fs::create_symlink("sub/mine", path);
      break;
    case Kind::kFile:
      WriteFile(path, kTheirs);
      break;
  }
}

// In a shared directory, sticky and writable by others or by its group,
// only a regular file of one link is written, and nothing there is waited
// on; elsewhere FIFOs, devices and hard links are written as ever.
TEST_F(CliTest, SharedDirectoryWritesOnlyARegularFileOfOneLink) {
  if (Runner() != nullptr) GTEST_SKIP() << "FIFOs and links of Linux";
  struct Case {
    const char* what;
    Kind kind;
    mode_t dir;
    bool written;
  };
  const Case cases[] = {
      {"a FIFO with a reader, shared", Kind::kFifoRead, 01777, false},
      {"a FIFO without one, shared", Kind::kFifo, 01777, false},
      {"a link to a FIFO, shared", Kind::kLinkToFifo, 01777, false},
      {"a link to /dev/null, shared", Kind::kLinkToDevice, 01777, false},
      {"a second hard link, shared", Kind::kHardLink, 01777, false},
      {"a link to a file of two links, shared", Kind::kLinkToHardLinked, 01777, false},
      {"a file, shared", Kind::kFile, 01777, true},
      {"a FIFO with a reader, shared by its group", Kind::kFifoRead, 01770, false},
      {"a link to /dev/null, shared by its group", Kind::kLinkToDevice, 01770, false},
      {"a second hard link, shared by its group", Kind::kHardLink, 01770, false},
      {"a second hard link, its group may only add", Kind::kHardLink, 01730, false},
      {"a file, shared by its group", Kind::kFile, 01770, true},
      {"a FIFO with a reader, ordinary", Kind::kFifoRead, 0700, true},
      {"a link to a FIFO, ordinary", Kind::kLinkToFifo, 0700, true},
      {"a link to /dev/null, ordinary", Kind::kLinkToDevice, 0700, true},
      {"a second hard link, ordinary", Kind::kHardLink, 0700, true},
      {"a link to a file of two links, ordinary", Kind::kLinkToHardLinked, 0700, true},
      {"a second hard link, its group writes, not sticky", Kind::kHardLink, 0770, true},
      {"a second hard link, sticky, only its owner writes", Kind::kHardLink, 01755, true},
  };
  const std::string sifted = "k=v\r\nquicklist= b\r\nB\r\n";
  WriteFile(Path("in.ini"), "quicklist= b\nB\nk=v\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chmod(dir_.c_str(), c.dir), 0);
    Make(*this, c.kind, "tmp.ini");
    const bool fifo = c.kind == Kind::kFifoRead || c.kind == Kind::kLinkToFifo;
    const HeldFd reader(fifo ? ::open(Path("tmp.ini").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                             : -1);
    if (fifo) {
      ASSERT_GE(reader.get(), 0);
    }
    const RunResult got = HotsiftWithin(*this, "in.ini");
    char head[100];
    const ssize_t read = fifo ? ::read(reader.get(), head, sizeof head) : 0;
    const std::string through_fifo(head, read > 0 ? static_cast<size_t>(read) : 0);
    if (!c.written) {
      ExpectFailure(got, kFileError, kOpenError);
      EXPECT_EQ(ReadFile(Path("sub/mine")), kVictim);
      EXPECT_EQ(through_fifo, "");
      continue;
    }
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    if (fifo) {
      EXPECT_EQ(through_fifo, sifted);
    }
    const bool to_mine = c.kind == Kind::kHardLink || c.kind == Kind::kLinkToHardLinked;
    EXPECT_EQ(ReadFile(Path("sub/mine")), to_mine ? sifted : kVictim);
  }
}

// Outside a shared directory a FIFO at tmp.ini is waited on, as any
// writer of a FIFO waits, until its reader comes.
TEST_F(CliTest, OutputFifoWaitsForItsReader) {
  if (Runner() != nullptr) GTEST_SKIP() << "FIFOs of Linux";
  WriteFile(Path("in.ini"), "quicklist= b\nB\nk=v\n");
  ASSERT_EQ(::mkfifo(Path("tmp.ini").c_str(), 0600), 0);
  RunOptions options;
  options.argv = {Exe(), "in.ini"};
  options.cwd = dir_.string();
  Process tool(options);
  ::usleep(100 * 1000);  // time to reach the wait
  EXPECT_FALSE(tool.Exited());
  const HeldFd reader(::open(Path("tmp.ini").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(reader.get(), 0);
  std::string through_fifo;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (bool ended = false; !ended;) {
    ended = tool.Exited() || std::chrono::steady_clock::now() > give_up;
    char bytes[256];
    for (ssize_t n; (n = ::read(reader.get(), bytes, sizeof bytes)) > 0;) {
      through_fifo.append(bytes, static_cast<size_t>(n));
    }
    ::usleep(1000);
  }
  const RunResult got = tool.Finish();
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(through_fifo, "k=v\r\nquicklist= b\r\nB\r\n");
}

// A FIFO or a second hard link put at tmp.ini between the tool's look at
// the name and its open is refused at once, nothing written through it.
TEST_F(CliTest, SharedDirectoryFifoOrHardLinkSwappedIn) {
  if (Runner() != nullptr) GTEST_SKIP() << "preloads a Linux library";
  struct Case {
    const char* what;
    const char* at;  // HOTSIFT_SWAP_AT
    Kind planted;
    bool before;  // the runner's plain file at tmp.ini at the start
    bool others;  // the planted FIFO is another user's
  };
  const Case cases[] = {
      {"nothing, then a FIFO, at the look", "open", Kind::kFifo, false, false},
      {"nothing, then a FIFO, at the making", "write", Kind::kFifo, false, false},
      {"nothing, then another user's FIFO", "open", Kind::kFifo, false, true},
      {"a file, then another user's FIFO", "open", Kind::kFifo, true, true},
      {"nothing, then a hard link, at the look", "open", Kind::kHardLink, false, false},
      {"nothing, then a hard link, at the making", "write", Kind::kHardLink, false, false},
      {"a file, then a hard link", "open", Kind::kHardLink, true, false},
  };
  WriteFile(Path("in.ini"), "k=v\n");
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  int skipped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.others && ::geteuid() != 0) {
      ++skipped;
      continue;
    }
    fs::remove(Path("tmp.ini"));
    if (c.before) WriteFile(Path("tmp.ini"), kTheirs);
    Make(*this, c.planted, "planted");
    if (c.others) {
      ASSERT_EQ(::chown(Path("planted").c_str(), kOtherUser, kOtherUser), 0);
    }
    RunOptions options = Preloaded("HOTSIFT_SWAP=planted");
    options.environment.push_back(std::string("HOTSIFT_SWAP_AT=") + c.at);
    ExpectFailure(HotsiftWithin(*this, "in.ini", options), kFileError, kOpenError);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("planted"))));
    EXPECT_EQ(ReadFile(Path("sub/mine")), kVictim);
  }
  if (skipped > 0) GTEST_SKIP() << skipped << " cases give a file to another user";
}

// tmp.ini swapped for a link to the input, symbolic or hard, between the
// tool's look at the name and its open: the input is refused and never
// opened for writing, in an ordinary directory and in a shared one.
TEST_F(CliTest, InputIsNeverOpenedForWritingWhenTheNameIsSwapped) {
  if (Runner() != nullptr) GTEST_SKIP() << "preloads a Linux library";
  enum class Before { kNothing, kFile, kLink };
  struct Case {
    const char* what;
    const char* at;  // HOTSIFT_SWAP_AT
    Before before;   // at tmp.ini at the start: the link leads to sub/mine
    bool hard;       // the planted link
    bool shared;
    bool same;  // the refusal says so; else it is the open error
  };
  const Case cases[] = {
      {"nothing, then a link, at the look", "open", Before::kNothing, false, false, true},
      {"nothing, then a link, at the making", "write", Before::kNothing, false, false, true},
      {"nothing, then a hard link, at the look", "open", Before::kNothing, true, false, true},
      {"nothing, then a hard link, at the making", "write", Before::kNothing, true, false, true},
      {"a file, then a link", "open", Before::kFile, false, false, true},
      {"a link, then a hard link", "open", Before::kLink, true, false, true},
      {"shared: nothing, then a link", "open", Before::kNothing, false, true, false},
      {"shared: a file, then a hard link", "open", Before::kFile, true, true, true},
      {"shared: a link, then a link", "open", Before::kLink, false, true, true},
  };
  const std::string input = "quicklist= b\nB\nk=v\n";
  fs::create_directories(Path("sub"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chmod(dir_.c_str(), c.shared ? 01777 : 0700), 0);
    fs::remove(Path("tmp.ini"));
    WriteFile(Path("in.ini"), input);
    WriteFile(Path("sub/mine"), kVictim);
    if (c.before == Before::kFile) WriteFile(Path("tmp.ini"), "old\r\n");
    if (c.before == Before::kLink) fs::create_symlink("sub/mine", Path("tmp.ini"));
    if (c.hard) {
      fs::create_hard_link(Path("in.ini"), Path("planted"));
    } else {
      fs::create_symlink("in.ini", Path("planted"));
    }
    const WriteWatch watch(Path("in.ini"));
    RunOptions options = Preloaded("HOTSIFT_SWAP=planted");
    options.environment.push_back(std::string("HOTSIFT_SWAP_AT=") + c.at);
    ExpectFailure(
        Hotsift({"in.ini"}, options), kFileError,
        c.same ? "Error: input file 'in.ini' is also the output file 'tmp.ini'." : kOpenError);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("planted"))));
    EXPECT_EQ(ReadFile(Path("in.ini")), input);
    EXPECT_EQ(ReadFile(Path("sub/mine")), kVictim);
    EXPECT_FALSE(watch.OpenedForWriting());
  }
}

const std::string kWriteSample =
    "x=1\r\nquicklist= b\r\nB\r\nquicklist= a\r\nA\r\nquicklist= z\r\n";
const std::string kWriteSampleOut =
    "x=1\r\nquicklist= a\r\nA\r\nquicklist= b\r\nB\r\nquicklist= z\r\n";
const std::string kWriteError = "Error writing output file 'tmp.ini'.";

TEST_F(CliTest, WriteFailsAtEveryLength) {
  WriteFile(Path("in.ini"), kWriteSample);
  // Every limit short of the whole output fails, at line ends and inside lines.
  for (unsigned long limit = 0; limit < kWriteSampleOut.size(); ++limit) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    RunOptions options;
    options.file_size_limit = limit;
    ExpectFailure(Hotsift({"in.ini"}, options), kFileError, kWriteError);
    EXPECT_EQ(Output(), kWriteSampleOut.substr(0, limit));
  }
  RunOptions enough;
  enough.file_size_limit = kWriteSampleOut.size();
  EXPECT_EQ(Hotsift({"in.ini"}, enough).status, 0);
  EXPECT_EQ(Output(), kWriteSampleOut);
  EXPECT_EQ(ReadFile(Path("in.ini")), kWriteSample);
}

TEST_F(CliTest, WriteFailsOnAFullDevice) {
  WriteFile(Path("in.ini"), kWriteSample);
  fs::create_symlink("/dev/full", Path("tmp.ini"));
  ExpectFailure(Hotsift({"in.ini"}), kFileError, kWriteError);
  EXPECT_EQ(ReadFile(Path("in.ini")), kWriteSample);
}

TEST_F(CliTest, ReadErrorIsReported) {
  // Opens fine; reading at offset 0 fails.
  ExpectFailure(Hotsift({"/proc/self/mem"}), kFileError,
                "Error reading input file '/proc/self/mem'.");
  EXPECT_EQ(Output(), "");
}

TEST_F(CliTest, PipeEndsAtCtrlZ) {
  RunOptions options;
  options.stdin_bytes =
      "quicklist= b\r\nB\r\nk=v\r\nquicklist= a\r\nA\x1a;after\r\nquicklist= c\r\n";
  const RunResult got = Hotsift({"/dev/stdin"}, options);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(Output(), "k=v\r\nquicklist= a\r\nA\r\nquicklist= b\r\nB\r\n");
}

TEST_F(CliTest, ConsoleThatRefusesText) {
  RunOptions options;
  options.stderr_path = "/dev/full";
  EXPECT_EQ(Hotsift({}, options).status, kUsage);
  EXPECT_EQ(Hotsift({"missing.ini"}, options).status, kFileError);
}

TEST_F(CliTest, OutOfMemory) {
  if (HOTSIFT_SANITIZED) GTEST_SKIP() << "sanitizers reserve more address space than the limit";
  constexpr unsigned long kLimit = 64ul << 20;
  struct Case {
    const char* name;
    std::string input;
    std::string message;
  };
  std::string entries;
  const std::string filler(200, 'c');
  while (entries.size() < kLimit) {
    // Each companion its own from the first byte, so that none shares bytes with another.
    const std::string number = std::to_string(entries.size());
    entries.append("quicklist= ").append(number).append("\n");
    entries.append(number).append(filler).append("\n");
  }
  const Case cases[] = {
      {"one long line", std::string(kLimit, 'x'),
       "Error: out of memory while reading input file 'in.ini'."},
      {"many entries", entries, "Error: out of memory while storing a quicklist entry."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in.ini"), c.input);
    RunOptions options;
    options.address_space_limit = kLimit;
    ExpectFailure(Hotsift({"in.ini"}, options), kNoMemory, c.message);
    EXPECT_EQ(ReadFile(Path("in.ini")), c.input);
  }
}

// What a run under an address-space limit gave, unless it is one of the
// outcomes allowed there: the loader's failure, before the tool's own code
// runs; the ordinary result (`done`, with its status and message); or one
// out-of-memory line and status 3.
std::string Fault(const RunResult& got, int done_status, const std::string& done_message) {
  const std::string oom = "Error: out of memory while ";
  if (got.status == 127 && got.out.empty()) return "";
  if (got.status == done_status && got.err == done_message && got.out.empty()) return "";
  if (got.status == kNoMemory && got.err.starts_with(oom) && got.err.ends_with(".\r\n") &&
      got.err.find('\n') == got.err.size() - 1 && got.out.empty()) {
    return "";
  }
  return "status " + std::to_string(got.status) + ", " + got.err.substr(0, got.err.find('\n'));
}

// At every address-space limit from the lowest at which the tool's own code
// starts up to where each run gives its ordinary result, a run ends in
// that result or a reported failure, never an abort. Where that band lies
// depends on the machine's loader and C library, so it is found here; its
// first stretch, where start-up itself runs short, in fine steps.
TEST_F(CliTest, EveryAddressSpaceLimitEndsInAResult) {
  if (HOTSIFT_SANITIZED) GTEST_SKIP() << "sanitizers reserve more address space than the limit";
  if (Runner() != nullptr) GTEST_SKIP() << "the limit would bind the runner";
  constexpr unsigned long kStep = 4ul << 10;
  constexpr unsigned long kSpan = 512ul << 10;
  constexpr unsigned long kHighest = 256ul << 20;
  const std::string input = "[s]\nquicklist= b\nB\nquicklist= a\nA\nk=v\n";
  const std::string sifted = "[s]\r\nk=v\r\nquicklist= a\r\nA\r\nquicklist= b\r\nB\r\n";
  WriteFile(Path("in.ini"), input);
  const auto run = [this](const std::string& arg, unsigned long limit) {
    fs::remove(Path("tmp.ini"));
    RunOptions options;
    options.address_space_limit = limit;
    return Hotsift({arg}, options);
  };
  // Below the band exec itself fails, or the loader does.
  const auto not_started = [](const RunResult& got) {
    return got.status == 127 || got.status == 128 + SIGSEGV || got.status == 128 + SIGKILL;
  };
  constexpr unsigned long kCoarse = 32 * kStep;
  unsigned long start = kStep;
  while (start < kHighest && not_started(run("missing.ini", start))) start += kCoarse;
  ASSERT_LT(start, kHighest) << "the tool never started";
  start = start > kCoarse ? start - kCoarse : kStep;
  while (not_started(run("missing.ini", start))) start += kStep;

  std::string faults;
  bool missing_done = false;
  bool sifted_done = false;
  unsigned long limit = start;
  for (; limit < kHighest && (limit < start + kSpan || !missing_done || !sifted_done);
       limit += limit < start + kSpan ? kStep : kCoarse / 2) {
    const std::string at = std::to_string(limit >> 10) + " KiB: ";
    const RunResult missing = run("missing.ini", limit);
    missing_done = missing.status == kFileError;
    if (const std::string fault =
            Fault(missing, kFileError, "Error opening input file 'missing.ini'.\r\n");
        !fault.empty() || HasOutput()) {
      faults.append(at).append("missing.ini: ").append(fault);
      faults.append(HasOutput() ? ", tmp.ini made\n" : "\n");
    }
    const RunResult got = run("in.ini", limit);
    sifted_done = got.status == 0;
    if (const std::string fault = Fault(got, 0, ""); !fault.empty()) {
      faults.append(at).append("in.ini: ").append(fault).append("\n");
    } else if (sifted_done && Output() != sifted) {
      faults += at + "in.ini: a wrong tmp.ini\n";
    }
  }
  EXPECT_EQ(faults, "") << "from " << (start >> 10) << " KiB";
  EXPECT_TRUE(missing_done && sifted_done)
      << "no ordinary result up to " << (limit >> 10) << " KiB";
  EXPECT_EQ(ReadFile(Path("in.ini")), input);
}

}  // namespace
}  // namespace hotsift_test
