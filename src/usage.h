// The banner and usage text shown for a wrong argument count.
#ifndef HOTSIFT_USAGE_H_
#define HOTSIFT_USAGE_H_

#include <cstddef>
#include <string_view>

#include "console.h"

namespace hotsift {

void WriteUsage(Console& console);

// The blanks that, put before `text`, fill `width` columns (at most a
// banner line's); none when `text` is as wide or wider, which stays whole.
std::string_view BlanksBefore(std::string_view text, size_t width);

}  // namespace hotsift

#endif  // HOTSIFT_USAGE_H_
