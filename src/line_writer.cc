#include "line_writer.h"

#include <algorithm>
#include <cstring>

namespace hotsift {

bool LineBatch::Add(std::string_view line) {
  const size_t used = lines_ == 0 ? 0 : ends_[lines_ - 1];
  const size_t left = kCapacity - used;
  if (lines_ == kMostLines || left < kLineEnd.size() || line.size() > left - kLineEnd.size()) {
    return false;
  }
  char* const at = bytes_.get() + used;
  if (!line.empty()) std::memcpy(at, line.data(), line.size());
  std::memcpy(at + line.size(), kLineEnd.data(), kLineEnd.size());
  ends_[lines_++] = static_cast<uint32_t>(used + line.size() + kLineEnd.size());
  return true;
}

std::string_view LineBatch::operator[](size_t i) const {
  const size_t begin = i == 0 ? 0 : ends_[i - 1];
  return {bytes_.get() + begin, ends_[i] - begin};
}

bool LineWriter::Write(std::string_view line) {
  if (failed_) return false;
  std::string_view whole;
  if (line.size() <= short_.size() - kLineEnd.size()) {
    std::copy(line.begin(), line.end(), short_.begin());
    std::copy(kLineEnd.begin(), kLineEnd.end(),
              short_.begin() + static_cast<ptrdiff_t>(line.size()));
    whole = {short_.data(), line.size() + kLineEnd.size()};
  } else {
    scratch_.assign(line);
    scratch_ += kLineEnd;
    whole = scratch_;
  }
  failed_ = !sink_.Write(whole);
  return !failed_;
}

bool LineWriter::Write(const LineBatch& batch) {
  for (size_t i = 0; i < batch.size() && !failed_; ++i) failed_ = !sink_.Write(batch[i]);
  return !failed_;
}

}  // namespace hotsift
