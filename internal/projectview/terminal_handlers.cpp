// The project view's terminal: POST /api/project-terminal/run answers once with the command's
// result, POST /api/project-terminal/stream sends its output live as newline-delimited JSON.
#include <optional>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/projectview/project_terminal.h"
#include "internal/projectview/routes.h"
#include "internal/projectview/terminal_paths.h"

namespace velmar::projectview {
namespace {

struct ProjectTerminalRunRequest {
  std::string WorkspacePath;
  std::string Cwd;
  std::string Command;
};

constexpr auto JsonFields(std::type_identity<ProjectTerminalRunRequest>) {
  using R = ProjectTerminalRunRequest;
  using base::JsonField;
  return std::tuple{JsonField("workspace_path", &R::WorkspacePath), JsonField("cwd", &R::Cwd),
                    JsonField("command", &R::Command)};
}

// The command a request asks for, checked step by step; on failure answers 400 (or the
// foundation's status for a body it refuses, 500 when the program's own folder is unknown) and
// gives nothing.
std::optional<ProjectTerminalCommand> decodeTerminalCommand(httpserver::ResponseWriter& w,
                                                            httpserver::Request& r,
                                                            std::chrono::nanoseconds timeout) {
  ProjectTerminalRunRequest req;
  if (base::Status read = api::readJSON(r, req); !read) {
    api::writeError(w, read.error());
    return std::nullopt;
  }
  auto workspace = cleanWorkspacePath(req.WorkspacePath);
  if (!workspace) {
    api::writeError(w, workspace.error());
    return std::nullopt;
  }
  const std::string command(base::TrimSpace(req.Command));
  if (command.empty()) {
    api::writeError(w, base::Error::New("command is required", base::ErrorKind::kInvalidArgument));
    return std::nullopt;
  }
  auto folder = terminalWorkingDirectory(*workspace, req.Cwd);
  if (!folder) {
    api::writeError(w, folder.error());
    return std::nullopt;
  }
  return ProjectTerminalCommand{std::move(*workspace), std::move(*folder), command, timeout};
}

}  // namespace

void ProjectViewRoutes::handleTerminalRun(httpserver::Request& r, httpserver::ResponseWriter& w) {
  const std::optional<ProjectTerminalCommand> command = decodeTerminalCommand(w, r, options_.TerminalTimeout);
  if (!command) return;
  auto result = runProjectTerminalCommand(r.Context(), *command);
  if (!result) return api::writeError(w, result.error());
  api::writeJSONText(w, 200, encodeProjectTerminalResult(*result));
}

void ProjectViewRoutes::handleTerminalStream(httpserver::Request& r, httpserver::ResponseWriter& w) {
  const std::optional<ProjectTerminalCommand> command = decodeTerminalCommand(w, r, options_.TerminalTimeout);
  if (!command) return;
  w.Headers().Set("Content-Type", "application/x-ndjson; charset=utf-8");
  w.Headers().Set("Cache-Control", "no-cache");
  w.WriteHeader(200);
  streamProjectTerminalCommand(r.Context(), w, *command);
}

}  // namespace velmar::projectview
