// The keys of a JSON object in the order they were written: what record tests compare.
#pragma once

#include <string>
#include <vector>

#include "internal/base/json.h"

namespace velmar::testsupport {

inline std::vector<std::string> JsonKeys(const base::Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

}  // namespace velmar::testsupport
