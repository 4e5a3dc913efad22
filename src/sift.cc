#include "sift.h"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "entry_set.h"
#include "hotlist_entry.h"

namespace hotsift {
namespace {

constexpr SiftOutcome kGoOn = SiftOutcome::kDone;

// Runs one step of the pass: memory running out inside it is reported as
// `no_memory`, so each kind of step names its own shortage. A step that
// gives no outcome goes on when it returns.
template <typename Step>
[[gnu::always_inline]] inline SiftOutcome Guarded(SiftOutcome no_memory, Step step) {
  try {
    if constexpr (std::is_void_v<decltype(step())>) {
      step();
      return kGoOn;
    } else {
      return step();
    }
  } catch (const std::bad_alloc&) {
    return no_memory;
  }
}

[[gnu::always_inline]] inline SiftOutcome Read(LineReader& reader, std::string_view& line,
                                               LineReader::Status& status) {
  return Guarded(SiftOutcome::kNoMemoryReading, [&] {
    status = reader.Next(line);
    return status == LineReader::Status::kError ? SiftOutcome::kReadError : kGoOn;
  });
}

[[gnu::always_inline]] inline SiftOutcome Write(LineWriter& writer, std::string_view line) {
  return Guarded(SiftOutcome::kNoMemoryWriting,
                 [&] { return writer.Write(line) ? kGoOn : SiftOutcome::kWriteError; });
}

// Once this share of a large input is read, the entries kept so far tell
// how many keys the whole holds, and the set's index is sized for them at
// once. A smaller input grows its index at too little cost to guess.
constexpr uint64_t kSampleShare = 16;
constexpr uint64_t kLeastSampled = uint64_t{8} << 20;

// Copies the ordinary lines and collects the entries; a marker line on
// the last line is left in `orphan`.
SiftOutcome Collect(LineReader& reader, LineWriter& writer, EntrySet& entries,
                    std::string& orphan) {
  std::string_view line;
  LineReader::Status status = LineReader::Status::kLine;
  const uint64_t total = reader.size_hint();
  uint64_t sample_at = total >= kLeastSampled ? total / kSampleShare : UINT64_MAX;
  for (;;) {
    if (const SiftOutcome o = Read(reader, line, status); o != kGoOn) return o;
    if (status == LineReader::Status::kEnd) return kGoOn;
    if (reader.bytes_read() >= sample_at) {
      sample_at = UINT64_MAX;
      const SiftOutcome sized = Guarded(SiftOutcome::kNoMemoryStoring,
                                        [&] { entries.Expect(reader.bytes_read(), total); });
      if (sized != kGoOn) return sized;
    }
    const size_t key_start = KeyStart(line);
    if (key_start == kNotMarker) {
      if (const SiftOutcome o = Write(writer, line); o != kGoOn) return o;
      continue;
    }
    // Copied by the set at once: reading the companion reuses the line.
    const SiftOutcome started =
        Guarded(SiftOutcome::kNoMemoryStoring, [&] { entries.Start(line, key_start); });
    if (started != kGoOn) return started;
    if (const SiftOutcome o = Read(reader, line, status); o != kGoOn) return o;
    if (status == LineReader::Status::kEnd) {
      return Guarded(SiftOutcome::kNoMemoryStoring, [&] { orphan = entries.StartedMarkerLine(); });
    }
    const SiftOutcome finished =
        Guarded(SiftOutcome::kNoMemoryStoring, [&] { entries.Finish(line); });
    if (finished != kGoOn) return finished;
  }
}

// Entry lines are gathered until they reach this many bytes, and only
// then written: each write evicts much of what the walk over the entries
// had fetched, so the walk runs between writes as seldom as it can. More
// would hold more memory for lines already written.
constexpr size_t kBatch = size_t{1} << 18;

// Writes the gathered lines, each ending at one of `ends`, and clears them.
SiftOutcome WriteBatch(LineWriter& writer, std::string& lines, std::vector<size_t>& ends) {
  size_t begin = 0;
  for (const size_t end : ends) {
    if (!writer.WriteEnded(std::string_view(lines).substr(begin, end - begin))) {
      return SiftOutcome::kWriteError;
    }
    begin = end;
  }
  lines.clear();
  ends.clear();
  return kGoOn;
}

SiftOutcome WriteEntries(LineWriter& writer, const EntrySet& entries, std::string_view orphan) {
  std::string lines;
  std::vector<size_t> ends;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (lines.size() >= kBatch) {
      if (const SiftOutcome o = WriteBatch(writer, lines, ends); o != kGoOn) return o;
    }
    const SiftOutcome added = Guarded(SiftOutcome::kNoMemoryWriting, [&] {
      ends.push_back(entries.AppendTo(i, kLineEnd, lines));
      ends.push_back(lines.size());
    });
    if (added != kGoOn) return added;
  }
  if (const SiftOutcome o = WriteBatch(writer, lines, ends); o != kGoOn) return o;
  // Kept last, so a second run over the output changes nothing.
  return orphan.empty() ? kGoOn : Write(writer, orphan);  // a marker line is never empty
}

}  // namespace

SiftOutcome Sift(LineReader& reader, LineWriter& writer) {
  EntrySet entries;
  std::string orphan;
  SiftOutcome outcome = Collect(reader, writer, entries, orphan);
  if (outcome == kGoOn) {
    outcome = Guarded(SiftOutcome::kNoMemorySorting, [&] { entries.Order(); });
  }
  if (outcome == kGoOn) outcome = WriteEntries(writer, entries, orphan);
  return outcome;
}

}  // namespace hotsift
