// Writes lines, each with its CR LF, so that no written line waits in a
// buffer: a line and its line end go to the system in one write.
#ifndef HOTSIFT_LINE_WRITER_H_
#define HOTSIFT_LINE_WRITER_H_

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "byte_io.h"

namespace hotsift {

class LineWriter {
 public:
  explicit LineWriter(ByteSink& sink) : sink_(sink) {}

  // False when this or an earlier write was refused; nothing is written
  // after a refusal. Throws std::bad_alloc when the line cannot be copied.
  // Inline: the pass calls it for every line, and each return between it
  // and the system's write costs.
  [[nodiscard]] bool Write(std::string_view line) {
    if (failed_) return false;
    if (line.size() > short_.size() - kLineEnd.size()) return WriteLong(line);
    if (!line.empty()) std::memcpy(short_.data(), line.data(), line.size());
    std::memcpy(short_.data() + line.size(), kLineEnd.data(), kLineEnd.size());
    failed_ = !sink_.Write({short_.data(), line.size() + kLineEnd.size()});
    return !failed_;
  }
  // As Write, for a line that already ends in its line end.
  [[nodiscard]] bool WriteEnded(std::string_view line) {
    if (!failed_) failed_ = !sink_.Write(line);
    return !failed_;
  }

 private:
  [[nodiscard]] bool WriteLong(std::string_view line);

  ByteSink& sink_;
  bool failed_ = false;
  // Most lines are copied here, with their line end, without allocating.
  std::array<char, 4096> short_;
  std::string long_;  // the longer ones
};

}  // namespace hotsift

#endif  // HOTSIFT_LINE_WRITER_H_
