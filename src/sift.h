// The sift pass: ordinary lines copied in order, then the entries sorted
// by key with the first of equal keys kept, then a marker line that had
// no line after it. Lines in, lines out: no files, no console.
#ifndef HOTSIFT_SIFT_H_
#define HOTSIFT_SIFT_H_

#include "line_reader.h"
#include "line_writer.h"

namespace hotsift {

enum class SiftOutcome {
  kDone,
  kReadError,
  kWriteError,
  kNoMemoryReading,
  kNoMemoryStoring,
  kNoMemorySorting,
  kNoMemoryWriting,
};

// The whole pass; the caller owns and closes what is behind both.
[[nodiscard]] SiftOutcome Sift(LineReader& reader, LineWriter& writer);

}  // namespace hotsift

#endif  // HOTSIFT_SIFT_H_
