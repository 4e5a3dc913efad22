#include "rewrite.h"

#include <new>
#include <string>

#include "entry_set.h"
#include "hotlist_entry.h"
#include "platform.h"

namespace hotsift {
namespace {

enum class Phase { kReading, kStoring, kSorting, kWriting };

SiftOutcome NoMemory(Phase phase) {
  switch (phase) {
    case Phase::kReading:
      return SiftOutcome::kNoMemoryReading;
    case Phase::kStoring:
      return SiftOutcome::kNoMemoryStoring;
    case Phase::kSorting:
      return SiftOutcome::kNoMemorySorting;
    case Phase::kWriting:
      break;
  }
  return SiftOutcome::kNoMemoryWriting;
}

}  // namespace

SiftOutcome Sift(LineReader& reader, LineWriter& writer) {
  Phase phase = Phase::kReading;
  try {
    EntrySet entries;
    std::string marker;  // the marker line, while its companion is read
    bool orphan = false;
    std::string_view line;
    for (;;) {
      phase = Phase::kReading;
      LineReader::Status status = reader.Next(line);
      if (status == LineReader::Status::kError) return SiftOutcome::kReadError;
      if (status == LineReader::Status::kEnd) break;
      const size_t key_start = KeyStart(line);
      if (key_start == kNotMarker) {
        phase = Phase::kWriting;
        if (!writer.Write(line)) return SiftOutcome::kWriteError;
        continue;
      }
      phase = Phase::kStoring;
      marker.assign(line);
      phase = Phase::kReading;
      status = reader.Next(line);
      if (status == LineReader::Status::kError) return SiftOutcome::kReadError;
      if (status == LineReader::Status::kEnd) {
        orphan = true;
        break;
      }
      phase = Phase::kStoring;
      entries.Add({marker, key_start, line});
    }
    phase = Phase::kSorting;
    entries.Order();
    phase = Phase::kWriting;
    for (size_t i = 0; i < entries.size(); ++i) {
      const HotlistEntry entry = entries[i];
      if (!writer.Write(entry.marker_line) || !writer.Write(entry.companion)) {
        return SiftOutcome::kWriteError;
      }
    }
    // Kept last, so a second run over the output changes nothing.
    if (orphan && !writer.Write(marker)) return SiftOutcome::kWriteError;
    return SiftOutcome::kDone;
  } catch (const std::bad_alloc&) {
    return NoMemory(phase);
  }
}

int RewriteFile(const char* input_name, Console& console) {
  InputFile input;
  if (!input.Open(input_name)) {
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
    case OutputFile::OpenResult::kFailed:
      console.Line({"Error opening output file '", kOutputName, "'."});
      return kStatusFileError;
  }
  SiftOutcome outcome;
  {
    // Scoped so that their memory is back before anything is reported.
    LineReader reader(input, input.kind());
    LineWriter writer(output);
    outcome = Sift(reader, writer);
  }
  const bool closed = output.Close();
  input.Close();
  if (outcome == SiftOutcome::kDone && !closed) outcome = SiftOutcome::kWriteError;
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

}  // namespace hotsift
