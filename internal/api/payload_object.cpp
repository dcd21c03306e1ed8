/*
 * Moves a sorted map's values into a JSON object in the map's key order, and turns an empty text
 * into null.
 */
#include "internal/api/payload_object.h"

#include <utility>

#include "internal/base/json.h"

namespace velmar::api {

base::Json objectJson(PayloadObject fields) {
  base::Json object = base::Json::object();
  for (auto& [key, value] : fields) object.emplace(key, std::move(value));
  return object;
}

base::Json textOrNull(const std::string& text) { return text.empty() ? base::Json(nullptr) : base::Json(text); }

}  // namespace velmar::api
