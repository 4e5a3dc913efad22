/*
 * Sends a line too long for short_ in one write, through long_.
 */
#include "line_writer.h"

namespace hotsift {

bool LineWriter::WriteLong(std::string_view line) {
  long_.assign(line);
  long_ += kLineEnd;
  failed_ = !sink_.Write(long_);
  return !failed_;
}

}  // namespace hotsift
