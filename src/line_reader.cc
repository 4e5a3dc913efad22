#include "line_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace hotsift {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kCtrlZ = '\x1a';

}  // namespace

std::string_view LineReader::DropCarriageReturns(char* data, size_t size) {
  char* const end = data + size;
  char* out = static_cast<char*>(std::memchr(data, kCarriageReturn, size));
  if (out == nullptr) return {data, size};
  if (out == end - 1) return {data, size - 1};
  for (const char* in = out + 1; in < end;) {
    const char* next = static_cast<const char*>(std::memchr(in, kCarriageReturn, end - in));
    const char* stop = next != nullptr ? next : end;
    std::memmove(out, in, stop - in);
    out += stop - in;
    in = stop + 1;
  }
  return {data, static_cast<size_t>(out - data)};
}

LineReader::LineReader(ByteSource& source, size_t chunk)
    : source_(source), kind_(source.kind()), chunk_(std::max<size_t>(chunk, 2)) {}

std::optional<LineReader::Status> LineReader::AfterBuffer(std::string_view& line) {
  if (failed_) return Status::kError;
  if (source_done_) {
    if (begin_ == end_) return Status::kEnd;
    line = WithoutCarriageReturns(buffer_.get() + begin_, end_ - begin_);
    begin_ = scan_ = end_;
    // CR bytes alone after the last line feed make no line.
    return line.empty() ? Status::kEnd : Status::kLine;
  }
  if (!Fill()) failed_ = true;
  return std::nullopt;
}

void LineReader::MakeRoom() {
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    scan_ -= begin_;
    end_ -= begin_;
    clean_ = clean_ > begin_ ? clean_ - begin_ : 0;
    begin_ = 0;
  }
  // One spare byte for a held Ctrl-Z in front of the next read.
  if (capacity_ - end_ >= chunk_ / 2 + 1) return;
  // What is left is the start of one line, without a line feed: before
  // the buffer grows for it, its CR bytes give their room back, each
  // looked at once however long the line.
  if (end_ > clean_) {
    end_ = clean_ + WithoutCarriageReturns(buffer_.get() + clean_, end_ - clean_).size();
  }
  scan_ = clean_ = end_;
  if (capacity_ - end_ >= chunk_ / 2 + 1) return;
  const size_t grown = std::max(capacity_ * 2, end_ + chunk_);
  if (grown < end_) throw std::bad_alloc();
  auto bigger = std::make_unique_for_overwrite<char[]>(grown);
  if (end_ > 0) std::memcpy(bigger.get(), buffer_.get(), end_);
  buffer_ = std::move(bigger);
  capacity_ = grown;
}

bool LineReader::Fill() {
  MakeRoom();
  const size_t held = held_ctrl_z_ ? 1 : 0;
  const ReadResult got = source_.Read(buffer_.get() + end_ + held, capacity_ - end_ - held);
  switch (got.kind) {
    case ReadResult::Kind::kError:
      return false;
    case ReadResult::Kind::kEnd:
      // A held Ctrl-Z was the last byte of the file: it is dropped.
      held_ctrl_z_ = false;
      source_done_ = true;
      return true;
    case ReadResult::Kind::kData:
      if (held_ctrl_z_) buffer_[end_] = kCtrlZ;
      held_ctrl_z_ = false;
      bytes_read_ += got.size;
      AppendRead(held + got.size);
      return true;
  }
  return false;
}

void LineReader::AppendRead(size_t size) {
  char* raw = buffer_.get() + end_;
  if (kind_ == InputKind::kStream) {
    if (const void* z = std::memchr(raw, kCtrlZ, size)) {
      size = static_cast<const char*>(z) - raw;
      source_done_ = true;
    }
  } else if (raw[size - 1] == kCtrlZ) {
    held_ctrl_z_ = true;
    --size;
  }
  end_ += size;  // CR bytes stay until their line is taken
}

}  // namespace hotsift
