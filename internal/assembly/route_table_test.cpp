// The main router's routes against the route table as it is written, in its order: each route that
// has a handler is registered, in the table's place, once; "GET /" only with static files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/api/server.h"
#include "internal/assembly/local_api.h"
#include "internal/resources/embedded_files.h"

namespace velmar::assembly {
namespace {

// Every route of the main router, in registration order, "GET /" last.
constexpr std::string_view kRouteTable[] = {
    "GET /health",
    "GET /v1/conversations",
    "GET /v1/employees",
    "GET /v1/employees/",
    "PATCH /v1/employees/",
    "DELETE /v1/employees/",
    "GET /v1/message-notices",
    "GET /v1/message-notices/summary",
    "POST /v1/message-notices/read",
    "POST /v1/conversations",
    "GET /v1/conversations/",
    "POST /v1/conversations/",
    "POST /v1/runs",
    "POST /v1/runs/",
    "GET /v1/runs/",
    "GET /v1/permissions",
    "GET /v1/permissions/summary",
    "POST /v1/permissions/",
    "GET /api/permissions",
    "GET /api/permissions/summary",
    "POST /api/permissions/",
    "GET /api/settings/model",
    "PUT /api/settings/model",
    "GET /api/settings/transcription",
    "PUT /api/settings/transcription",
    "GET /api/settings/speech",
    "PUT /api/settings/speech",
    "GET /api/audio/devices",
    "GET /api/settings/audio-routing",
    "PUT /api/settings/audio-routing",
    "GET /api/settings/company",
    "PUT /api/settings/company",
    "PATCH /api/settings/company/name",
    "PATCH /api/settings/company/owner/appearance",
    "POST /api/settings/company/assistant/generate",
    "DELETE /api/settings/model/providers/",
    "GET /api/settings/proxy",
    "PUT /api/settings/proxy",
    "GET /api/settings/web-search",
    "PUT /api/settings/web-search",
    "POST /api/settings/web-search/reveal",
    "POST /api/settings/web-search/test",
    "GET /api/settings/mcp",
    "PUT /api/settings/mcp",
    "GET /api/plugins",
    "GET /api/plugins/mentions",
    "POST /api/plugins/import",
    "POST /api/plugins/",
    "PUT /api/plugins/",
    "DELETE /api/plugins/",
    "GET /api/settings/agents",
    "GET /api/settings/agents/defaults",
    "PUT /api/settings/agents",
    "GET /api/settings/teams",
    "GET /api/settings/teams/defaults",
    "PUT /api/settings/teams",
    "GET /api/tools",
    "GET /api/employees",
    "GET /api/employees/",
    "PATCH /api/employees/",
    "DELETE /api/employees/",
    "GET /api/message-notices",
    "GET /api/message-notices/summary",
    "POST /api/message-notices/read",
    "GET /api/team-tasks/events",
    "GET /api/company/team-tasks",
    "POST /api/company/team-tasks",
    "GET /api/company/active-runs",
    "GET /api/company/team-tasks/{taskId}",
    "PATCH /api/company/team-tasks/{taskId}",
    "POST /api/company/team-tasks/{taskId}/{action}",
    "GET /api/company/long-memory",
    "POST /api/company/long-memory/extract",
    "PATCH /api/company/long-memory/settings",
    "GET /api/company/long-memory/agent-session",
    "GET /api/company/long-memory/file",
    "GET /api/company/long-memory/search",
    "GET /api/conversations/{conversationId}/team-tasks",
    "POST /api/conversations/{conversationId}/team-tasks",
    "GET /api/conversations/{conversationId}/file-reference",
    "GET /api/conversations/{conversationId}/team-tasks/{taskId}",
    "PATCH /api/conversations/{conversationId}/team-tasks/{taskId}",
    "POST /api/conversations/{conversationId}/team-tasks/{taskId}/{action}",
    "POST /api/conversations/{conversationId}/turns/{turnId}/rewrite",
    "GET /api/chairman-todos",
    "POST /api/chairman-todos",
    "PATCH /api/chairman-todos/",
    "DELETE /api/chairman-todos/",
    "GET /api/reminders",
    "POST /api/reminders",
    "POST /api/reminders/",
    "GET /api/desktop-pet/overview",
    "POST /api/desktop-pet/open",
    "POST /api/desktop-pet/reply",
    "GET /api/desktop-pet/events",
    "POST /api/desktop/clipboard-files",
    "POST /api/audio/transcriptions",
    "GET /api/audio/transcriptions/stream",
    "POST /api/settings/models/fetch",
    "GET /api/settings/models",
    "GET /api/settings/openai-codex/status",
    "POST /api/settings/openai-codex/login",
    "GET /api/settings/openai-codex/login/{loginId}",
    "POST /api/settings/openai-codex/logout",
    "GET /api/settings/openai-codex/models",
    "GET /api/skills",
    "DELETE /api/skills",
    "POST /api/skills/import",
    "GET /api/skill-market",
    "POST /api/skill-market/purchase",
    "GET /api/workspace-options",
    "POST /api/workspace-options/pick-directory",
    "GET /api/project-status",
    "GET /api/project-git/commit",
    "POST /api/project-git/switch",
    "POST /api/project-git/commit",
    "POST /api/project-git/push",
    "GET /api/project-files",
    "POST /api/project-files",
    "PUT /api/project-files",
    "DELETE /api/project-files",
    "POST /api/project-terminal/run",
    "POST /api/project-terminal/stream",
    "GET /api/channels",
    "POST /api/channels/weixin/connect",
    "POST /api/channels/weixin/disconnect",
    "POST /api/channels/weixin/poll-login",
    "POST /api/channels/weixin/owner",
    "GET /api/channels/settings",
    "PUT /api/channels/settings",
    "GET /api/cloud/node-binding",
    "POST /api/cloud/node-binding",
    "POST /api/cloud/node-binding/device-reconnect",
    "POST /api/cloud/node-binding/poll",
    "GET /api/social/",
    "POST /api/social/",
    "PUT /api/social/",
    "PATCH /api/social/",
    "DELETE /api/social/",
    "GET /api/conversations",
    "POST /api/conversations",
    "PUT /api/conversations/sidebar-order",
    "GET /api/conversations/",
    "POST /api/conversations/",
    "PATCH /api/conversations/",
    "DELETE /api/conversations/",
    "GET /api/runs/",
    "POST /api/runs/",
    "GET /",
};

std::vector<std::string> Patterns(const api::Server& server) {
  std::vector<std::string> patterns;
  for (const api::Route& row : server.routeTable()) patterns.emplace_back(row.Pattern);
  return patterns;
}

TEST(RouteTableTest, RoutesFollowTheTablesOrder) {
  const resources::EmbeddedFS ui = resources::EmbeddedFS::FromFiles({{"index.html", "<!doctype html>"}});
  for (bool with_ui : {false, true}) {
    SCOPED_TRACE(with_ui);
    auto server = LocalAPI::New({})->Server({.StaticFiles = with_ui ? &ui : nullptr});
    const std::vector<std::string> patterns = Patterns(*server);
    ASSERT_FALSE(patterns.empty());

    const std::string_view* next = std::begin(kRouteTable);
    for (const std::string& pattern : patterns) {
      const std::string_view* found = std::find(next, std::end(kRouteTable), pattern);
      ASSERT_NE(found, std::end(kRouteTable)) << pattern << " is not in the table, or comes too early";
      next = found + 1;
    }
    EXPECT_EQ(patterns.back() == "GET /", with_ui);
  }
}

}  // namespace
}  // namespace velmar::assembly
