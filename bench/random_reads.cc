// What one read at a random place costs, in huge pages and in small ones:
// the index, the sort and the walk in key order all read the set so, and
// the difference is what huge pages are for.
//
//   random_reads MIB     (prints ns per read, huge pages then 4 KiB pages)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <numeric>
#include <random>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kLine = 64;
constexpr size_t kReads = 4000000;

// Follows a chain through every cache line of the block in a random
// order, so that each read waits for the one before.
double NanosecondsPerRead(size_t size, bool huge) {
  constexpr size_t kAlign = size_t{1} << 21;
  char* block = static_cast<char*>(::operator new (size, std::align_val_t{kAlign}));
#if defined(__linux__)
  (void)::madvise(block, size, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
  (void)huge;
#endif
  const size_t lines = size / kLine;
  std::vector<uint32_t> order(lines);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(1));
  for (size_t i = 0; i < lines; ++i) {
    char* const next = block + size_t{order[(i + 1) % lines]} * kLine;
    *reinterpret_cast<char**>(block + size_t{order[i]} * kLine) = next;
  }
  const char* at = block + size_t{order[0]} * kLine;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < kReads; ++i) at = *reinterpret_cast<char* const*>(at);
  const auto end = std::chrono::steady_clock::now();
  // Printed nowhere, but keeps the chain from being optimized away.
  const char* volatile sink = at;
  (void)sink;
  ::operator delete (block, std::align_val_t{kAlign});
  return std::chrono::duration<double, std::nano>(end - start).count() / kReads;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const long mib = std::atol(argv[1]);
  if (mib <= 0 || mib > 4096) return 2;
  const size_t size = static_cast<size_t>(mib) << 20;
  std::printf("%ld MiB: huge pages %.0f ns a read, 4 KiB pages %.0f ns\n", mib,
              NanosecondsPerRead(size, true), NanosecondsPerRead(size, false));
  return 0;
}
