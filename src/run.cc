#include "run.h"

#include <cstdlib>
#include <new>

#include "line_reader.h"
#include "line_writer.h"
#include "platform.h"
#include "sift.h"
#include "usage.h"

namespace hotsift {

int Report(SiftOutcome outcome, Name input_name, Console& console) {
  switch (outcome) {
    case SiftOutcome::kDone:
      return kStatusDone;
    case SiftOutcome::kReadError:
      console.Line({"Error reading input file '", input_name, "'."});
      return kStatusFileError;
    case SiftOutcome::kWriteError:
      console.Line({"Error writing output file '", kOutputName, "'."});
      return kStatusFileError;
    case SiftOutcome::kNoMemoryReading:
      console.Line({"Error: out of memory while reading input file '", input_name, "'."});
      return kStatusOutOfMemory;
    case SiftOutcome::kNoMemoryStoring:
      console.Line({"Error: out of memory while storing a quicklist entry."});
      return kStatusOutOfMemory;
    case SiftOutcome::kNoMemorySorting:
      console.Line({"Error: out of memory while sorting the quicklist entries."});
      return kStatusOutOfMemory;
    case SiftOutcome::kNoMemoryWriting:
      console.Line({"Error: out of memory while writing output file '", kOutputName, "'."});
      return kStatusOutOfMemory;
  }
  return kStatusFileError;
}

namespace {

int SiftFile(const char* input_path, Console& console) {
  const Name input_name{input_path};
  InputFile input;
  if (!input.Open(input_path)) {
    console.Line({"Error opening input file '", input_name, "'."});
    return kStatusFileError;
  }
  OutputFile output;
  switch (output.Open(kOutputName, input)) {
    case OutputFile::OpenResult::kOpened:
      break;
    case OutputFile::OpenResult::kSameAsInput:
      console.Line(
          {"Error: input file '", input_name, "' is also the output file '", kOutputName, "'."});
      return kStatusFileError;
    case OutputFile::OpenResult::kInUse:
      console.Line({"Error: output file '", kOutputName, "' is in use by another run."});
      return kStatusFileError;
    case OutputFile::OpenResult::kFailed:
      console.Line({"Error opening output file '", kOutputName, "'."});
      return kStatusFileError;
  }
  SiftOutcome outcome;
  {
    // Scoped so that their memory is back before anything is reported.
    LineReader reader(input);
    LineWriter writer(output);
    outcome = Sift(reader, writer);
  }
  const bool closed = output.Close();
  input.Close();
  if (outcome == SiftOutcome::kDone && !closed) outcome = SiftOutcome::kWriteError;
  return Report(outcome, input_name, console);
}

// Raising std::bad_alloc needs memory of its own: the C++ runtime sets
// aside an emergency pool for it at start-up (72704 bytes in GCC 12's, on
// 64-bit systems) and goes without when that fails; a later shortage
// could then not even be reported, and would abort the run. Memory that
// short now means it may have failed.
bool HasRoomToRaise() {
  constexpr size_t kExceptionPool = 72704;
  // Volatile, so that the compiler may not drop the request as unused.
  void* volatile block = std::malloc(kExceptionPool);
  const bool had = block != nullptr;
  std::free(block);
  return had;
}

}  // namespace

int Run(const std::vector<std::string>& args, Console& console) {
  if (args.size() != 1) {
    WriteUsage(console);
    return kStatusUsage;
  }
  return SiftFile(args[0].c_str(), console);
}

int RunCommandLine(int argc, char** argv, Console& console) {
  if (!HasRoomToRaise()) {
    console.Line({"Error: out of memory while starting."});
    return kStatusOutOfMemory;
  }
  std::vector<std::string> args;
  try {
    args = Arguments(argc, argv);
  } catch (const std::bad_alloc&) {
    console.Line({"Error: out of memory while reading the command line."});
    return kStatusOutOfMemory;
  }
  return Run(args, console);
}

}  // namespace hotsift
