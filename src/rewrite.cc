/*
 * Copies ordinary lines to the output as they are read, holds back each marker line with the line
 * after it, and writes those pairs once the input has ended and they are ordered. Sift runs this
 * pass and returns its result as a SiftOutcome, including a std::bad_alloc it catches. RewriteFile
 * opens the files, runs Sift, closes them and turns the outcome into a console line and an exit
 * status.
 */
#include "rewrite.h"

#include <new>
#include <string>

#include "entry_set.h"
#include "hotlist_entry.h"
#include "platform.h"

namespace hotsift {

// With M1 and M2 as markers, the lines A, M1, x, B, M2 come out as A, B, M1, x, M2.
SiftOutcome Sift(LineReader& reader, LineWriter& writer) {
  // What running out of memory now would be reported as.
  SiftOutcome no_memory = SiftOutcome::kNoMemoryReading;
  try {
    EntrySet entries;
    std::string marker;  // the marker line, while its companion is read
    bool orphan = false;
    std::string_view line;
    for (;;) {
      no_memory = SiftOutcome::kNoMemoryReading;
      LineReader::Status status = reader.Next(line);
      if (status == LineReader::Status::kError) return SiftOutcome::kReadError;
      if (status == LineReader::Status::kEnd) break;
      const size_t key_start = KeyStart(line);
      if (key_start == kNotMarker) {
        no_memory = SiftOutcome::kNoMemoryWriting;
        if (!writer.Write(line)) return SiftOutcome::kWriteError;
        continue;
      }
      no_memory = SiftOutcome::kNoMemoryStoring;
      // The next read reassigns line, so the marker's text is copied first; key_start is an offset
      // and fits the copy too.
      marker.assign(line);
      no_memory = SiftOutcome::kNoMemoryReading;
      // The companion is taken whatever it holds: a marker directly after a marker is not tested
      // with KeyStart.
      status = reader.Next(line);
      if (status == LineReader::Status::kError) return SiftOutcome::kReadError;
      if (status == LineReader::Status::kEnd) {
        orphan = true;
        break;
      }
      no_memory = SiftOutcome::kNoMemoryStoring;
      entries.Add({marker, key_start, line});
    }
    no_memory = SiftOutcome::kNoMemorySorting;
    entries.Order();
    no_memory = SiftOutcome::kNoMemoryWriting;
    // Reached only after the whole input was read, so a read error leaves none of the pairs in the
    // output.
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
    // Names the step that was running: a throw from entries.Add gives kNoMemoryStoring.
    return no_memory;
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
  // A failed close counts only after a complete pass; an earlier kReadError, say, stays the
  // reported cause.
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
  // Every enumerator returns above; this covers a value outside the enum.
  return kStatusFileError;
}

}  // namespace hotsift
