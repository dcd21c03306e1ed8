#include "internal/projectview/routes.h"

#include <string>
#include <string_view>
#include <utility>

namespace velmar::projectview {

ProjectViewRoutes::ProjectViewRoutes(ProjectViewRoutesDeps deps)
    : conversations_(std::move(deps.Conversations)), options_(deps.Options) {
  if (options_.Clock == nullptr) options_.Clock = &base::SystemClock();
}

std::vector<api::Route> ProjectViewRoutes::Routes() {
  using Handler = void (ProjectViewRoutes::*)(httpserver::Request&, httpserver::ResponseWriter&);
  struct Row {
    std::string_view Pattern;
    Handler Handle;
  };
  static constexpr Row kRows[] = {
      {"GET /api/conversations/{conversationId}/file-reference", &ProjectViewRoutes::handleFileReference},
      {"GET /api/workspace-options", &ProjectViewRoutes::handleWorkspaceOptions},
      {"POST /api/workspace-options/pick-directory", &ProjectViewRoutes::handlePickWorkspace},
      {"GET /api/project-status", &ProjectViewRoutes::handleProjectStatus},
      {"GET /api/project-git/commit", &ProjectViewRoutes::handleGitCommitDetails},
      {"POST /api/project-git/switch", &ProjectViewRoutes::handleGitSwitch},
      {"POST /api/project-git/commit", &ProjectViewRoutes::handleGitCommit},
      {"POST /api/project-git/push", &ProjectViewRoutes::handleGitPush},
      {"GET /api/project-files", &ProjectViewRoutes::handleListProjectFiles},
      {"POST /api/project-files", &ProjectViewRoutes::handleCreateProjectFile},
      {"PUT /api/project-files", &ProjectViewRoutes::handleSaveProjectFile},
      {"DELETE /api/project-files", &ProjectViewRoutes::handleDeleteProjectFile},
      {"POST /api/project-terminal/run", &ProjectViewRoutes::handleTerminalRun},
      {"POST /api/project-terminal/stream", &ProjectViewRoutes::handleTerminalStream},
  };
  std::vector<api::Route> routes;
  for (const Row& row : kRows) {
    routes.push_back(
        {std::string(row.Pattern), [this, handle = row.Handle](auto& r, auto& w) { (this->*handle)(r, w); }});
  }
  return routes;
}

}  // namespace velmar::projectview
