#include "line_writer.h"

namespace hotsift {

bool LineWriter::Write(const SplitLine& line) {
  if (failed_) return false;
  std::string_view whole;
  if (line.size() <= short_.size() - kLineEnd.size()) {
    PutLine(short_.data(), line);
    whole = {short_.data(), line.size() + kLineEnd.size()};
  } else {
    scratch_.assign(line.head);
    scratch_ += line.tail;
    scratch_ += kLineEnd;
    whole = scratch_;
  }
  failed_ = !sink_.Write(whole);
  return !failed_;
}

bool LineWriter::Write(const LineBatch& batch) {
  if (!failed_) failed_ = !sink_.WriteEach(batch.bytes(), batch.ends(), batch.size());
  return !failed_;
}

}  // namespace hotsift
