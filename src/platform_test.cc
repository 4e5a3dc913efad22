#include "platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace hotsift {
namespace {

// A file's size is known once it is open; an empty file or a device
// tells nothing.
TEST(InputFileTest, KnowsARegularFilesSize) {
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t hint;
  };
  const Case cases[] = {
      {"five bytes", "a\r\nb\n", 5},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Its own name, so that builds testing side by side do not meet.
    const std::string path =
        testing::TempDir() + "hotsift_size_hint_" + std::to_string(std::random_device{}());
    std::ofstream(path, std::ios::binary) << c.bytes;
    InputFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_EQ(file.SizeHint(), c.hint);
    file.Close();
    std::remove(path.c_str());
  }
#if !defined(_WIN32)
  InputFile device;
  ASSERT_TRUE(device.Open("/dev/null"));
  EXPECT_EQ(device.SizeHint(), 0u);
#endif
}

}  // namespace
}  // namespace hotsift
