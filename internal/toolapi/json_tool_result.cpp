#include "internal/toolapi/json_tool_result.h"

#include <map>
#include <string>

#include "internal/base/json.h"

namespace velmar::toolapi {

domain::ToolResult jsonToolResult(const domain::ToolCall& call, const base::Json& value) {
  domain::ToolResult result{.ToolCallID = call.ID, .Name = call.Name};
  if (!value.is_object()) {
    result.Content = base::EncodeJson(value);
    return result;
  }
  // The top level is a map in the answer's form: its keys come out sorted.
  std::map<std::string, const base::Json*> sorted;
  for (auto it = value.begin(); it != value.end(); ++it) sorted.emplace(it.key(), &it.value());
  base::Json ordered = base::Json::object();
  for (const auto& [key, member] : sorted) ordered[key] = *member;
  result.Content = base::EncodeJson(ordered);
  return result;
}

}  // namespace velmar::toolapi
