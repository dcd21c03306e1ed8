// How the todo tools read a call's arguments: the model may send a value of any kind under a key, so
// texts are taken in their plain form, tags as a list or as comma-separated text, and the due time
// as RFC 3339 text. What a value means (trimming, defaults, refusals) is the todo service's.
//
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
#include "internal/chairmantodo/service.h"
#include "internal/toolapi/tool_call.h"

namespace velmar::tools::chairmantodo {

// The refusal of a due time that is not RFC 3339 text.
inline constexpr std::string_view kDueAtFormatError =
    "due_at 格式无效，需要 RFC3339，例如 2026-07-02T18:00:00+08:00";

// Present when one of the keys is: the first one's value in its plain text form, untrimmed.
std::optional<std::string> stringPointerArg(const toolapi::ToolArguments& arguments,
                                            std::initializer_list<std::string_view> keys);

// "due_at", else "dueAt", trimmed: blank is no due time; otherwise an RFC 3339 date and time with an
// offset, as an instant in UTC, or kDueAtFormatError (a null reads "<nil>" and is refused too).
base::Result<std::optional<base::Time>> chairmanTodoDueAt(const toolapi::ToolArguments& arguments);

// A list gives each element's plain text; text that is not blank is split at every comma; anything
// else gives no tags.
std::vector<std::string> chairmanTodoTags(const base::AnyJson& value);

// The tags of the key "tags": absent when the key is.
std::optional<std::vector<std::string>> tagsArg(const toolapi::ToolArguments& arguments);

// The changes a chairman_todo_update call asks for: each text present when one of its keys is,
// untrimmed; the tags when "tags" is present; the due time only when "due_at" is present and not
// blank. Fails with kDueAtFormatError.
base::Result<::velmar::chairmantodo::ChairmanTodoChanges> chairmanTodoUpdateInput(
    const toolapi::ToolArguments& arguments);

}  // namespace velmar::tools::chairmantodo
