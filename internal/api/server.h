// Server: the local API server, holding what every HTTP handler shares, and Routes, the request
// handler of the whole API: the route table behind the middleware chain.
//
// The chain of a request, outermost first: request logging (request_logging.h) → the Host check
// (host_check.h) → the diagnostics split (diagnostics_split.h) → the cross-origin layer
// (cross_origin.h) → the router → the handler. Diagnostics requests skip the cross-origin layer.
// The route groups are registered in a fixed order: core routes, permission routes, settings
// routes, channel routes, the web UI's conversation routes, then "GET /" for the embedded web UI
// when static files were set.
//
// Ownership: the server borrows the store, the static file tree and the folder picker, which must
// outlive it and the handler Routes returns.
// Thread-safety: the setters and Routes run once at start-up, before serving; the handler Routes
// returns serves requests concurrently.
#pragma once

#include <string>

#include "internal/api/git_runner.h"
#include "internal/api/path_helpers.h"
#include "internal/api/project_terminal.h"
#include "internal/base/json.h"
#include "internal/base/result.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/httpserver/router.h"
#include "internal/logging/logger.h"
#include "internal/permissions/service.h"
#include "internal/platform/folder_picker.h"
#include "internal/resources/embedded_files.h"
#include "internal/store/store.h"

namespace velmar::api {

class Server {
 public:
  // logger receives the request log.
  explicit Server(store::Store* store, logging::Logger logger = logging::Default())
      : store_(store), log_(std::move(logger)) {}

  // The embedded web UI; without it "GET /" is not routed.
  void SetStaticFiles(const resources::EmbeddedFS* files) { static_files_ = files; }
  // The configured listening address, "VELMAR_HOST:VELMAR_PORT": a Host naming it is accepted
  // besides the loopback names, so that a deliberately configured address keeps working.
  void SetListenAddress(std::string addr) { listen_addr_ = std::move(addr); }
  // How long the project view's git actions may run (tests shorten them).
  // The approval service the permission endpoints answer through; without one they list nothing
  // and answer actions "not found".
  void SetPermissions(std::shared_ptr<permissions::InteractiveService> service);
  void SetGitActionTimeouts(GitActionTimeouts timeouts) { git_action_timeouts_ = timeouts; }
  // How long a terminal command may run (tests shorten it).
  void SetTerminalTimeout(std::chrono::nanoseconds timeout) { terminal_timeout_ = timeout; }
  // The dialog in which the chairman picks a workspace folder; the desktop's own by default.
  void SetFolderPicker(platform::FolderPicker* picker) { folder_picker_ = picker; }

  // The request handler: withMiddleware around a router filled by registerRoutes. Fails only when
  // a route does not register (a programming error).
  base::Result<httpserver::Handler> Routes();

  // The two halves of Routes, apart so that tests can serve routes of their own behind the same
  // chain.
  base::Status registerRoutes(httpserver::Router& router);
  httpserver::Handler withMiddleware(httpserver::Handler router);

  // "GET /": the embedded web UI (static_files.h). Only routed when static files are set.
  void handleStatic(httpserver::Request& r, httpserver::ResponseWriter& w);
  // One file of the embedded tree for the cloud relay's portrait requests, which set the request's
  // path to the file's; 404 without static files or for a path that names no file.
  void handleMobileSecretaryAvatar(httpserver::Request& r, httpserver::ResponseWriter& w);

 private:
  base::Status registerCoreRoutes(httpserver::Router& router);
  base::Status registerPermissionRoutes(httpserver::Router& router);
  base::Status registerSettingsRoutes(httpserver::Router& router);
  base::Status registerChannelRoutes(httpserver::Router& router);
  base::Status registerConversationRoutes(httpserver::Router& router);
  // The diagnostics side of the split.
  httpserver::Handler observabilityRoutes();

  // The permission endpoints (handlers_permissions.cpp).
  void handleListPermissions(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePermissionSummary(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePermissionAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatPermissionAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void resolvePermission(httpserver::Request& r, httpserver::ResponseWriter& w, const std::optional<NestedPath>& path);
  base::Json permissionRecordResponse(const base::Context& ctx, const domain::PermissionRecord& record) const;

  void handleHealth(httpserver::Request& r, httpserver::ResponseWriter& w);

  // The project view of a workspace folder that the client names in each request
  // (handlers_project_files.cpp, handlers_project_git.cpp, handlers_file_reference.cpp).
  void handleConversationFileReference(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectStatus(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectGitCommitDetails(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectGitSwitch(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectGitCommit(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectGitPush(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectFiles(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatCreateProjectFile(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatSaveProjectFile(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatDeleteProjectFile(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The terminal (handlers_project_terminal.cpp).
  void handleCompatProjectTerminalRun(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectTerminalStream(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The workspace folders to choose from (handlers_workspace.cpp).
  void handleCompatWorkspaceOptions(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatPickWorkspace(httpserver::Request& r, httpserver::ResponseWriter& w);

  store::Store* store_;
  std::shared_ptr<permissions::InteractiveService> permissions_;
  logging::Logger log_;
  const resources::EmbeddedFS* static_files_ = nullptr;
  std::string listen_addr_;
  GitActionTimeouts git_action_timeouts_;
  std::chrono::nanoseconds terminal_timeout_ = kTerminalTimeout;
  platform::FolderPicker* folder_picker_ = &platform::SystemFolderPicker();
};

}  // namespace velmar::api
