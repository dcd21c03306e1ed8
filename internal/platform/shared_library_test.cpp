/*
 * Loads the real zlib by its soname at run time and fills a one-function table from it, then
 * checks the errors for an absent library and an absent symbol.
 */
#include "internal/platform/shared_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace velmar::platform {
namespace {

struct Zlib {
  VELMAR_SHARED_LIBRARY_FUNCTION(zlibVersion);
};

base::Result<Zlib> loadZlib() {
  VELMAR_ASSIGN_OR_RETURN(SharedLibrary lib, SharedLibrary::Open("libz.so.1"));
  Zlib zlib;
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zlib, zlibVersion);
  // lib goes out of scope here, but nothing closes its handle, so the pointer in the returned
  // table stays callable.
  return zlib;
}

TEST(SharedLibrary, ATableOfALoadedLibraryCallsItsFunctions) {
  auto zlib = loadZlib();
  ASSERT_TRUE(zlib.has_value()) << zlib.error().Text();
  // Compares the major version alone, so that a 1.x release of any minor number passes.
  EXPECT_EQ(std::string(zlib->zlibVersion()).substr(0, 2), "1.");
}

TEST(SharedLibrary, WhatCannotBeLoadedFailsWithItsReason) {
  auto absent = SharedLibrary::Open("libvelmar-absent.so.0");
  ASSERT_FALSE(absent.has_value());
  // The text after this prefix is the dynamic loader's own wording, so it is left unchecked.
  EXPECT_TRUE(absent.error().Text().starts_with("加载共享库 libvelmar-absent.so.0 失败: ")) << absent.error().Text();
  EXPECT_EQ(absent.error().Kind(), base::ErrorKind::kUnavailable);

  auto zlib = SharedLibrary::Open("libz.so.1");
  ASSERT_TRUE(zlib.has_value());
  auto missing = zlib->Symbol("velmar_no_such_function");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "加载共享库 libz.so.1 失败: 缺少 velmar_no_such_function");
  EXPECT_EQ(missing.error().Kind(), base::ErrorKind::kUnavailable);
}

}  // namespace
}  // namespace velmar::platform
