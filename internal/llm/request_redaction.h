// The redacted copy of a provider request body that a model call's span keeps as its
// "model.request" detail (only when the run captures details).
//
// The copy is bounded by a budget of 262,144 units: a boolean costs 8, a number 24, a text as many
// units as bytes kept (texts are cut to what remains, with no mark), each list element 8, each
// object entry its key's length plus 8. Nothing deeper than 16 levels and nothing copied once the
// budget is spent: those values become "[已截断]". Lists keep at most their first 1024 elements,
// objects at most 256 entries in their own order. Media and private content never enter the copy:
// a text of at least 5 bytes starting with "data:" becomes "[已省略媒体内容]", binary values
// "[已省略二进制内容]", an object whose "type" is "reasoning" "[推理项目不采集]", and keys that
// PrivateModelField marks are left out.
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

#include "internal/base/json_fwd.h"

namespace velmar::llm {

inline constexpr int64_t kRedactionBudget = 262144;

// A key is private when its lower-case form contains "reasoning", "encrypted", "thinking",
// "metadata", "image", "audio" or "file" ("reasoning_effort", "image_url", "filePath", "profile").
bool PrivateModelField(std::string_view name);

base::Json WithoutPrivateModelFields(const base::Json& request);

}  // namespace velmar::llm
