// The banner and usage text shown for a wrong argument count.
#ifndef HOTSIFT_USAGE_H_
#define HOTSIFT_USAGE_H_

#include <string>
#include <string_view>

#include "console.h"

namespace hotsift {

void WriteUsage(Console& console);

// `text` preceded by blanks to fill `width`; longer text stays whole.
std::string RightAligned(std::string_view text, size_t width);

}  // namespace hotsift

#endif  // HOTSIFT_USAGE_H_
