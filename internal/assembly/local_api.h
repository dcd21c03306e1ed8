// LocalAPI: the program's assembly of the messaging core and the route groups of the local API.
//
// New takes the inbox and the notice service the run engine was built with (messaging_core.h) and
// builds, in order: the run tracker, the gateway whose runs start through the tracker (it fills
// that inbox and leaves its notices with that service), the tools bound to the gateway
// (send_message), to the engine and the tracker (delete_team), to the board's dispatcher (the
// board tools) and to the cloud node (the business-circle tools) in the engine's registry and the
// composer that rebuilds that registry when the MCP servers change, every route
// group of the API, and then the recovery of the runs a previous process left unfinished, before
// the first request. Server builds the HTTP chain over the groups; the pass over the task board
// that hands out waiting work and repeats unsent notices (StartTeamTaskFlowResumption) and the rest
// of the run recovery follow while the server serves.
//
// Ownership: shares the store, the bus, the run engine, the inbox, the notices and the permission
// service with start-up and with the tracked runs; owns the tracker, the gateway and the groups
// (tracked runs and the handlers share them).
// Thread-safety: SetLifecycleContext, StartFinishedRunTurnRecovery, StartTeamTaskFlowResumption,
// ShutdownTrackedRuns and the
// handlers may run from any thread; the rest runs at start-up.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "internal/api/cloudrelay/cloud_node_relay.h"
#include "internal/api/desktoppet/routes.h"
#include "internal/api/mobile/mobile_companion.h"
#include "internal/api/route_group.h"
#include "internal/api/server.h"
#include "internal/assembly/messaging_core.h"
#include "internal/assembly/observability_cleanup.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/clipboardfiles/reader.h"
#include "internal/events/memory_bus.h"
#include "internal/gateway/service.h"
#include "internal/logging/logger.h"
#include "internal/mcp/load_tools.h"
#include "internal/observability/recording_service.h"
#include "internal/permissions/service.h"
#include "internal/projectview/routes.h"
#include "internal/runtracking/run_tracker.h"
#include "internal/store/observability_store.h"
#include "internal/store/self_review_store.h"
#include "internal/store/social_message_store.h"
#include "internal/store/store.h"
#include "internal/teamtask/dispatch/dispatcher.h"
#include "internal/teamtask/dispatch/team_task_events.h"
#include "internal/toolapi/registry.h"
#include "internal/tools/shell/sandbox_hidden_paths.h"

namespace velmar::runtime {
class Runtime;
}  // namespace velmar::runtime

namespace velmar::openaicodex {
class Manager;
}  // namespace velmar::openaicodex

namespace velmar::plugins {
class Service;
}  // namespace velmar::plugins

namespace velmar::cloudnode {
class Manager;
}  // namespace velmar::cloudnode

namespace velmar::social {
class SocialAttachmentTransfer;
class SocialEventBroker;
class SocialEventLoop;
class SocialGroups;
}  // namespace velmar::social

namespace velmar::assembly {

// Makes the tools that need the messaging gateway (send_message), bound to the given one.
using GatewayToolFactory = std::function<toolapi::ToolList(const std::shared_ptr<gateway::Service>& gateway)>;

// The process's pet launcher (desktoppet::Launch), which the pet-open endpoint starts the pet with.
api::desktoppet::DesktopPetLauncher ProcessDesktopPetLauncher();

// What the local API is assembled from. The store, the bus, the engine and the permission service
// may each be absent (no store: every handler that needs one fails; no engine: runs stay "queued").
struct LocalAPIOptions {
  // Every route group, the tracker and the gateway take the views of it they use.
  std::shared_ptr<store::Store> Store;
  // Where self-reviews are kept (the state store's side view); absent: nowhere.
  std::shared_ptr<store::SelfReviewStore> SelfReviews;
  // The state store's side view of the diagnostics: where the recorder's scope checker looks runs,
  // turns and conversations up, and the clean-up outbox the drain reads. Absent: every scope check
  // fails and nothing is purged.
  std::shared_ptr<store::ObservabilityStore> ObservabilityScopes;
  // The state store's side views of the local friend and group messages, which the social event
  // loop and the executive assistant's side of the online groups keep; absent: what needs them
  // fails.
  std::shared_ptr<store::FriendMessageStore> FriendMessages;
  std::shared_ptr<store::SocialGroupMessageStore> SocialGroupMessages;
  std::shared_ptr<events::MemoryBus> Bus;
  std::shared_ptr<runtime::Runtime> Engine;
  // The inbox and the notices the engine was built with; a part left absent is made over Store
  // (NewMessagingCore), which serves an assembly without an engine.
  MessagingCore Messaging;
  std::shared_ptr<permissions::InteractiveService> Permissions;
  // The gateway's, the inbox's and the diagnostics clean-up drain's clock (the engine's, at
  // start-up); null: base::SystemClock().
  const base::Clock* Clock = nullptr;
  logging::Logger Logger = logging::Default();
  // Its tools replace their unbound namesakes in the run engine's registry, in place. Absent: the
  // gateway's own bound tools (gateway::GatewayBoundTools).
  GatewayToolFactory GatewayTools;
  // What the built-in bash tool hides from sandboxed commands (tools::BuiltinServices).
  tools::shell::ProgramPrivatePaths ProgramPrivatePaths;
  // How a recomposition of the tool registry connects the MCP servers (the bound on each server's
  // start; tests shorten it).
  mcp::LoadOptions McpLoad;
  // The project view's time-outs and folder dialog (tests shorten the one and replace the other).
  projectview::Options ProjectView;
  // How the pet-open endpoint starts the desktop pet; nullptr: the endpoint answers that no
  // launcher is configured.
  api::desktoppet::DesktopPetLauncher LaunchDesktopPet = ProcessDesktopPetLauncher();
  // The ChatGPT account of the model settings; absent: they answer as an environment without it.
  std::shared_ptr<openaicodex::Manager> OpenAICodex;
  // Where the clipboard endpoint reads copied files from; absent: it answers that the clipboard is
  // unsupported.
  std::shared_ptr<clipboardfiles::Reader> ClipboardFiles = std::make_shared<clipboardfiles::SystemReader>();
  // How long the board's live stream stays quiet before it writes a keep-alive comment.
  base::Duration TeamTaskKeepAlive = std::chrono::seconds(20);
  // The installed plugins: their tools in every recomposition of the registry, their endpoints and
  // the check of a message's plugin mentions. Absent: no plugin tools, the plugin endpoints answer
  // without a service and a message with mentions is refused.
  std::shared_ptr<plugins::Service> Plugins;
  // Where an upload's spill files go (the state folder); empty: the system's temporary folder.
  std::string UploadSpillDir;
  // The skill market's registry (config::Config's SkillMarketURL); empty: the public ClawHub
  // registry.
  std::string SkillMarketURL;
  // The diagnostics recorder, which gets its scope checker over Store, observes the API's requests
  // and purges what the store's clean-up outbox names; absent: none. Borrowed.
  observability::RecordingService* Observability = nullptr;
  // The web UI's files, from which the mobile companion's portraits take their sprites; absent:
  // a portrait without a picture of its own is the plain 404. Borrowed.
  const resources::EmbeddedFS* WebFiles = nullptr;
  // The cloud node: the business-circle tools bound to it replace their unbound namesakes (which
  // answer that no cloud is connected), in every composition of the registry; the social event
  // loop reads the account's events there and the executive assistant posts in online groups
  // through it. Absent: the tools stay unbound, no loop runs and online group posts fail.
  std::shared_ptr<cloudnode::Manager> CloudNode;
  // Where incoming attachments are recorded and fetched (absent: not kept), and the local social
  // event stream the loop passes the cloud's events to (absent: one of the assembly's own).
  std::shared_ptr<social::SocialAttachmentTransfer> SocialAttachments;
  std::shared_ptr<social::SocialEventBroker> SocialEvents;
};

class LocalAPI {
 public:
  // Never fails. The gateway-bound tools extend the engine's registry when it is a
  // StaticRegistry; any other registry is left as it is. The recovery of the runs and turns the
  // previous process left unfinished runs here and may already start the restarted queues' runs;
  // the finished runs' turns are brought in line by StartFinishedRunTurnRecovery.
  static std::unique_ptr<LocalAPI> New(LocalAPIOptions options);
  LocalAPI(const LocalAPI&) = delete;
  LocalAPI& operator=(const LocalAPI&) = delete;

  // The route groups of the API.
  const api::RouteGroups& Groups() const { return groups_; }
  // The HTTP chain over the groups (options.Groups comes after them), observed by the assembly's
  // recorder unless options names another.
  std::unique_ptr<api::Server> Server(api::ServerOptions options) const;
  // Server's handler with the assembly's logger and no static files.
  base::Result<httpserver::Handler> Routes() const;

  // The messaging gateway every entry point delivers through.
  const std::shared_ptr<gateway::Service>& Gateway() const { return gateway_; }
  // The mobile companion's handlers, which the cloud relay calls (the local listener routes none).
  const std::shared_ptr<api::mobile::MobileCompanion>& Mobile() const { return mobile_; }
  // The cloud relay's handler over the mobile companion and the mobile voice upload, observed by
  // the assembly's recorder.
  const std::shared_ptr<api::cloudrelay::CloudNodeRelay>& CloudRelay() const { return cloud_relay_; }
  // The inbox and the notices that the engine, the gateway and the handlers share.
  const MessagingCore& Messaging() const { return messaging_; }
  // The executive assistant's side of the online groups, which the social routes serve.
  const std::shared_ptr<social::SocialGroups>& SocialGroups() const { return social_groups_; }
  // Starts the social event loop (once; nothing without a cloud node). StopSocialEvents cancels
  // and joins the loop and the secretary's delivery tasks; start-up calls it after the HTTP server
  // closed and before the store closes.
  void StartSocialEvents();
  void StopSocialEvents();

  // The parent of every tracked run's context from now on (start-up's lifecycle context).
  void SetLifecycleContext(base::Context ctx) { tracker_->SetLifecycleContext(std::move(ctx)); }
  // The rest of the start-up recovery, which reads every finished run and therefore runs once the
  // server serves: the turn of each finished run that differs from it is brought in line, and its
  // agent's queue restarted (RunTracker::CancelAbandonedRuns with kOutOfLine). It runs as a tracked
  // job, so that ShutdownTrackedRuns cancels and awaits it; at its end `done` is told whether it
  // went through (false: its context ended first). False, and nothing started, once the tracker no
  // longer accepts.
  bool StartFinishedRunTurnRecovery(std::function<void(bool went_through)> done);
  // The board's start-up pass (Dispatcher::ResumeTeamTaskFlows), which reads the whole board and
  // therefore runs once the server serves, as a tracked job: ShutdownTrackedRuns ends it between
  // two tasks and awaits it. False, and nothing started, once the tracker no longer accepts (or
  // without a store).
  bool StartTeamTaskFlowResumption();
  // Stops the tracked runs: refuses new ones, cancels those running and waits for them until ctx
  // ends (then ctx's error); then stops the diagnostics clean-up drain, before the observability
  // service is flushed.
  base::Status ShutdownTrackedRuns(const base::Context& ctx);

 private:
  explicit LocalAPI(logging::Logger logger) : log_(std::move(logger)) {}

  logging::Logger log_;
  MessagingCore messaging_;
  std::shared_ptr<runtracking::RunTracker> tracker_;
  std::shared_ptr<gateway::Service> gateway_;
  // The live board and what follows every write of a task (the board's endpoints and start-up).
  std::shared_ptr<teamtask::dispatch::TeamTaskEventBroker> team_task_events_;
  std::shared_ptr<teamtask::dispatch::Dispatcher> dispatcher_;
  bool has_board_ = false;  // a store holds the board the dispatcher works on
  api::RouteGroups groups_;
  std::shared_ptr<api::mobile::MobileCompanion> mobile_;
  std::shared_ptr<api::cloudrelay::CloudNodeRelay> cloud_relay_;
  std::shared_ptr<social::SocialGroups> social_groups_;
  std::shared_ptr<social::SocialEventLoop> social_event_loop_;
  observability::RecordingService* observability_ = nullptr;
  // The diagnostics API over observability_ (absent without a service).
  httpserver::Handler diagnostics_;
  // Purges the diagnostics of deleted conversations and rewritten turns (absent without a service).
  std::unique_ptr<ObservabilityCleanupDrain> cleanup_drain_;
};

}  // namespace velmar::assembly
