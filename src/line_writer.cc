#include "line_writer.h"

namespace hotsift {

bool LineWriter::WriteLong(const SplitLine& line) {
  scratch_.assign(line.head);
  scratch_ += line.tail;
  scratch_ += kLineEnd;
  failed_ = !sink_.Write(scratch_);
  return !failed_;
}

bool LineWriter::Write(const LineBatch& batch) {
  if (!failed_) failed_ = !sink_.WriteEach(batch.bytes(), batch.ends(), batch.size());
  return !failed_;
}

}  // namespace hotsift
