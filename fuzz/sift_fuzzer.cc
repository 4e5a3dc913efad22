// Fuzzes the sift pass on arbitrary bytes and checks what it promises:
// every ordinary line in order, then entries ascending with unique keys,
// the first of equal keys kept, an orphan marker last, and a second run
// over the output giving the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sift.h"
#include "test_io.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// Where the key of a marker line starts, by the rule written out plainly:
// after the first "quicklist=", less one space; npos for other lines.
size_t ModelKeyStart(const std::string& line) {
  const std::string marker = "quicklist=";
  const size_t at = line.find(marker);
  if (at == std::string::npos) return std::string::npos;
  const size_t start = at + marker.size();
  return start < line.size() && line[start] == ' ' ? start + 1 : start;
}

// Lines by the text rules, written out plainly, byte by byte.
std::vector<std::string> ModelLines(std::string bytes, hotsift::InputKind kind) {
  if (kind == hotsift::InputKind::kStream) {
    const size_t z = bytes.find('\x1a');
    if (z != std::string::npos) bytes.resize(z);
  } else if (!bytes.empty() && bytes.back() == '\x1a') {
    bytes.pop_back();
  }
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string Sift(const std::string& input, hotsift::InputKind kind, size_t piece, size_t chunk) {
  hotsift::MemorySource source(input, kind, piece);
  hotsift::LineReader reader(source, chunk);
  hotsift::MemorySink sink;
  hotsift::LineWriter writer(sink);
  Check(hotsift::Sift(reader, writer) == hotsift::SiftOutcome::kDone, "pass completes");
  return sink.Bytes();
}

// The entry order written out again: fold A-Z, then compare as unsigned
// bytes, which std::string's own comparison does.
std::string Folded(std::string key) {
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the input kind and how the bytes arrive.
  const auto kind = (data[0] & 1) ? hotsift::InputKind::kStream : hotsift::InputKind::kDiskFile;
  const size_t piece = 1 + ((data[0] >> 1) & 7);
  const size_t chunk = 2 + ((data[0] >> 4) & 15);
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string output = Sift(input, kind, piece, chunk);

  // The model: ordinary lines in order; of equal keys the first entry.
  const std::vector<std::string> lines = ModelLines(input, kind);
  std::vector<std::string> expected;
  std::map<std::string, std::string> entries;  // folded key -> marker + companion
  std::string orphan;
  bool has_orphan = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t key_start = ModelKeyStart(lines[i]);
    if (key_start == std::string::npos) {
      expected.push_back(lines[i] + "\r\n");
    } else if (i + 1 == lines.size()) {
      orphan = lines[i] + "\r\n";
      has_orphan = true;
    } else {
      entries.emplace(Folded(lines[i].substr(key_start)),
                      lines[i] + "\r\n" + lines[i + 1] + "\r\n");
      ++i;
    }
  }
  std::string want;
  for (const std::string& line : expected) want += line;
  for (const auto& [key, text] : entries) want += text;
  if (has_orphan) want += orphan;
  Check(output == want, "output matches the model");

  // A fixed point: the output sifted again is the output.
  Check(Sift(output, hotsift::InputKind::kDiskFile, SIZE_MAX, hotsift::LineReader::kDefaultChunk) ==
            output,
        "second run changes nothing");
  return 0;
}
