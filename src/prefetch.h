// A hint to the memory system: the cache line at an address will be read
// soon. Walks over entries scattered through memory ask ahead with it, so
// that their misses overlap instead of following one another.
#ifndef HOTSIFT_PREFETCH_H_
#define HOTSIFT_PREFETCH_H_

#include <cstddef>
#include <cstdint>

namespace hotsift {

// Never reads the address, so `base + offset` may lie past any object.
// The empty asm keeps GCC from dropping the call as free of effects.
inline void Prefetch(const void* base, size_t offset = 0) {
#if defined(__GNUC__)
  const auto address = reinterpret_cast<uintptr_t>(base) + offset;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a hint, never read through
  const auto* p = reinterpret_cast<const void*>(address);
  __builtin_prefetch(p);
  asm volatile("" : : "r"(p));
#else
  (void)base;
  (void)offset;
#endif
}

}  // namespace hotsift

#endif  // HOTSIFT_PREFETCH_H_
