// What a run of the tool does with its arguments: the banner for a wrong
// count, else the sift pass from the named file to tmp.ini, with every
// outcome reported on the console and given as the exit status.
#ifndef HOTSIFT_RUN_H_
#define HOTSIFT_RUN_H_

#include <string>
#include <vector>

#include "console.h"
#include "sift.h"

namespace hotsift {

// Exit statuses.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusUsage = 1;
inline constexpr int kStatusFileError = -1;
inline constexpr int kStatusOutOfMemory = 3;

inline constexpr char kOutputName[] = "tmp.ini";

// Tells the outcome of a pass over `input_name` on the console, as one
// line unless it is done, and gives the exit status for it.
int Report(SiftOutcome outcome, Name input_name, Console& console);

// `args` are those after the tool's own name.
[[nodiscard]] int Run(const std::vector<std::string>& args, Console& console);

// The tool as main runs it: the arguments taken from the command line,
// with memory running out there reported like anywhere else, then Run.
[[nodiscard]] int RunCommandLine(int argc, char** argv, Console& console);

}  // namespace hotsift

#endif  // HOTSIFT_RUN_H_
