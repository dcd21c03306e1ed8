// ProjectViewRoutes: the project view of a team's workspace folder, served as one route group:
// the folder's files (list, preview, create, save, delete), its git state and actions (status, a
// commit's changes, switch, commit, push), the terminal, the lines a file reference in a
// conversation points at, and the workspace folders offered to the chairman with the desktop's
// folder dialog.
//
// The server keeps no project state: every request names its workspace folder (the file reference
// takes its conversation's), and every path it gives stays inside that folder, symbolic links
// resolved (project_paths.h). git's and the shell's commands run under the time-outs of Options and
// end with the request when the client hangs up.
//
// Ownership: shares the conversation store with the program's assembly; the folder picker is
// borrowed and must outlive the group.
// Errors: answered as JSON {"error": text} with the status each handler file documents; without a
// store the workspace options answer 500 "missing store" and a file reference 404.
// Thread-safety: the handlers run from any thread, concurrently; the group holds nothing that a
// request changes.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/platform/folder_picker.h"
#include "internal/projectview/git_runner.h"
#include "internal/projectview/project_terminal.h"
#include "internal/store/conversation_store.h"

namespace velmar::projectview {

// What the program and its tests may set about the project view; the defaults are the program's.
struct Options {
  // How long the git actions that change a repository may run.
  GitActionTimeouts GitTimeouts;
  // How long a terminal command may run.
  std::chrono::nanoseconds TerminalTimeout = kTerminalTimeout;
  // The dialog in which the chairman picks a workspace folder; the desktop's own by default.
  platform::FolderPicker* FolderPicker = &platform::SystemFolderPicker();
  // What a git action waits on before it tries again on an index another git holds; null:
  // base::SystemClock(). Borrowed.
  const base::Clock* Clock = nullptr;
};

// What the project view's handlers use; see the file comment.
struct ProjectViewRoutesDeps {
  // The conversations whose workspace folders are offered and whose file references are read.
  std::shared_ptr<store::ConversationStore> Conversations;
  projectview::Options Options;
};

class ProjectViewRoutes final : public api::RouteGroup {
 public:
  explicit ProjectViewRoutes(ProjectViewRoutesDeps deps);
  ProjectViewRoutes(const ProjectViewRoutes&) = delete;
  ProjectViewRoutes& operator=(const ProjectViewRoutes&) = delete;

  std::vector<api::Route> Routes() override;

 private:
  // The files of the workspace (files_handlers.cpp).
  void handleListProjectFiles(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCreateProjectFile(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSaveProjectFile(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleDeleteProjectFile(httpserver::Request& r, httpserver::ResponseWriter& w);
  // git (git_handlers.cpp).
  void handleProjectStatus(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGitCommitDetails(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGitSwitch(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGitCommit(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGitPush(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The terminal (terminal_handlers.cpp).
  void handleTerminalRun(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleTerminalStream(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The lines around a file reference of a conversation (file_reference_handlers.cpp).
  void handleFileReference(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The workspace folders to choose from (workspace_options_handlers.cpp).
  void handleWorkspaceOptions(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePickWorkspace(httpserver::Request& r, httpserver::ResponseWriter& w);

  std::shared_ptr<store::ConversationStore> conversations_;
  Options options_;
};

}  // namespace velmar::projectview
