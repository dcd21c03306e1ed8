// Shared libraries that the program loads when it first needs them instead of at exec: each
// library linked at exec costs every start its loading, relocations and constructors, also on the
// many starts that never use it (the sound server's client, the HTTP client before a first
// request).
//
// A library's table is a struct of function pointers named after the library's own functions,
// declared from its headers with VELMAR_SHARED_LIBRARY_FUNCTION and filled by
// VELMAR_SHARED_LIBRARY_RESOLVE from an opened SharedLibrary:
//
//   struct Sound {
//     VELMAR_SHARED_LIBRARY_FUNCTION(pa_mainloop_new);
//   };
//   VELMAR_ASSIGN_OR_RETURN(SharedLibrary lib, SharedLibrary::Open("libpulse.so.0"));
//   Sound sound;
//   VELMAR_SHARED_LIBRARY_RESOLVE(lib, sound, pa_mainloop_new);
//
// A library's one table for the process comes from OnceLoaded<Table, Resolve>(), which runs
// Resolve (the function that opens and fills it) on its first call only.
//
// Ownership: an opened library stays loaded until the process ends (its functions may be running
// on any thread, and libraries such as libcurl keep process-wide state), so a SharedLibrary is a
// plain handle with nothing to release.
//
// Errors: Open and Symbol fail with the dynamic loader's reason ("加载共享库 libpulse.so.0 失败:
// libpulse.so.0: cannot open shared object file: ..."), kind unavailable.
// Thread-safety: both calls may be made from any thread.
#pragma once

#include "internal/base/result.h"

namespace velmar::platform {

class SharedLibrary {
 public:
  // Loads `soname` with all of its symbols bound at once (a missing one fails here, not at a
  // later call) and kept out of the global scope.
  static base::Result<SharedLibrary> Open(const char* soname);

  // The address of the library's symbol `name`.
  base::Result<void*> Symbol(const char* name) const;

 private:
  SharedLibrary(void* handle, const char* soname) : handle_(handle), soname_(soname) {}
  void* handle_;
  const char* soname_;
};

// The table Resolve made on the first call, or its error; the first call loads, the others (from
// any thread) wait for it and share the one table, which never changes afterwards.
template <class Table, base::Result<Table> (*Resolve)()>
base::Result<const Table*> OnceLoaded() {
  static const base::Result<Table> loaded = Resolve();
  if (!loaded) return base::Fail(loaded.error());
  return &*loaded;
}

}  // namespace velmar::platform

// A member of a library's table: a pointer of the function's own type, with its name.
#define VELMAR_SHARED_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr

// Fills `table.name` from `library`, or returns its error from the enclosing function.
#define VELMAR_SHARED_LIBRARY_RESOLVE(library, table, name)                 \
  do {                                                                      \
    VELMAR_ASSIGN_OR_RETURN(void* address_of_##name, (library).Symbol(#name)); \
    (table).name = reinterpret_cast<decltype((table).name)>(address_of_##name); \
  } while (false)
