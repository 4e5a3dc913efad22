/*
 * Pins the console text and exit status that Report gives for each outcome of a pass. Report is
 * called directly, on a console that writes into memory, so no pass runs and no file is opened.
 */
#include "run.h"

#include <gtest/gtest.h>

#include <string>

#include "test_io.h"

namespace hotsift {
namespace {

TEST(RunTest, EachOutcomeHasItsMessageAndStatus) {
  struct Case {
    SiftOutcome outcome;
    int status;
    std::string console;
  };
  const Case cases[] = {
      {SiftOutcome::kDone, kStatusDone, ""},
      {SiftOutcome::kReadError, kStatusFileError, "Error reading input file 'in\\x0A.ini'.\r\n"},
      {SiftOutcome::kWriteError, kStatusFileError, "Error writing output file 'tmp.ini'.\r\n"},
      {SiftOutcome::kNoMemoryReading, kStatusOutOfMemory,
       "Error: out of memory while reading input file 'in\\x0A.ini'.\r\n"},
      {SiftOutcome::kNoMemoryStoring, kStatusOutOfMemory,
       "Error: out of memory while storing a quicklist entry.\r\n"},
      {SiftOutcome::kNoMemorySorting, kStatusOutOfMemory,
       "Error: out of memory while sorting the quicklist entries.\r\n"},
      {SiftOutcome::kNoMemoryWriting, kStatusOutOfMemory,
       "Error: out of memory while writing output file 'tmp.ini'.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    MemorySink sink;
    Console console(sink);
    // The name holds a newline, byte 0x0A, which must be shown as the four characters \x0A so that
    // the message stays on one line. The write errors name tmp.ini instead.
    EXPECT_EQ(Report(c.outcome, Name{"in\n.ini"}, console), c.status);
    EXPECT_EQ(sink.Bytes(), c.console);
  }
}

}  // namespace
}  // namespace hotsift
