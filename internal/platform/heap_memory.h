// The process's heap as the system sees it: memory that malloc keeps after it was freed counts in
// the resident size until malloc hands it back, which glibc does on its own only for the top of a
// heap. Freed pages in the middle of a heap (what a burst of requests and runs leaves) stay.
//
// Thread-safety: any thread may call it at any time; it takes malloc's own locks, one arena at a time.
#pragma once

namespace velmar::platform {

// Shares eight malloc arenas among all threads (glibc gives threads arenas of their own, up to
// eight per core, each keeping the peak of what its threads once held: a program that served
// thousands of short requests and runs grows by hundreds of megabytes it no longer uses). Fewer
// arenas keep less but put every thread of a burst of turns on the same few locks; what eight
// keep once a burst is over goes back with ReturnFreeHeapMemory (idle_memory_hand_back.h). A
// MALLOC_ARENA_MAX the user set wins. Call it first in main, before any thread starts; the
// program and the benchmarks that measure it both do.
void LimitMallocArenas();

// Hands every whole free page of the heap back to the system (glibc's malloc_trim). It walks the
// whole heap: call it when the process goes idle, not on every request.
void ReturnFreeHeapMemory();

}  // namespace velmar::platform
