// The floor of the tool's cost: read in large chunks, drop CR bytes, and
// write every line with its CR LF in one write, as the output rule asks.
// No entries, no sorting.
//
//   baseline INPUT     (writes tmp.ini in the current directory)
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Lines out of one chunk; the unfinished last one stays in `line`.
bool WriteLines(int out, const char* p, const char* end, std::string& line) {
  while (p < end) {
    const char* feed = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* stop = feed != nullptr ? feed : end;
    for (const char* q = p; q < stop;) {  // the segment without its CRs
      const char* cr = static_cast<const char*>(std::memchr(q, '\r', stop - q));
      const char* piece_end = cr != nullptr ? cr : stop;
      line.append(q, piece_end);
      q = cr != nullptr ? cr + 1 : stop;
    }
    if (feed == nullptr) break;
    line += "\r\n";
    if (!WriteAll(out, line.data(), line.size())) return false;
    line.clear();
    p = feed + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int in = ::open(argv[1], O_RDONLY);
  const int out = ::open("tmp.ini", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0) return 1;
  static char chunk[1 << 16];
  std::string line;
  for (;;) {
    const ssize_t got = ::read(in, chunk, sizeof chunk);
    if (got < 0) return 1;
    if (got == 0) break;
    if (!WriteLines(out, chunk, chunk + got, line)) return 1;
  }
  if (!line.empty()) {
    line += "\r\n";
    if (!WriteAll(out, line.data(), line.size())) return 1;
  }
  return ::close(out) == 0 ? 0 : 1;
}
