/*
 * Builds an Error's text from an operation, an optional path and strerror's wording.
 */
#include "internal/base/os_error.h"

#include <cctype>
#include <cstring>

namespace velmar::base {

Error OSError(std::string_view op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error::New(std::string(op) + (path.empty() ? "" : " " + path) + ": " + reason);
}

}  // namespace velmar::base
