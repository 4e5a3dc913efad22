/*
 * Checks console lines through a memory sink that records each write: control bytes are escaped in
 * names but not in the tool's own text, and long lines arrive whole, though in several writes.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <string>

#include "test_io.h"

namespace hotsift {
namespace {

using namespace std::string_literals;

TEST(ConsoleTest, NamesCannotBreakTheLine) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  // The s suffix keeps the NUL inside its name; a plain literal would end there.
  const Case cases[] = {
      {"plain", "in.ini", "in.ini"},
      {"line feed", "a\nb", "a\\x0Ab"},
      {"carriage return", "missing\rDone.", "missing\\x0DDone."},
      {"escape sequence", "\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
      {"tab, NUL and 0x1F", "\t\0\x1f"s, R"(\x09\x00\x1F)"},
      {"DEL", "a\x7f", "a\\x7F"},
      {"blank, tilde, backslash", " ~\\x", " ~\\x"},
      {"UTF-8 and high bytes", "\xc3\xa4\xe2\x82\xac\x80\xff", "\xc3\xa4\xe2\x82\xac\x80\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySink sink;
    Console console(sink);
    console.Line({"Error '", Name{c.name}, "'."});
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0], "Error '" + c.shown + "'.\r\n");
  }
}

TEST(ConsoleTest, OwnTextIsWrittenAsItIs) {
  MemorySink sink;
  Console console(sink);
  // The explicit length carries the NUL, which a const char* piece would stop at.
  console.Line({"a\tb", std::string_view("\0"s.data(), 1)});
  EXPECT_EQ(sink.Bytes(), "a\tb\0\r\n"s);
}

TEST(ConsoleTest, LineLongerThanTheBuffer) {
  // Each line feed grows to four bytes, so the text is 12 full buffers plus 4 bytes: 13 writes.
  const std::string name(3 * Console::kLineBuffer, '\n');
  std::string shown;
  for (size_t i = 0; i < name.size(); ++i) shown += "\\x0A";
  MemorySink sink;
  Console console(sink);
  console.Line({"<", Name{name}, ">"});
  EXPECT_EQ(sink.Bytes(), "<" + shown + ">\r\n");
  EXPECT_GT(sink.writes.size(), 1u);

  // The first full buffer is refused, and later flushes then skip the sink.
  MemorySink refusing(0);
  Console refused(refusing);
  refused.Line({"<", Name{name}, ">"});
  EXPECT_EQ(refusing.attempts, 1u);  // nothing after a refusal
}

}  // namespace
}  // namespace hotsift
