// The man page's examples, run as a user would type them from the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace hotsift_test {
namespace {

using ManExamplesTest = CliTest;

// A line of an example as typed: the roff escapes turned into their
// characters; empty when it holds one not known here.
std::optional<std::string> Typed(const std::string& line) {
  struct Escape {
    std::string roff;
    char typed;
  };
  const Escape escapes[] = {{"\\-", '-'}, {"\\(aq", '\''}, {"\\(dq", '"'}, {"\\e", '\\'}};
  std::string typed;
  for (size_t i = 0; i < line.size();) {
    if (line[i] != '\\') {
      typed += line[i++];
      continue;
    }
    bool known = false;
    for (const Escape& e : escapes) {
      if (line.compare(i, e.roff.size(), e.roff) == 0) {
        typed += e.typed;
        i += e.roff.size();
        known = true;
        break;
      }
    }
    if (!known) return std::nullopt;
  }
  return typed;
}

// The commands of the page's EXAMPLES section, one for each .EX block.
std::vector<std::string> ExampleCommands(const std::string& page) {
  std::vector<std::string> commands;
  std::istringstream lines(page);
  std::string line;
  bool in_examples = false;
  bool in_block = false;
  while (std::getline(lines, line)) {
    if (line.starts_with(".SH")) {
      in_examples = line == ".SH EXAMPLES";
    } else if (in_examples && line == ".EX") {
      in_block = true;
      commands.emplace_back();
    } else if (line == ".EE") {
      in_block = false;
    } else if (in_block) {
      const std::optional<std::string> typed = Typed(line);
      EXPECT_TRUE(typed.has_value()) << "an escape not known here: " << line;
      commands.back() += typed.value_or("") + "\n";
    }
  }
  return commands;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Two scripts in one directory, each replacing its own input with the
// result over and over, as the page says to: every time, each input must
// end up holding exactly its own result.
TEST_F(ManExamplesTest, ReplacingTheInputBesideAnotherScript) {
  if (Runner() != nullptr) GTEST_SKIP() << "runs the tool from a POSIX shell";
  constexpr int kRuns = 60;
  std::string example;
  for (const std::string& command : ExampleCommands(ReadFile(HOTSIFT_MAN_PAGE))) {
    if (command.find("mv tmp.ini") != std::string::npos) example = command;
  }
  ASSERT_NE(example.find("explore.ini"), std::string::npos)
      << "no example puts tmp.ini in place of explore.ini";

  struct Job {
    std::string name;
    std::string input;
    std::string sifted;
  };
  // Of different lengths, so that a partial or the other's file shows.
  std::string long_input = "[b]\n";
  std::string long_sifted = "[b]\r\n";
  for (int i = 0; i < 2000; ++i) {
    const std::string line = "k=" + std::to_string(i);
    long_input.append(line).append("\n");
    long_sifted.append(line).append("\r\n");
  }
  long_input += "quicklist= z\nZ\nquicklist= y\nY\n";
  long_sifted += "quicklist= y\r\nY\r\nquicklist= z\r\nZ\r\n";
  const Job jobs[] = {
      {"a.ini", "[a]\nquicklist= b\nB\nquicklist= a\nA\n",
       "[a]\r\nquicklist= a\r\nA\r\nquicklist= b\r\nB\r\n"},
      {"b.ini", long_input, long_sifted},
  };
  std::string script;
  for (const Job& job : jobs) {
    WriteFile(Path(job.name + ".in"), job.input);
    WriteFile(Path(job.name + ".sifted"), job.sifted);
    const std::string& n = job.name;
    script += "(\nwrong=0\nfor i in $(seq " + std::to_string(kRuns) + "); do\n";
    script.append("  cp ").append(n).append(".in ").append(n).append(" || exit 1\n");
    script += "  " + Replaced(example, "explore.ini", n);
    script.append("  cmp -s ").append(n).append(" ").append(n).append(".sifted");
    script.append(" || wrong=$((wrong + 1))\n");
    script += "done\n";
    script += "[ $wrong = 0 ] || echo \"" + n + ": not its own result after $wrong of " +
              std::to_string(kRuns) + " runs\"\n";
    script += ") &\n";
  }
  script += "wait\n";

  fs::create_directory(Path("bin"));
  fs::create_symlink(fs::absolute(Exe()), Path("bin/hotsift"));
  RunOptions options;
  options.argv = {"bash", "-c", script};
  options.cwd = dir_.string();
  const char* const path = std::getenv("PATH");
  options.environment = {"PATH=" + Path("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
  const RunResult got = hotsift_test::Run(options);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "");
}

}  // namespace
}  // namespace hotsift_test
