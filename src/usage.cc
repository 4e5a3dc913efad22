#include "usage.h"

#include <algorithm>
#include <array>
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

// Static, so that the banner is written without allocating.
constexpr auto kBlanks = [] {
  std::array<char, kBannerWidth> blanks{};
  blanks.fill(' ');
  return blanks;
}();

}  // namespace

std::string_view BlanksBefore(std::string_view text, size_t width) {
  const size_t count = text.size() < width ? std::min(width - text.size(), kBannerWidth) : 0;
  return {kBlanks.data(), count};
}

void WriteUsage(Console& console) {
  constexpr std::string_view kVersionLabel = "Version ";
  console.Line({kName, BlanksBefore(kVersionLabel, Remaining(kName.size() + kVersion.size())),
                kVersionLabel, kVersion});
  console.Line({kCreditPrefix1, kCreditPrefix2, kCredit,
                BlanksBefore(kCreditSuffix, Remaining(kCredit.size() + kCreditPrefix1.size() +
                                                      kCreditPrefix2.size())),
                kCreditSuffix});
  console.Line({});
  console.Line({" Usage: ", kName, " infile"});
  console.Line({});
  console.Line({"     Reads infile (i.e. explore.ini) and writes output to tmp.ini with"});
  console.Line({"     case-insensitive sorted quicklist."});
}

}  // namespace hotsift
