// Writes a large, realistic settings file, the same bytes for the same
// arguments: CR LF line ends, sections, key=value lines, and quick-list
// entries whose titles repeat words in mixed case, duplicates among them.
//
//   make_settings LINES ENTRY_SHARE SEED OUT
//
// ENTRY_SHARE is the part of all lines that belongs to entries (0 to 1).
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

const char* const kWords[] = {
    "Projects", "archive", "Backup", "music",  "Photos", "mail",    "Drivers", "tools",
    "Sources",  "old",     "NEW",    "Work",   "temp",   "Invoice", "letters", "Scans",
    "games",    "Video",   "docs",   "Fonts",  "Web",    "server",  "Share",   "2024",
    "2023",     "Draft",   "final",  "Review", "notes",  "Images",  "BIN",     "lib"};
const char* const kKeys[] = {"Left",   "Top",  "Width",      "Height",  "Font",
                             "Colors", "Sort", "ShowHidden", "Columns", "History"};

std::string Title(std::mt19937& random) {
  std::string title;
  const int words = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < words; ++i) {
    std::string word = kWords[random() % std::size(kWords)];
    switch (random() % 4) {  // the same words in other letter cases
      case 0:
        for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        break;
      case 1:
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        break;
      default:
        break;
    }
    if (i > 0) title += ' ';
    title += word;
  }
  // Mostly distinct titles, some repeated: duplicates to drop.
  if (random() % 8 != 0) title += ' ' + std::to_string(random() % 200000);
  return title;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_settings LINES ENTRY_SHARE SEED OUT\n");
    return 2;
  }
  const long lines = std::atol(argv[1]);
  const double share = std::atof(argv[2]);
  std::mt19937 random(static_cast<unsigned>(std::atol(argv[3])));
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) return 1;
  std::string text;
  long written = 0;
  int section = 0;
  while (written < lines) {
    if (written % 40 == 0) {
      text = "[Section" + std::to_string(section++) + "]\r\n";
      ++written;
    } else if (written + 1 < lines && std::uniform_real_distribution<>(0, 1)(random) < share) {
      text = "quicklist= " + Title(random) + "\r\nD:\\" + Title(random) + "\\" + Title(random) +
             "\r\n";
      written += 2;
    } else {
      text = std::string(kKeys[random() % std::size(kKeys)]) + std::to_string(random() % 100) +
             "=" + std::to_string(random()) + "," + std::to_string(random()) + "\r\n";
      ++written;
    }
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return 1;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
