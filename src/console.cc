#include "console.h"

#include <algorithm>
#include <cstring>

namespace hotsift {
namespace {

// Characters that are valid UTF-8 yet would steer a terminal or the order
// in which a line is shown: the C1 controls, and the marks, embeddings,
// overrides and isolates that set the direction of text.
bool IsSteering(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x61c || c == 0x200e || c == 0x200f ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// The length of the printable character that starts `text`, one to four
// bytes of well-formed UTF-8; 0 when its first byte is to be escaped.
// Well-formed: no overlong form, no surrogate, nothing above U+10FFFF.
size_t PrintableLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7f ? 1 : 0;
  size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    c = lead & 0x1fu;
    least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    c = lead & 0x0fu;
    least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    c = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0u) != 0x80) return 0;
    c = (c << 6) | (next & 0x3fu);
  }
  if (c < least || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff || IsSteering(c)) return 0;
  return length;
}

// Gathers a line on the stack and hands it over when full or done; after
// a refused write the rest of the line is dropped.
class LineBuffer {
 public:
  explicit LineBuffer(ByteSink& sink) : sink_(sink) {}

  void Add(std::string_view bytes) {
    while (!bytes.empty()) {
      if (used_ == Console::kLineBuffer) Flush();
      const size_t now = std::min(bytes.size(), Console::kLineBuffer - used_);
      std::memcpy(bytes_ + used_, bytes.data(), now);
      used_ += now;
      bytes.remove_prefix(now);
    }
  }

  // A byte that is not part of a printable character is escaped alone, and
  // the next is looked at afresh: each byte of a broken sequence is
  // escaped, as none of them begins a valid one.
  void AddName(std::string_view name) {
    constexpr char kHex[] = "0123456789ABCDEF";
    while (!name.empty()) {
      if (const size_t length = PrintableLength(name); length > 0) {
        Add(name.substr(0, length));
        name.remove_prefix(length);
        continue;
      }
      const auto byte = static_cast<unsigned char>(name[0]);
      const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
      Add(std::string_view(escaped, sizeof escaped));
      name.remove_prefix(1);
    }
  }

  void Flush() {
    if (!refused_ && used_ > 0) refused_ = !sink_.Write(std::string_view(bytes_, used_));
    used_ = 0;
  }

 private:
  ByteSink& sink_;
  char bytes_[Console::kLineBuffer] = {};
  size_t used_ = 0;
  bool refused_ = false;
};

}  // namespace

void Console::Line(std::initializer_list<Piece> pieces) {
  LineBuffer line(sink_);
  for (const Piece& piece : pieces) {
    if (piece.is_name()) {
      line.AddName(piece.bytes());
    } else {
      line.Add(piece.bytes());
    }
  }
  line.Add(kLineEnd);
  line.Flush();  // nowhere left to report a refusal
}

}  // namespace hotsift
