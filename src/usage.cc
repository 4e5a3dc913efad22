#include "usage.h"

#include <string_view>

#ifndef HOTSIFT_VERSION
#error "HOTSIFT_VERSION must come from the build"
#endif

namespace hotsift {
namespace {

// Fixed texts: the banner shows these whatever name the tool was started by.
constexpr std::string_view kName = "Hotsift";
constexpr std::string_view kVersion = HOTSIFT_VERSION;
constexpr std::string_view kCredit = "Pellandrovick";
// Empty in this build.
constexpr std::string_view kCreditPrefix1;
constexpr std::string_view kCreditPrefix2;
constexpr std::string_view kCreditSuffix;

// Both banner lines fill this many columns.
constexpr size_t kBannerWidth = 78;

size_t Remaining(size_t used) { return used < kBannerWidth ? kBannerWidth - used : 0; }

}  // namespace

std::string RightAligned(std::string_view text, size_t width) {
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), ' ');
  out += text;
  return out;
}

void WriteUsage(Console& console) {
  console.Line(
      {kName, RightAligned("Version ", Remaining(kName.size() + kVersion.size())), kVersion});
  console.Line({kCreditPrefix1, kCreditPrefix2, kCredit,
                RightAligned(kCreditSuffix, Remaining(kCredit.size() + kCreditPrefix1.size() +
                                                      kCreditPrefix2.size()))});
  console.Line({});
  console.Line({" Usage: ", kName, " infile"});
  console.Line({});
  console.Line({"     Reads infile (i.e. explore.ini) and writes output to tmp.ini with"});
  console.Line({"     case-insensitive sorted quicklist."});
}

}  // namespace hotsift
