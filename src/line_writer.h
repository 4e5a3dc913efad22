// Writes lines, each with its CR LF, so that no written line waits in a
// buffer: a line and its line end go to the system in one write.
#ifndef HOTSIFT_LINE_WRITER_H_
#define HOTSIFT_LINE_WRITER_H_

#include <array>
#include <string>
#include <string_view>

#include "byte_io.h"

namespace hotsift {

class LineWriter {
 public:
  explicit LineWriter(ByteSink& sink) : sink_(sink) {}

  // False when this or an earlier write was refused; nothing is written
  // after a refusal. Throws std::bad_alloc when the line cannot be copied.
  [[nodiscard]] bool Write(std::string_view line);

 private:
  ByteSink& sink_;
  // Most lines are copied here, with their line end, without allocating.
  std::array<char, 4096> short_;
  std::string scratch_;  // the longer ones
  bool failed_ = false;
};

}  // namespace hotsift

#endif  // HOTSIFT_LINE_WRITER_H_
