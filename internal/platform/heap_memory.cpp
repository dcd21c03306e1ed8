#include "internal/platform/heap_memory.h"

#include <malloc.h>

#include <cstdlib>

namespace velmar::platform {

void LimitMallocArenas() {
  // Measured against 2 and 16 arenas, jemalloc and mimalloc: with the hand back when idle, eight
  // keep a few MB more than two after a long day's turns and run a half to twice as many turns a
  // second; the others keep far more. The README's speed section has the figures.
  constexpr int kMallocArenas = 8;
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, kMallocArenas);
}

void ReturnFreeHeapMemory() { (void)malloc_trim(0); }

}  // namespace velmar::platform
