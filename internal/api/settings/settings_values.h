// What the settings endpoints share: the {"settings": section} answer, and small value cleaners
// for string lists as the screens post them and for the reasoning-effort choice.
// Thread-safety: pure functions; the writer belongs to one request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_fwd.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api::settings {

// 200 {"settings": section}.
void writeSettingsSection(httpserver::ResponseWriter& w, base::Json section);

// Each element trimmed of surrounding white space, empty results dropped; order and duplicates
// kept.
std::vector<std::string> cleanStringList(const std::vector<std::string>& list);

// The trimmed value when it is exactly "low", "medium" or "high" (letter case counts), else "".
std::string normalizeReasoningEffort(std::string_view effort);

}  // namespace velmar::api::settings
