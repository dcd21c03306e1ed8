// The conversion of a tools/call reply into what the agent is given, shared by every transport.
//
// Text items are joined with line feeds; up to four images (each at most 24 MiB of base64 text,
// of an "image/" type, valid standard base64) become data URLs; a structured result other than
// null or {} is appended, printed with a two-space indent, under the heading "结构化结果：". Audio,
// resources and other items are ignored. An error reply without text says "插件工具执行失败。".
// The text is bounded as a shell command's output is (tools/shell/limited_output_capture.h): past
// 65,536 bytes the agent gets its first and last 32,768 bytes with the cut said, and the whole text
// goes to a spill file that the cut names.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/mcp/rpc.h"

namespace velmar::mcp {

inline constexpr size_t kMaxToolImages = 4;
inline constexpr size_t kMaxToolImageBase64 = 25'165'824;

// Fails when the raw result is absent or not of the reply's form, with the reader's error.
base::Result<toolCallResult> parseToolCallResult(const std::optional<base::Json>& result);

// Whether text is standard base64 (RFC 4648 section 4, padded); line breaks are ignored.
bool isStandardBase64(std::string_view text);

}  // namespace velmar::mcp
