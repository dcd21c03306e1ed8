#include "internal/platform/heap_memory.h"

#include <malloc.h>

#include <cstdlib>

namespace velmar::platform {

void LimitMallocArenas() {
  // Measured against 16 arenas, jemalloc and mimalloc, two arenas alone keep the resident size of
  // a long day's requests low; the README's speed section has the figures.
  constexpr int kMallocArenas = 2;
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, kMallocArenas);
}

void ReturnFreeHeapMemory() { (void)malloc_trim(0); }

}  // namespace velmar::platform
