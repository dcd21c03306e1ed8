// The "web_search" tool: one search through the search service the settings configure, answered
// with a numbered list of results (renderSearchResults).
//
// The query is the "query" argument; "max_results" asks for that many results (at most 10; 0,
// less or absent: the settings' maxResults). The tool takes the settings it reads when it is
// constructed; each call reads them and builds its own provider with the call's proxy settings, so
// a changed key, provider or proxy applies to the next call.
//
// Errors: a tool built without settings answers the error result "联网搜索配置不可用。"; a settings
// read that fails, and a context that ended, are the call's error; a service that is not
// configured and a failed search (an empty query included, which sends nothing) are error results
// with the user's message of websearch::UserMessage. The key never appears in a result.
//
// Thread-safety: the tool keeps no state; calls may run at once.
#pragma once

#include <memory>
#include <optional>

#include "internal/store/settings_store.h"
#include "internal/toolapi/tool.h"
#include "internal/websearch/provider.h"

namespace velmar::tools::web {

class WebSearchTool final : public toolapi::Tool {
 public:
  // The services' addresses come from the environment at each call.
  explicit WebSearchTool(std::shared_ptr<store::SettingsReader> settings) : settings_(std::move(settings)) {}
  // Fixed service addresses (stand-ins in tests).
  WebSearchTool(std::shared_ptr<store::SettingsReader> settings, websearch::Endpoints endpoints)
      : settings_(std::move(settings)), endpoints_(std::move(endpoints)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::shared_ptr<store::SettingsReader> settings_;
  std::optional<websearch::Endpoints> endpoints_;
};

}  // namespace velmar::tools::web
