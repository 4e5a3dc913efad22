// Console text: standard error only, each line handed over in one write
// when it fits the line buffer, and names shown so that they cannot break
// a line or drive a terminal. Writing a line never allocates.
#ifndef HOTSIFT_CONSOLE_H_
#define HOTSIFT_CONSOLE_H_

#include <initializer_list>
#include <string_view>

#include "byte_io.h"

namespace hotsift {

// A name as the user gave it. Its bytes are shown as they are where they
// form printable characters of well-formed UTF-8; every other byte as \x
// and two upper-case hex digits: the C0 and C1 controls, DEL, the
// controls of text direction, and each byte of a sequence that is not
// well-formed.
struct Name {
  std::string_view bytes;
};

// A piece of a console line: the tool's own text, or a name.
class Piece {
 public:
  Piece(const char* text) : bytes_(text) {}
  Piece(std::string_view text) : bytes_(text) {}
  Piece(const Name& name) : bytes_(name.bytes), is_name_(true) {}

  std::string_view bytes() const { return bytes_; }
  bool is_name() const { return is_name_; }

 private:
  std::string_view bytes_;
  bool is_name_ = false;
};

class Console {
 public:
  // A longer line goes out in several writes, one after the other.
  static constexpr size_t kLineBuffer = 8192;

  explicit Console(ByteSink& sink) : sink_(sink) {}

  // Writes the pieces and a line end. A console that refuses text has
  // nowhere to be reported, so the result is not kept.
  void Line(std::initializer_list<Piece> pieces);

 private:
  ByteSink& sink_;
};

}  // namespace hotsift

#endif  // HOTSIFT_CONSOLE_H_
