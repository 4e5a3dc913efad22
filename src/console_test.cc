/*
 * Runs Console::Line against a sink in memory and compares the exact bytes that reach it. The
 * first two tests walk tables of names, each with a fresh sink and console so that no case sees
 * another's output, and wrap the name in quotes to show that escaping stops at its edges. The
 * others cover text passed without Name, which skips escaping, and a line too long for one write,
 * both accepted and refused.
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
  // A backslash in a name is not doubled, so a shown \x0A may be a line feed or those four
  // characters. The s suffix keeps the NUL case at three bytes; as a plain literal it would end at
  // the NUL.
  const Case cases[] = {
      {"plain", "in.ini", "in.ini"},
      {"line feed", "a\nb", "a\\x0Ab"},
      {"carriage return", "missing\rDone.", "missing\\x0DDone."},
      {"escape sequence", "\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
      {"tab, NUL and 0x1F", "\t\0\x1f"s, R"(\x09\x00\x1F)"},
      {"DEL", "a\x7f", "a\\x7F"},
      {"blank, tilde, backslash", " ~\\x", " ~\\x"},
      {"UTF-8", "\xc3\xa4\xe2\x82\xac", "\xc3\xa4\xe2\x82\xac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySink sink;
    Console console(sink);
    console.Line({"Error '", Name{c.name}, "'."});
    // Stops the test on failure, because the next line indexes writes[0].
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0], "Error '" + c.shown + "'.\r\n");
  }
}

// Only printable characters of well-formed UTF-8 pass as they are; each
// other byte is escaped on its own, so that what follows a broken
// sequence is still read as it stands.
TEST(ConsoleTest, NamesShowOnlyPrintableUtf8) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: \x9b followed
  // by 2 would be read as one number. In "cut short by a character", E2 asks for two continuation
  // bytes but meets C3, so E2 alone is escaped and C3 A4 then passes whole.
  const Case cases[] = {
      {"accented name", "caf\xc3\xa9.ini", "caf\xc3\xa9.ini"},
      {"two, three and four bytes", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"lowest of each length", "\xc2\xa0\xe0\xa0\x80\xf0\x90\x80\x80",
       "\xc2\xa0\xe0\xa0\x80\xf0\x90\x80\x80"},
      {"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"beside the surrogates", "\xed\x9f\xbf\xee\x80\x80", "\xed\x9f\xbf\xee\x80\x80"},
      {"beside the direction controls", "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      {"8-bit CSI",
       "bad\xff\x9b"
       "2J.ini",
       R"(bad\xFF\x9B2J.ini)"},
      {"lone continuation bytes", "\x80\xbf", R"(\x80\xBF)"},
      {"bytes that never start a character", "\xc0\xc1\xf5\xf8\xfe\xff",
       R"(\xC0\xC1\xF5\xF8\xFE\xFF)"},
      {"C1 controls", "\xc2\x80\xc2\x9b\xc2\x9f", R"(\xC2\x80\xC2\x9B\xC2\x9F)"},
      {"right-to-left override",
       "a\xe2\x80\xae"
       "b",
       R"(a\xE2\x80\xAEb)"},
      {"marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", R"(\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C)"},
      {"embeddings and overrides", "\xe2\x80\xaa\xe2\x80\xac", R"(\xE2\x80\xAA\xE2\x80\xAC)"},
      {"isolates", "\xe2\x81\xa6\xe2\x81\xa9", R"(\xE2\x81\xA6\xE2\x81\xA9)"},
      {"cut short at the end", "x\xe2\x82", R"(x\xE2\x82)"},
      {"cut short by ASCII",
       "\xf0\x9f\x98"
       "x",
       R"(\xF0\x9F\x98x)"},
      {"cut short by a character", "\xe2\xc3\xa4", "\\xE2\xc3\xa4"},
      {"overlong", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf",
       R"(\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF)"},
      {"surrogates", "\xed\xa0\x80\xed\xbf\xbf", R"(\xED\xA0\x80\xED\xBF\xBF)"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"(\xF4\x90\x80\x80)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySink sink;
    Console console(sink);
    console.Line({"'", Name{c.name}, "'"});
    EXPECT_EQ(sink.Bytes(), "'" + c.shown + "'\r\n");
  }
}

TEST(ConsoleTest, OwnTextIsWrittenAsItIs) {
  MemorySink sink;
  Console console(sink);
  // The length is given because a const char* piece would end at the NUL. The temporary string
  // lives until the call returns, so the view stays valid.
  console.Line({"a\tb", std::string_view("\0"s.data(), 1)});
  EXPECT_EQ(sink.Bytes(), "a\tb\0\r\n"s);
}

TEST(ConsoleTest, LineLongerThanTheBuffer) {
  // Each line feed grows to four bytes, so the line is 98308 bytes: twelve full buffers and four
  // bytes more. The leading "<" shifts the escapes by one, so buffer ends fall inside an escape.
  const std::string name(3 * Console::kLineBuffer, '\n');
  std::string shown;
  for (size_t i = 0; i < name.size(); ++i) shown += "\\x0A";
  MemorySink sink;
  Console console(sink);
  console.Line({"<", Name{name}, ">"});
  EXPECT_EQ(sink.Bytes(), "<" + shown + ">\r\n");
  EXPECT_GT(sink.writes.size(), 1u);

  MemorySink refusing(0);
  Console refused(refusing);
  refused.Line({"<", Name{name}, ">"});
  EXPECT_EQ(refusing.attempts, 1u);  // nothing after a refusal
}

}  // namespace
}  // namespace hotsift
