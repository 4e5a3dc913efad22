#include "console.h"

#include <algorithm>
#include <cstring>

namespace hotsift {
namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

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

  void AddName(std::string_view name) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      if (!IsControl(byte)) {
        Add(std::string_view(&c, 1));
        continue;
      }
      const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
      Add(std::string_view(escaped, sizeof escaped));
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
