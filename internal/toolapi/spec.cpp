/*
 * Builds the JSON Schema of a tool's arguments, refusing properties that are not declared.
 */
#include "internal/toolapi/spec.h"

namespace velmar::toolapi {

std::map<std::string, base::JsonValue> objectSchema(base::AnyJson properties,
                                                    std::initializer_list<std::string_view> required) {
  // Starts as an explicit array, so no required names gives [] and not null.
  base::AnyJson names = base::AnyJson::array();
  for (std::string_view name : required) names.push_back(name);
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"required", std::move(names)},
          {"additionalProperties", false}};
}

}  // namespace velmar::toolapi
