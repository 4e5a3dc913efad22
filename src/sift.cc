#include "sift.h"

#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "entry_set.h"
#include "hotlist_entry.h"

namespace hotsift {
namespace {

constexpr SiftOutcome kGoOn = SiftOutcome::kDone;

// Runs one step of the pass: memory running out inside it is reported as
// `no_memory`, so each kind of step names its own shortage.
template <typename Step>
SiftOutcome Guarded(SiftOutcome no_memory, Step step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return no_memory;
  }
}

SiftOutcome WriteLine(LineWriter& writer, const SplitLine& line) {
  return Guarded(SiftOutcome::kNoMemoryWriting,
                 [&] { return writer.Write(line) ? kGoOn : SiftOutcome::kWriteError; });
}

// Copies the ordinary lines and collects the entries; a marker line on
// the last line is left in `orphan`. One guard for the whole loop, each
// step naming the shortage it would meet: profiles put most of the time
// between two writes on the returns up the stack from the system's write,
// so the loop keeps as few calls as it can between itself and the write.
SiftOutcome Collect(LineReader& reader, LineWriter& writer, EntrySet& entries,
                    std::optional<SplitLine>& orphan) {
  SiftOutcome short_of = SiftOutcome::kNoMemoryReading;
  try {
    std::string_view line;
    for (;;) {
      short_of = SiftOutcome::kNoMemoryReading;
      if (const LineReader::Status s = reader.Next(line); s != LineReader::Status::kLine) {
        return s == LineReader::Status::kEnd ? kGoOn : SiftOutcome::kReadError;
      }
      const size_t key_start = KeyStart(line);
      if (key_start == kNotMarker) {
        short_of = SiftOutcome::kNoMemoryWriting;
        if (!writer.Write(SplitLine{{}, line})) return SiftOutcome::kWriteError;
        continue;
      }
      entries.Reached(reader.taken(), reader.expected());
      short_of = SiftOutcome::kNoMemoryStoring;
      // Kept by the set at once: reading the companion reuses the line.
      const SplitLine marker = entries.Start(line, key_start);
      short_of = SiftOutcome::kNoMemoryReading;
      if (const LineReader::Status s = reader.Next(line); s != LineReader::Status::kLine) {
        if (s == LineReader::Status::kError) return SiftOutcome::kReadError;
        orphan = marker;
        return kGoOn;
      }
      short_of = SiftOutcome::kNoMemoryStoring;
      entries.Finish(line);
    }
  } catch (const std::bad_alloc&) {
    return short_of;
  }
}

SiftOutcome Order(EntrySet& entries) {
  return Guarded(SiftOutcome::kNoMemorySorting, [&] {
    entries.Order();
    return kGoOn;
  });
}

// A batch of entry lines takes up to this share of the entries' bytes.
constexpr size_t kBatchShare = 16;

// The entries go out in batches: each batch is gathered from the set in
// one go, while the entries it reaches for are fetched side by side. The
// writes of a batch evict what the walk had fetched, lines and address
// translations alike, so a larger batch starts cold less often; it grows
// with the entries so that its memory stays a small part of theirs.
SiftOutcome WriteEntries(LineWriter& writer, const EntrySet& entries,
                         std::optional<SplitLine> orphan) {
  std::unique_ptr<LineBatch> batch;
  const auto make = [&] {
    try {
      batch = std::make_unique<LineBatch>(entries.stored_bytes() / kBatchShare);
    } catch (const std::bad_alloc&) {
      // A larger batch only saves time: without room for it, the least will do.
      batch = std::make_unique<LineBatch>();
    }
    return kGoOn;
  };
  if (const SiftOutcome o = Guarded(SiftOutcome::kNoMemoryWriting, make); o != kGoOn) return o;
  const auto put = [&](const SplitLine& line) {
    if (batch->Add(line)) return kGoOn;
    if (!writer.Write(*batch)) return SiftOutcome::kWriteError;
    batch->Clear();
    return batch->Add(line) ? kGoOn : WriteLine(writer, line);
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const KeptEntry entry = entries[i];
    if (const SiftOutcome o = put(entry.marker_line); o != kGoOn) return o;
    if (const SiftOutcome o = put(entry.companion); o != kGoOn) return o;
  }
  if (!writer.Write(*batch)) return SiftOutcome::kWriteError;
  // Kept last, so a second run over the output changes nothing.
  return orphan ? WriteLine(writer, *orphan) : kGoOn;
}

}  // namespace

SiftOutcome Sift(LineReader& reader, LineWriter& writer) {
  EntrySet entries;
  std::optional<SplitLine> orphan;
  SiftOutcome outcome = Collect(reader, writer, entries, orphan);
  if (outcome == kGoOn) outcome = Order(entries);
  if (outcome == kGoOn) outcome = WriteEntries(writer, entries, orphan);
  return outcome;
}

}  // namespace hotsift
