#include "sift.h"

#include <new>
#include <string_view>

#include "entry_set.h"
#include "hotlist_entry.h"

namespace hotsift {
namespace {

constexpr SiftOutcome kGoOn = SiftOutcome::kDone;

// Runs one step of the pass: memory running out inside it is reported as
// `no_memory`, so each kind of step names its own shortage.
template <typename Step>
[[gnu::always_inline]] inline SiftOutcome Guarded(SiftOutcome no_memory, Step step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return no_memory;
  }
}

[[gnu::always_inline]] inline SiftOutcome Read(LineReader& reader, std::string_view& line, LineReader::Status& status) {
  return Guarded(SiftOutcome::kNoMemoryReading, [&] {
    status = reader.Next(line);
    return status == LineReader::Status::kError ? SiftOutcome::kReadError : kGoOn;
  });
}

[[gnu::always_inline]] inline SiftOutcome Write(LineWriter& writer, std::string_view line) {
  return Guarded(SiftOutcome::kNoMemoryWriting,
                 [&] { return writer.Write(line) ? kGoOn : SiftOutcome::kWriteError; });
}

// Copies the ordinary lines and collects the entries; a marker line on
// the last line is left in `orphan`.
SiftOutcome Collect(LineReader& reader, LineWriter& writer, EntrySet& entries,
                    std::string_view& orphan) {
  std::string_view line;
  LineReader::Status status = LineReader::Status::kLine;
  for (;;) {
    if (const SiftOutcome o = Read(reader, line, status); o != kGoOn) return o;
    if (status == LineReader::Status::kEnd) return kGoOn;
    const size_t key_start = KeyStart(line);
    if (key_start == kNotMarker) {
      if (const SiftOutcome o = Write(writer, line); o != kGoOn) return o;
      continue;
    }
    // Kept by the set at once: reading the companion reuses the line.
    std::string_view marker;
    const SiftOutcome started = Guarded(SiftOutcome::kNoMemoryStoring, [&] {
      marker = entries.Start(line, key_start);
      return kGoOn;
    });
    if (started != kGoOn) return started;
    if (const SiftOutcome o = Read(reader, line, status); o != kGoOn) return o;
    if (status == LineReader::Status::kEnd) {
      orphan = marker;
      return kGoOn;
    }
    const SiftOutcome finished = Guarded(SiftOutcome::kNoMemoryStoring, [&] {
      entries.Finish(line);
      return kGoOn;
    });
    if (finished != kGoOn) return finished;
  }
}

SiftOutcome WriteEntries(LineWriter& writer, const EntrySet& entries, std::string_view orphan) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const HotlistEntry entry = entries[i];
    if (const SiftOutcome o = Write(writer, entry.marker_line); o != kGoOn) return o;
    if (const SiftOutcome o = Write(writer, entry.companion); o != kGoOn) return o;
  }
  // Kept last, so a second run over the output changes nothing.
  return orphan.empty() ? kGoOn : Write(writer, orphan);  // a marker line is never empty
}

}  // namespace

SiftOutcome Sift(LineReader& reader, LineWriter& writer) {
  EntrySet entries;
  std::string_view orphan;
  SiftOutcome outcome = Collect(reader, writer, entries, orphan);
  if (outcome == kGoOn) {
    outcome = Guarded(SiftOutcome::kNoMemorySorting, [&] {
      entries.Order();
      return kGoOn;
    });
  }
  if (outcome == kGoOn) outcome = WriteEntries(writer, entries, orphan);
  return outcome;
}

}  // namespace hotsift
