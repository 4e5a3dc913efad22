// Who may read or write tmp.ini: no one its input shuts out, at any
// moment of the run, whatever the groups, access lists and /proc are.
// Each check reads as the other user does, not from the mode bits.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace hotsift_test {
namespace {

const std::string kSifted = "k=v\r\nquicklist= b\r\nB\r\n";

// What `uid`, of the group `gid` alone, may do with `name` in `dir`: "r"
// or "-", then "w" or "-". The child starts in `dir`, so no directory
// above it need let that user in.
std::string AccessAs(const fs::path& dir, uid_t uid, gid_t gid, const std::string& name) {
  std::string got;
  for (const int flags : {O_RDONLY, O_WRONLY}) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(dir.c_str()) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 ||
          ::setuid(uid) != 0) {
        ::_exit(2);
      }
      ::_exit(::open(name.c_str(), flags | O_NONBLOCK | O_CLOEXEC) >= 0 ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) > 1) {
      ADD_FAILURE() << "could not try " << name << " as " << uid;
      return "??";
    }
    got += WEXITSTATUS(status) == 1 ? (flags == O_RDONLY ? 'r' : 'w') : '-';
  }
  return got;
}

// Whether `got` allows anything `limit` does not.
bool Exceeds(const std::string& got, const std::string& limit) {
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != '-' && limit[i] == '-') return true;
  }
  return false;
}

// Runs setfacl with `args` on `path`; false where the file system or the
// machine has no access lists.
bool Setfacl(std::vector<std::string> args, const std::string& path) {
  RunOptions options;
  options.argv = {"setfacl"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.argv.push_back(path);
  options.cwd = fs::path(path).parent_path().string();
  return Run(options).status == 0;
}

constexpr gid_t kTeam = 4210;
constexpr uid_t kInGroupUser = 4201;   // of the input's group
constexpr uid_t kOutGroupUser = 4202;  // of tmp.ini's group
constexpr uid_t kStranger = 4203;      // of neither

// What each reader may do with tmp.ini once the run is over: a member of
// the input's group, a member of tmp.ini's group, and a user of neither,
// whom the access lists below name. Each may do no more than with the
// input, and as much as the rule lets them.
TEST_F(CliTest, OutputGivesNoReaderWhatItsInputDenies) {
  if (::geteuid() != 0 || Runner() != nullptr) GTEST_SKIP() << "reads as other users";
  const gid_t runner = ::getegid();
  struct Case {
    const char* what;
    mode_t input;
    gid_t input_group;
    gid_t set_group_dir;  // 0: the directory is not set-group-ID
    bool existing;        // tmp.ini there before, of the runner's group, open to all
    const char* acl;      // on the input, or null
    const char* out_acl;  // on the directory as its default, or on tmp.ini there; or null
    const char* in_group;
    const char* out_group;
    const char* stranger;
  };
  const Case cases[] = {
      {"others read, its group may not; tmp.ini of another group", 0604, kTeam, 0, false, nullptr,
       nullptr, "--", "--", "--"},
      {"others read, its group may not; one group", 0604, runner, 0, false, nullptr, nullptr, "--",
       "--", "r-"},
      {"its group writes, others read; one group", 0664, runner, 0, false, nullptr, nullptr, "rw",
       "rw", "r-"},
      {"its group reads; set-group-ID directory of its group", 0640, kTeam, kTeam, false, nullptr,
       nullptr, "r-", "r-", "--"},
      {"its group writes, all read; set-group-ID directory of another group", 0664, runner, kTeam,
       false, nullptr, nullptr, "r-", "r-", "r-"},
      {"an access list lets a user read", 0600, runner, 0, false, "u:4203:r", nullptr, "--", "--",
       "--"},
      {"an access list lets a user write, its group reads", 0640, runner, 0, false, "u:4203:rw",
       nullptr, "--", "--", "--"},
      {"others read, its group may not; tmp.ini there, of another group", 0604, kTeam, 0, true,
       nullptr, nullptr, "--", "--", "--"},
      {"an access list lets a user read; tmp.ini there", 0604, runner, 0, true, "u:4203:r", nullptr,
       "--", "--", "--"},
      {"the directory's default access list lets a user write", 0640, kTeam, kTeam, false, nullptr,
       "u:4203:rw", "--", "--", "--"},
      {"tmp.ini there with an access list that lets a user write", 0644, runner, 0, true, nullptr,
       "u:4203:rw", "--", "--", "--"},
  };
  int skipped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("tmp.ini"));
    fs::remove(Path("in.ini"));
    WriteFile(Path("in.ini"), "quicklist= b\nB\nk=v\n");
    ASSERT_EQ(::chown(Path("in.ini").c_str(), ::geteuid(), c.input_group), 0);
    ASSERT_EQ(::chmod(Path("in.ini").c_str(), c.input), 0);
    if (c.acl != nullptr && !Setfacl({"-m", c.acl}, Path("in.ini"))) {
      ++skipped;
      continue;
    }
    const gid_t out_group = c.set_group_dir != 0 ? c.set_group_dir : runner;
    ASSERT_EQ(::chown(dir_.c_str(), ::geteuid(), out_group), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), c.set_group_dir != 0 ? 02711 : 0711), 0);
    if (c.existing) {
      WriteFile(Path("tmp.ini"), "old\r\n");
      ASSERT_EQ(::chmod(Path("tmp.ini").c_str(), 0666), 0);
    }
    // The directory's default list is the row's alone.
    (void)Setfacl({"-k"}, dir_.string());
    if (c.out_acl != nullptr && !(c.existing ? Setfacl({"-m", c.out_acl}, Path("tmp.ini"))
                                             : Setfacl({"-d", "-m", c.out_acl}, dir_.string()))) {
      ++skipped;
      continue;
    }
    RunOptions options;
    options.umask = 0;
    const RunResult got = Hotsift({"in.ini"}, options);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(Output(), kSifted);
    struct Reader {
      const char* who;
      uid_t uid;
      gid_t gid;
      const char* want;
    };
    const Reader readers[] = {
        {"a member of the input's group", kInGroupUser, c.input_group, c.in_group},
        {"a member of tmp.ini's group", kOutGroupUser, out_group, c.out_group},
        {"a user of neither", kStranger, kStranger, c.stranger}};
    for (const Reader& r : readers) {
      SCOPED_TRACE(r.who);
      const std::string input = AccessAs(dir_, r.uid, r.gid, "in.ini");
      const std::string output = AccessAs(dir_, r.uid, r.gid, "tmp.ini");
      EXPECT_FALSE(Exceeds(output, input)) << "tmp.ini " << output << ", in.ini " << input;
      EXPECT_EQ(output, r.want);
    }
  }
  if (skipped > 0) GTEST_SKIP() << skipped << " cases need access lists (setfacl)";
}

// A new tmp.ini is made private, and widened to what the rule gives only
// once its group is known: a reader the rule lets in in the end cannot
// open it the moment it is made, when its group may still be a wrong guess.
TEST_F(CliTest, NewOutputIsPrivateUntilItsGroupIsKnown) {
  if (::geteuid() != 0 || Runner() != nullptr) GTEST_SKIP() << "reads as other users";
  struct Case {
    const char* what;
    mode_t input;
    gid_t group;  // of the input, and of the directory, which is set-group-ID
    uid_t reader;
    gid_t reader_group;
    const char* after;
  };
  const Case cases[] = {
      {"all read", 0644, ::getegid(), kStranger, kStranger, "r-"},
      {"all read and write", 0666, ::getegid(), kStranger, kStranger, "rw"},
      {"its group writes; set-group-ID directory of its group", 0660, kTeam, kInGroupUser, kTeam,
       "rw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("tmp.ini"));
    WriteFile(Path("in.ini"), "quicklist= b\nB\nk=v\n");
    ASSERT_EQ(::chown(Path("in.ini").c_str(), ::geteuid(), c.group), 0);
    ASSERT_EQ(::chmod(Path("in.ini").c_str(), c.input), 0);
    ASSERT_EQ(::chown(dir_.c_str(), ::geteuid(), c.group), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 02711), 0);
    RunOptions options = Preloaded("HOTSIFT_PROBE=" + std::to_string(c.reader) + ":" +
                                   std::to_string(c.reader_group) + ":" + Path("probe"));
    options.umask = 0;
    const RunResult got = Hotsift({"in.ini"}, options);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(Output(), kSifted);
    EXPECT_EQ(ReadFile(Path("probe")), "--") << "as tmp.ini was made";
    EXPECT_EQ(AccessAs(dir_, c.reader, c.reader_group, "tmp.ini"), c.after) << "after the run";
  }
}

// Runs the tool on `args` in a mount namespace of its own with a tmpfs
// over /proc, as in a chroot or sandbox without procfs, and
// /proc/self/fd/0 to 63 links to `plant` if it is not empty.
RunResult HotsiftWithoutProcfs(const CliTest& test, const std::vector<std::string>& args,
                               const std::string& plant, RunOptions options = {}) {
  const std::string script =
      "mount -t tmpfs hotsift-test /proc && mkdir -p /proc/self/fd || exit 97\n"
      "if [ -n \"$HOTSIFT_PLANT\" ]; then i=0; while [ $i -lt 64 ]; do\n"
      "  ln -s \"$HOTSIFT_PLANT\" /proc/self/fd/$i || exit 97; i=$((i + 1)); done; fi\n"
      "exec \"$@\"\n";
  options.argv = {"unshare", "-m", "sh", "-c", script, "sh", CliTest::Exe()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.environment.push_back("HOTSIFT_PLANT=" + plant);
  options.cwd = test.dir_.string();
  return RunWithin(options);
}

// Where /proc is not procfs, tmp.ini is opened for writing by its name,
// checked to be the file looked at before anything is written; nothing
// planted in /proc is followed or waited on, and the input is never
// written nor emptied.
TEST_F(CliTest, OutputWithoutProcfs) {
  if (::geteuid() != 0 || Runner() != nullptr) GTEST_SKIP() << "mounts over /proc";
  // The same run with no argument shows whether the tool starts at all there.
  const RunResult usage = HotsiftWithoutProcfs(*this, {}, "");
  if (usage.status != kUsage || usage.err != kBanner) {
    GTEST_SKIP() << "the tool does not run cleanly without procfs here (the sanitizers read "
                    "it): "
                 << usage.err;
  }
  enum class There { kNothing, kFile, kFifo };
  struct Case {
    const char* what;
    There there;
    bool swap;          // tmp.ini swapped for a link to the input at the open for writing
    const char* plant;  // what /proc/self/fd/N lead to
    const char* message;
  };
  const std::string same = "Error: input file 'in.ini' is also the output file 'tmp.ini'.";
  const Case cases[] = {
      {"nothing there", There::kNothing, false, "", ""},
      {"a file there", There::kFile, false, "", ""},
      {"a file there, links in /proc to a FIFO", There::kFile, false, "fifo", ""},
      {"a file there, links in /proc to the input", There::kFile, false, "in.ini", ""},
      {"a file there, swapped for a link to the input", There::kFile, true, "", same.c_str()},
      {"a FIFO there with no reader", There::kFifo, false, "", kOpenError.c_str()},
  };
  const std::string input = "quicklist= b\nB\nk=v\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("tmp.ini"));
    fs::remove(Path("fifo"));
    fs::remove(Path("planted"));
    WriteFile(Path("in.ini"), input);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    if (c.there == There::kFile) WriteFile(Path("tmp.ini"), "old\r\n");
    if (c.there == There::kFifo) {
      ASSERT_EQ(::mkfifo(Path("tmp.ini").c_str(), 0600), 0);
    }
    const std::string plant = *c.plant != '\0' ? Path(c.plant) : "";
    RunOptions options;
    if (c.swap) {
      fs::create_symlink("in.ini", Path("planted"));
      options = Preloaded("HOTSIFT_SWAP=planted");
      options.environment.emplace_back("HOTSIFT_SWAP_AT=write");
    }
    const WriteWatch watch(Path("in.ini"));
    const RunResult got = HotsiftWithoutProcfs(*this, {"in.ini"}, plant, options);
    EXPECT_EQ(ReadFile(Path("in.ini")), input);
    // Only a name swapped at that moment may still lead there.
    if (!c.swap) {
      EXPECT_FALSE(watch.OpenedForWriting());
    }
    if (*c.message != '\0') {
      ExpectFailure(got, kFileError, c.message);
      continue;
    }
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(Output(), kSifted);
  }
}

}  // namespace
}  // namespace hotsift_test
