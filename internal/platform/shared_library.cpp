/*
 * Turns the dynamic loader's failures into unavailable errors that name the library, and keeps the
 * handle of a successful dlopen for later dlsym calls.
 */
#include "internal/platform/shared_library.h"

#include <dlfcn.h>

#include <string>

namespace velmar::platform {
namespace {

base::Error loaderError(const char* soname) {
  // Reading dlerror also clears it, so one call supplies both the null check and the text.
  const char* reason = dlerror();
  return base::Error::New(std::string("加载共享库 ") + soname + " 失败: " + (reason != nullptr ? reason : "unknown"),
                          base::ErrorKind::kUnavailable);
}

}  // namespace

base::Result<SharedLibrary> SharedLibrary::Open(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return base::Fail(loaderError(soname));
  // Keeps the pointer, not the text: the soname string must outlive this object, since Symbol puts
  // it in its error.
  return SharedLibrary(handle, soname);
}

base::Result<void*> SharedLibrary::Symbol(const char* name) const {
  (void)dlerror();  // a symbol may be null by right; only a set error tells a missing one
  void* address = dlsym(handle_, name);
  if (address == nullptr && dlerror() != nullptr) {
    return base::Fail(base::Error::New(std::string("加载共享库 ") + soname_ + " 失败: 缺少 " + name,
                                       base::ErrorKind::kUnavailable));
  }
  return address;
}

}  // namespace velmar::platform
