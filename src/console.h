// Console text: standard error only, every line handed over whole.
#ifndef HOTSIFT_CONSOLE_H_
#define HOTSIFT_CONSOLE_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "byte_io.h"

namespace hotsift {

class Console {
 public:
  explicit Console(ByteSink& sink) : sink_(sink) {}

  // Writes the pieces and a line end in one write. A console that refuses
  // text has nowhere to be reported, so the result is not kept.
  void Line(std::initializer_list<std::string_view> pieces);

 private:
  ByteSink& sink_;
  std::string scratch_;
};

}  // namespace hotsift

#endif  // HOTSIFT_CONSOLE_H_
