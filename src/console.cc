#include "console.h"

namespace hotsift {

void Console::Line(std::initializer_list<std::string_view> pieces) {
  scratch_.clear();
  for (std::string_view piece : pieces) scratch_ += piece;
  scratch_ += kLineEnd;
  (void)sink_.Write(scratch_);  // nowhere left to report it
}

std::string RightAligned(std::string_view text, size_t width) {
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), ' ');
  out += text;
  return out;
}

}  // namespace hotsift
