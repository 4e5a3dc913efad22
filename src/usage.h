// The banner and usage text shown for a wrong argument count.
#ifndef HOTSIFT_USAGE_H_
#define HOTSIFT_USAGE_H_

#include "console.h"

namespace hotsift {

void WriteUsage(Console& console);

}  // namespace hotsift

#endif  // HOTSIFT_USAGE_H_
