// The "file.changed" event of a successful "write" or "edit" call: which file, what kind of change,
// a short summary of the tool's answer and a preview of the change as a diff.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "internal/base/json_fwd.h"
#include "internal/base/json_value.h"
#include "internal/domain/message.h"

namespace velmar::runtime {

// The trimmed text; when longer than limit bytes, its longest prefix of at most limit bytes that
// splits no UTF-8 character, trimmed at its end, then "...".
std::string summaryText(std::string_view text, size_t limit);

// A preview, not a patch: "diff --git a/P b/P", "--- a/P", "+++ b/P", then every line of old_text
// as "-" + line (none for an empty old text) and every line of new_text as "+" + line (a trailing
// line feed gives a last "+"). Past line_limit lines in all, the first line_limit lines and
// "... (diff preview truncated)". Lines are joined by line feeds. Empty when the trimmed path or
// new_text is empty.
std::string unifiedDiff(std::string_view path, std::string_view old_text, std::string_view new_text,
                        size_t line_limit);

// {"runId", "toolCallId", "path", "changeType", "summary", "diff"}: the path from the first text of
// the arguments "path", "file_path", "filePath" (trimmed); the new text from "content" when it is a
// non-empty text, else the first text of "new_string", "new_str", "new_text"; for "edit" the old
// text from the first text of "old_string", "old_str", "old_text" and change type "edited", for any
// other tool no old text and "created_or_modified"; the summary from the result's content (500
// bytes); the diff of at most 240 lines.
base::AnyJson fileChangePayload(std::string_view run_id, std::string_view call_id, std::string_view tool_name,
                                const std::map<std::string, base::JsonValue>& arguments,
                                const domain::ToolResult& result);

}  // namespace velmar::runtime
