#include "console.h"

namespace hotsift {

void Console::Line(std::initializer_list<std::string_view> pieces) {
  scratch_.clear();
  for (std::string_view piece : pieces) scratch_ += piece;
  scratch_ += kLineEnd;
  (void)sink_.Write(scratch_);  // nowhere left to report it
}

}  // namespace hotsift
