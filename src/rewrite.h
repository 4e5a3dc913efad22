// The rewrite pass: ordinary lines copied in order, then the quick-list
// entries sorted, then a marker line that had no line after it.
#ifndef HOTSIFT_REWRITE_H_
#define HOTSIFT_REWRITE_H_

#include <string_view>

#include "console.h"
#include "line_reader.h"
#include "line_writer.h"

namespace hotsift {

// Exit statuses.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusUsage = 1;
inline constexpr int kStatusFileError = -1;
inline constexpr int kStatusOutOfMemory = 3;

inline constexpr char kOutputName[] = "tmp.ini";

enum class SiftOutcome {
  kDone,
  kReadError,
  kWriteError,
  kNoMemoryReading,
  kNoMemoryStoring,
  kNoMemorySorting,
  kNoMemoryWriting,
};

// The whole pass over lines; the caller owns and closes both files.
[[nodiscard]] SiftOutcome Sift(LineReader& reader, LineWriter& writer);

// Opens `input_name` and tmp.ini, runs the pass, closes both, and reports
// on the console; gives the exit status.
[[nodiscard]] int RewriteFile(const char* input_name, Console& console);

}  // namespace hotsift

#endif  // HOTSIFT_REWRITE_H_
