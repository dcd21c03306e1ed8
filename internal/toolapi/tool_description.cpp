/*
 * Builds the closed object schema of a tool's arguments, copying the caller's properties and
 * collecting the required names.
 */
#include "internal/toolapi/tool_description.h"

#include "internal/base/json.h"

namespace velmar::toolapi {

std::map<std::string, base::JsonValue> objectSchema(const base::JsonValue& properties,
                                                    std::initializer_list<std::string_view> required) {
  base::AnyJson names = base::AnyJson::array();
  // Names keep the caller's order and repeats; none is checked against properties.
  for (std::string_view name : required) names.push_back(name);
  return {{"type", "object"},
          {"properties", properties},
          {"required", std::move(names)},
          {"additionalProperties", false}};
}

}  // namespace velmar::toolapi
