// The readers of the board tools' arguments that go beyond the shared ones (toolapi/tool_call.h):
// task IDs given as a list, the due time, and an agent's plan given as a full snapshot.
//
// Errors: the Chinese texts the model reads, named at each reader (kind kInvalidArgument).
// Thread-safety: pure functions.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/teamtask/inputs.h"
#include "internal/toolapi/tool_call.h"

namespace velmar::tools::teamtasks {

// The text of the first of the keys present (stringArgAny), trimmed: how IDs, statuses and
// priorities are read.
std::string trimmedArg(const toolapi::ToolArguments& arguments, std::initializer_list<std::string_view> keys);

// The items of the list argument (stringSliceArg) as IDs: each trimmed once more, empty ones
// dropped; order and repeats stay, the service decides what a repeat means.
std::vector<domain::ID> stringIDsArg(const toolapi::ToolArguments& arguments, std::string_view key);

// A due time: blank text is no time; else an RFC 3339 date and time with "Z" or a numeric offset,
// given back in UTC. Anything else: "截止时间必须使用 RFC3339 格式".
base::Result<std::optional<base::Time>> parseOptionalTime(std::string_view text);

// A plan snapshot from "todos": it must be an array ("todos 必须是数组", also when absent) of
// objects ("todos 中的每一项都必须是对象"). The ID and status are trimmed, content and note kept as
// written; values of other kinds are read as their text. Whether they make a valid plan is the
// service's to say.
base::Result<std::vector<teamtask::PlanTodoInput>> parseTeamTaskPlanTodos(const toolapi::ToolArguments& arguments);

}  // namespace velmar::tools::teamtasks
