#include "sift.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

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
    // Copied by the set at once: reading the companion reuses the line.
    const SiftOutcome started = Guarded(SiftOutcome::kNoMemoryStoring, [&] {
      entries.Start(line, key_start);
      return kGoOn;
    });
    if (started != kGoOn) return started;
    if (const SiftOutcome o = Read(reader, line, status); o != kGoOn) return o;
    if (status == LineReader::Status::kEnd) {
      return Guarded(SiftOutcome::kNoMemoryStoring, [&] {
        orphan = entries.started();
        return kGoOn;
      });
    }
    const SiftOutcome finished = Guarded(SiftOutcome::kNoMemoryStoring, [&] {
      entries.Finish(line);
      return kGoOn;
    });
    if (finished != kGoOn) return finished;
  }
}

// Entry lines are gathered a batch at a time before any is written: each
// write evicts much of what the walk over the entries had fetched, so the
// walk runs between writes as seldom as it can. A batch takes a 16th of
// the entries' bytes, within these bounds, so that its memory stays a
// small part of theirs; an entry larger than that makes a batch alone.
constexpr size_t kLeastBatch = size_t{1} << 16;
constexpr size_t kMostBatch = size_t{1} << 24;

class Batch {
 public:
  // Room for about `bytes` of lines, or the least when memory has no room
  // for more: a larger batch only saves time. Throws std::bad_alloc.
  explicit Batch(size_t bytes) {
    try {
      Reserve(std::clamp(bytes / 16, kLeastBatch, kMostBatch));
    } catch (const std::bad_alloc&) {
      Reserve(kLeastBatch);
    }
  }
  bool full() const { return bytes_.size() >= limit_ || ends_.size() + 2 > ends_.capacity(); }
  // Throws std::bad_alloc.
  void Add(const EntrySet& entries, size_t i) {
    ends_.push_back(entries.AppendTo(i, kLineEnd, bytes_));
    ends_.push_back(bytes_.size());
  }
  SiftOutcome WriteAndClear(LineWriter& writer) {
    size_t begin = 0;
    for (const size_t end : ends_) {
      if (!writer.WriteEnded(std::string_view(bytes_).substr(begin, end - begin))) {
        return SiftOutcome::kWriteError;
      }
      begin = end;
    }
    ends_.clear();
    bytes_.clear();
    if (bytes_.capacity() > 2 * limit_) std::string().swap(bytes_);  // after a large entry
    return kGoOn;
  }

 private:
  // Reserved whole, with room past the limit for the entry that reaches
  // it, so that a batch of entries of a usual size never grows.
  void Reserve(size_t bytes) {
    bytes_.reserve(bytes + kLeastBatch);
    ends_.reserve(bytes / 32);
    limit_ = bytes;
  }

  std::string bytes_;
  std::vector<size_t> ends_;
  size_t limit_ = 0;
};

SiftOutcome WriteEntries(LineWriter& writer, const EntrySet& entries, std::string_view orphan) {
  std::unique_ptr<Batch> batch;
  const SiftOutcome made = Guarded(SiftOutcome::kNoMemoryWriting, [&] {
    batch = std::make_unique<Batch>(entries.stored_bytes());
    return kGoOn;
  });
  if (made != kGoOn) return made;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (batch->full()) {
      if (const SiftOutcome o = batch->WriteAndClear(writer); o != kGoOn) return o;
    }
    const SiftOutcome added = Guarded(SiftOutcome::kNoMemoryWriting, [&] {
      batch->Add(entries, i);
      return kGoOn;
    });
    if (added != kGoOn) return added;
  }
  if (const SiftOutcome o = batch->WriteAndClear(writer); o != kGoOn) return o;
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
