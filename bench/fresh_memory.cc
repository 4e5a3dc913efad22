// What touching memory costs the first time and again: the first touch
// of pages the machine has taken back is most of what storing entries
// costs beyond copying them. Huge pages where the system offers them, as
// the entry set asks.
//
//   fresh_memory MIB     (prints ms per MiB for the first and second touch)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const long mib = std::atol(argv[1]);
  if (mib <= 0) return 2;
  const size_t size = static_cast<size_t>(mib) << 20;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  char* block = static_cast<char*>(::operator new (size, std::align_val_t{size_t{1} << 21}));
#if defined(__linux__)
  (void)::madvise(block, size, MADV_HUGEPAGE);
#endif
  std::memset(block, 1, size);
  const auto first = Clock::now();
  std::memset(block, 2, size);
  const auto second = Clock::now();
  const auto per_mib = [mib](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(mib);
  };
  std::printf("first touch %.2f ms/MiB, again %.2f ms/MiB (%d)\n", per_mib(first - start),
              per_mib(second - first), block[size - 1]);
  ::operator delete (block, std::align_val_t{size_t{1} << 21});
  return 0;
}
