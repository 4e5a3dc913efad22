#include "line_writer.h"

namespace hotsift {

bool LineWriter::Write(std::string_view line) {
  if (failed_) return false;
  scratch_.assign(line);
  scratch_ += kLineEnd;
  failed_ = !sink_.Write(scratch_);
  return !failed_;
}

}  // namespace hotsift
