// Writes a settings file of one shape, the same bytes for the same arguments,
// and prints on standard output what the benchmark needs to know about it:
//
//   lines=L entries=E unique=U unique_bytes=B
//
// U counts the entries whose keys are new ignoring A-Z case, B the bytes of
// their marker and companion lines without line ends.
//
//   make_settings LINES ENTRY_SHARE SEED OUT
//   make_settings SHAPE LINES ENTRY_SHARE SEED OUT [duplicates=X] [prefix=N]
//                 [front=F]
//
// The first form is the typical shape and writes what it always wrote, so
// that older figures stay comparable: CR LF line ends, sections, key=value
// lines, entries whose titles repeat words in mixed case. There ENTRY_SHARE
// is the chance of an entry at each step; in the second form it is the part
// of all lines that belong to entries. SHAPE names the keys:
//   words    1 to 5 words and a number, a third of them upper case
//   short    4 to 8 letters and digits in mixed case
//   long     words and a number, 150 to 250 bytes
//   prefix   one shared prefix of N bytes (200), then 10 mixed-case letters
//   one-key  one key, each letter in a random case
// Their companions are URLs of 40 to 60 bytes. duplicates=X makes that part
// of the entries repeat an earlier key in another letter case; front=F puts
// entries in the first F of the lines only, ordinary lines after them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

const char* const kWords[] = {
    "Projects", "archive", "Backup", "music",  "Photos", "mail",    "Drivers", "tools",
    "Sources",  "old",     "NEW",    "Work",   "temp",   "Invoice", "letters", "Scans",
    "games",    "Video",   "docs",   "Fonts",  "Web",    "server",  "Share",   "2024",
    "2023",     "Draft",   "final",  "Review", "notes",  "Images",  "BIN",     "lib"};
const char* const kKeys[] = {"Left",   "Top",  "Width",      "Height",  "Font",
                             "Colors", "Sort", "ShowHidden", "Columns", "History"};
const char* const kShortWords[] = {"app", "bin",  "cfg", "data", "docs", "home", "lib",
                                   "log", "mail", "net", "old",  "pic",  "src",  "tmp",
                                   "usr", "var",  "web", "work", "zip",  "new"};
const char* const kHosts[] = {"www.example.org", "files.example.net", "intra.example.com",
                              "mirror.example.edu", "cdn.example.io"};
constexpr std::string_view kMixed =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kLetters = kMixed.substr(0, 52);
constexpr std::string_view kUrlBytes = "abcdefghijklmnopqrstuvwxyz0123456789-_/";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Word(std::mt19937& random) {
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
  return word;
}

std::string Title(std::mt19937& random) {
  std::string title;
  const int words = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < words; ++i) {
    const std::string word = Word(random);
    if (i > 0) title += ' ';
    title += word;
  }
  // Mostly distinct titles, some repeated: duplicates to drop.
  if (random() % 8 != 0) title += ' ' + std::to_string(random() % 200000);
  return title;
}

// The random calls one at a time: the order of operands of + is the
// compiler's, and this is the order the typical shape's bytes came from.
std::string OrdinaryLine(std::mt19937& random) {
  const auto c = random();
  const auto b = random();
  const auto number = random() % 100;
  const std::string name = kKeys[random() % std::size(kKeys)];
  return name + std::to_string(number) + "=" + std::to_string(b) + "," + std::to_string(c);
}

// Writes the lines with CR LF ends and counts lines, entries and the unique
// ones, folding keys as the order does.
class Output {
 public:
  Output(std::FILE* file, long lines) : file_(file) {
    seen_.reserve(static_cast<size_t>(lines / 2));
  }

  void Line(const std::string& text) {
    ok_ = ok_ && std::fwrite(text.data(), 1, text.size(), file_) == text.size() &&
          std::fwrite("\r\n", 1, 2, file_) == 2;
    ++lines_;
  }

  void Entry(const std::string& key, const std::string& companion) {
    std::string marker = "quicklist= ";
    marker += key;
    Line(marker);
    Line(companion);
    ++entries_;
    std::string folded = key;
    for (char& c : folded) c = Lower(c);
    if (seen_.insert(std::move(folded)).second) {
      ++unique_;
      unique_bytes_ += static_cast<long long>(marker.size() + companion.size());
    }
  }

  [[nodiscard]] bool ok() const { return ok_; }

  void Print() const {
    std::printf("lines=%ld entries=%ld unique=%ld unique_bytes=%lld\n", lines_, entries_, unique_,
                unique_bytes_);
  }

 private:
  std::FILE* file_;
  bool ok_ = true;
  long lines_ = 0;
  long entries_ = 0;
  long unique_ = 0;
  long long unique_bytes_ = 0;
  std::unordered_set<std::string> seen_;
};

void WriteTypical(long lines, double share, std::mt19937& random, Output& out) {
  long written = 0;
  int section = 0;
  while (written < lines && out.ok()) {
    if (written % 40 == 0) {
      out.Line("[Section" + std::to_string(section++) + "]");
      ++written;
    } else if (written + 1 < lines && std::uniform_real_distribution<>(0, 1)(random) < share) {
      const std::string second = Title(random);  // drawn last to first, as OrdinaryLine
      const std::string first = Title(random);
      const std::string key = Title(random);
      std::string companion = "D:\\";
      companion += first;
      companion += '\\';
      companion += second;
      out.Entry(key, companion);
      written += 2;
    } else {
      out.Line(OrdinaryLine(random));
      ++written;
    }
  }
}

enum class Shape { kWordKeys, kShortKeys, kLongKeys, kSharedPrefix, kOneKey };

struct Options {
  Shape shape = Shape::kWordKeys;
  double duplicates = 0;
  size_t prefix = 200;
  double front = 1;  // share of the lines, from the start, that may hold entries
};

std::string Pick(std::mt19937& random, std::string_view from, size_t count) {
  std::string text(count, ' ');
  for (char& c : text) c = from[random() % from.size()];
  return text;
}

std::string WordsKey(std::mt19937& random) {
  std::string key;
  const size_t words = 1 + random() % 5;
  for (size_t i = 0; i < words; ++i) {
    key += kShortWords[random() % std::size(kShortWords)];
    key += ' ';
  }
  key += std::to_string(random() % 100000);
  if (random() % 3 == 0)
    for (char& c : key) c = Upper(c);
  return key;
}

std::string LongKey(std::mt19937& random) {
  const size_t at_least = 140 + random() % 101;
  std::string key;
  while (key.size() < at_least) {
    key += Word(random);
    key += ' ';
  }
  key += std::to_string(random() % 1000000);
  return key;
}

std::string Recased(std::mt19937& random, std::string key) {
  for (char& c : key) c = random() % 2 == 0 ? Upper(c) : Lower(c);
  return key;
}

class Keys {
 public:
  Keys(const Options& options, std::mt19937& random) : options_(options), random_(random) {
    if (options.shape == Shape::kSharedPrefix) prefix_ = Pick(random, kMixed, options.prefix);
  }

  std::string Next() {
    if (!earlier_.empty() &&
        std::uniform_real_distribution<>(0, 1)(random_) < options_.duplicates) {
      return Recased(random_, earlier_[random_() % earlier_.size()]);
    }
    std::string key = Fresh();
    if (options_.duplicates > 0) earlier_.push_back(key);
    return key;
  }

 private:
  std::string Fresh() {
    switch (options_.shape) {
      case Shape::kWordKeys:
        return WordsKey(random_);
      case Shape::kShortKeys:
        return Pick(random_, kMixed, 4 + random_() % 5);
      case Shape::kLongKeys:
        return LongKey(random_);
      case Shape::kSharedPrefix:
        return prefix_ + Pick(random_, kLetters, 10);
      case Shape::kOneKey:
        return Recased(random_, "Projects Archive 2024");
    }
    return {};
  }

  const Options& options_;
  std::mt19937& random_;
  std::string prefix_;
  std::vector<std::string> earlier_;
};

std::string Url(std::mt19937& random) {
  std::string url = "https://";
  url += kHosts[random() % std::size(kHosts)];
  url += '/';
  const size_t size = 40 + random() % 21;
  while (url.size() + 1 < size) url += kUrlBytes[random() % kUrlBytes.size()];
  url += kLetters[random() % kLetters.size()];  // not a bare slash at the end
  return url;
}

void WriteShape(long lines, double share, const Options& options, std::mt19937& random,
                Output& out) {
  // An entry takes two lines: this chance of one per step puts `share` of
  // the lines in entries.
  const double chance = share >= 1 ? 1 : share / (2 - share);
  const auto last_entry_line = static_cast<long>(static_cast<double>(lines) * options.front);
  Keys keys(options, random);
  long written = 0;
  int section = 0;
  while (written < lines && out.ok()) {
    if (written + 1 < std::min(lines, last_entry_line) &&
        std::uniform_real_distribution<>(0, 1)(random) < chance) {
      const std::string key = keys.Next();
      out.Entry(key, Url(random));
      written += 2;
    } else {
      if (random() % 20 == 0) {
        out.Line("[Section" + std::to_string(section++) + "]");
      } else {
        out.Line(OrdinaryLine(random));
      }
      ++written;
    }
  }
}

bool ParseShape(const char* name, Shape& shape) {
  const std::pair<const char*, Shape> shapes[] = {{"words", Shape::kWordKeys},
                                                  {"short", Shape::kShortKeys},
                                                  {"long", Shape::kLongKeys},
                                                  {"prefix", Shape::kSharedPrefix},
                                                  {"one-key", Shape::kOneKey}};
  for (const auto& [known, value] : shapes) {
    if (std::strcmp(name, known) == 0) {
      shape = value;
      return true;
    }
  }
  return false;
}

bool ParseOption(const char* text, Options& options) {
  const std::string_view option = text;
  if (option.starts_with("duplicates=")) {
    options.duplicates = std::atof(text + std::strlen("duplicates="));
    return true;
  }
  if (option.starts_with("front=")) {
    options.front = std::atof(text + std::strlen("front="));
    return true;
  }
  if (option.starts_with("prefix=")) {
    options.prefix = static_cast<size_t>(std::atol(text + std::strlen("prefix=")));
    return true;
  }
  return false;
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_settings LINES ENTRY_SHARE SEED OUT\n"
               "       make_settings words|short|long|prefix|one-key LINES ENTRY_SHARE SEED OUT"
               " [duplicates=X] [prefix=N] [front=F]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool typical = argc == 5;
  Options options;
  if (!typical) {
    if (argc < 6 || !ParseShape(argv[1], options.shape)) return Usage();
    for (int i = 6; i < argc; ++i) {
      if (!ParseOption(argv[i], options)) return Usage();
    }
    ++argv;
  }
  const long lines = std::atol(argv[1]);
  const double share = std::atof(argv[2]);
  std::mt19937 random(static_cast<unsigned>(std::atol(argv[3])));
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) return 1;
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  Output output(out, lines);
  if (typical) {
    WriteTypical(lines, share, random, output);
  } else {
    WriteShape(lines, share, options, random, output);
  }
  if (!output.ok() || std::fclose(out) != 0) return 1;
  output.Print();
  // Freeing the key set of a large file takes a while and tells nothing.
  std::fflush(stdout);
  std::_Exit(0);
}
