// The cleaning the MCP settings save applies to the posted server list before storing it.
// Thread-safety: pure functions.
#pragma once

#include <vector>

#include "internal/domain/settings.h"

namespace velmar::api::settings {

// Entry by entry, order kept: the name trimmed and unnamed entries dropped (equal names all kept);
// the type trimmed, "stdio" when blank, any other value kept untested; "args" and "passEnv"
// cleaned as lists; the permission mode "none" when it is exactly that after trimming, else "ask".
// Every other field stays as posted.
std::vector<domain::McpServerSettings> normalizeMcpSettings(std::vector<domain::McpServerSettings> servers);

}  // namespace velmar::api::settings
