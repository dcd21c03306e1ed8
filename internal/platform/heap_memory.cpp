#include "internal/platform/heap_memory.h"

#include <malloc.h>

namespace velmar::platform {

void ReturnFreeHeapMemory() { (void)malloc_trim(0); }

}  // namespace velmar::platform
