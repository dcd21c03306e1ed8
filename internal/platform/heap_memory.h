// The process's heap as the system sees it: memory that malloc keeps after it was freed counts in
// the resident size until malloc hands it back, which glibc does on its own only for the top of a
// heap. Freed pages in the middle of a heap (what a burst of requests and runs leaves) stay.
//
// Thread-safety: any thread may call it at any time; it takes malloc's own locks, one arena at a time.
#pragma once

namespace velmar::platform {

// Hands every whole free page of the heap back to the system (glibc's malloc_trim). It walks the
// whole heap: call it when the process goes idle, not on every request.
void ReturnFreeHeapMemory();

}  // namespace velmar::platform
