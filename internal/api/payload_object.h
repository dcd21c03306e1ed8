// PayloadObject: how the API's payload builders assemble a JSON object whose keys come out in
// ascending byte order while the records nested in it keep their own key order.
// Thread-safety: plain values.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "internal/base/json.h"

namespace velmar::api {

using PayloadObject = std::map<std::string, base::Json>;

// The object with its keys in byte order.
inline base::Json objectJson(PayloadObject fields) {
  base::Json object = base::Json::object();
  for (auto& [key, value] : fields) object.emplace(key, std::move(value));
  return object;
}

// A text, or null when it is empty.
inline base::Json textOrNull(const std::string& text) { return text.empty() ? base::Json(nullptr) : base::Json(text); }

}  // namespace velmar::api
