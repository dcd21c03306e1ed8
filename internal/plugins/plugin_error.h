// The errors of the plugin service that the user is shown: the message alone, of the kind of a
// request that repeating fails again (the plugin endpoints answer them 400).
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace velmar::plugins {

inline base::Error packageError(std::string_view message) {
  return base::Error::New(std::string(message), base::ErrorKind::kInvalidArgument);
}

}  // namespace velmar::plugins
