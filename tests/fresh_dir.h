// A directory of a test's own, made fresh under the system's temporary one.
#ifndef HOTSIFT_TESTS_FRESH_DIR_H_
#define HOTSIFT_TESTS_FRESH_DIR_H_

#include <unistd.h>

#include <filesystem>
#include <string>

namespace hotsift_test {

// Its path, or an empty one when it could not be made.
inline std::filesystem::path MakeFreshDir(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace hotsift_test

#endif  // HOTSIFT_TESTS_FRESH_DIR_H_
