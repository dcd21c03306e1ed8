// The project view's terminal: POST /api/project-terminal/run answers once with the command's
// result, POST /api/project-terminal/stream sends its output live as newline-delimited JSON.
#include <optional>

#include "internal/api/json_response.h"
#include "internal/api/project_terminal.h"
#include "internal/api/read_json.h"
#include "internal/api/legacy_routes.h"
#include "internal/api/terminal_paths.h"
#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::api {
namespace {

// The body both terminal endpoints read; the fields arrive as "workspace_path", "cwd" and
// "command".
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
// foundation's status for a body it refuses) and gives nothing.
std::optional<ProjectTerminalCommand> decodeTerminalCommand(httpserver::ResponseWriter& w,
                                                            httpserver::Request& r,
                                                            std::chrono::nanoseconds timeout) {
  ProjectTerminalRunRequest req;
  if (base::Status read = readJSON(r, req); !read) {
    writeError(w, read.error());
    return std::nullopt;
  }
  // The workspace is cleaned first because the working directory below is worked out from the
  // cleaned path, not from the text the client sent.
  auto workspace = cleanWorkspacePath(req.WorkspacePath);
  if (!workspace) {
    writeError(w, 400, workspace.error());
    return std::nullopt;
  }
  // Surrounding blanks are dropped before the test: "  git status " runs as "git status", and a
  // command of blanks alone becomes empty and gets 400.
  const std::string command(base::TrimSpace(req.Command));
  if (command.empty()) {
    writeError(w, 400, base::Error::New("command is required"));
    return std::nullopt;
  }
  auto folder = terminalWorkingDirectory(*workspace, req.Cwd);
  if (!folder) {
    writeError(w, 400, folder.error());
    return std::nullopt;
  }
  return ProjectTerminalCommand{std::move(*workspace), std::move(*folder), command, timeout};
}

}  // namespace

void LegacyRoutes::handleCompatProjectTerminalRun(httpserver::Request& r, httpserver::ResponseWriter& w) {
  const std::optional<ProjectTerminalCommand> command = decodeTerminalCommand(w, r, terminal_timeout_);
  // An empty optional means the error answer is already written, so the handler must return
  // without writing anything more.
  if (!command) return;
  auto result = runProjectTerminalCommand(r.Context(), *command);
  // The status is still open here because nothing is written until the command has ended. The
  // stream below does not have this choice.
  if (!result) return writeError(w, 500, result.error());
  writeJSONText(w, 200, encodeProjectTerminalResult(*result));
}

void LegacyRoutes::handleCompatProjectTerminalStream(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // Decoded before any header is set, so a refused request still gets its plain error answer and
  // not a 200 stream.
  const std::optional<ProjectTerminalCommand> command = decodeTerminalCommand(w, r, terminal_timeout_);
  if (!command) return;
  // The headers have to be in place before WriteHeader, which sends them off with the status. From
  // then on the answer is a 200, and what happens to the command can only be told in the lines of
  // the stream.
  w.Headers().Set("Content-Type", "application/x-ndjson; charset=utf-8");
  w.Headers().Set("Cache-Control", "no-cache");
  w.WriteHeader(200);
  streamProjectTerminalCommand(r.Context(), w, *command);
}

}  // namespace velmar::api
