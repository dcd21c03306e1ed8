#include "internal/assembly/local_api.h"

#include <utility>

#include "internal/desktoppet/launcher.h"
#include "internal/gateway/message_tools.h"
#include "internal/runtime/runtime.h"

namespace velmar::assembly {
namespace {

// Replaces the engine's registry by itself extended with tools, when it is a StaticRegistry.
void extendToolRegistry(runtime::Runtime* engine, const tools::ToolList& tools) {
  if (engine == nullptr) return;
  auto current = std::dynamic_pointer_cast<const tools::StaticRegistry>(engine->Tools());
  if (!current) return;
  engine->ReplaceTools(std::make_shared<const tools::StaticRegistry>(current->With(tools)));
}

}  // namespace

std::unique_ptr<LocalAPI> LocalAPI::New(LocalAPIOptions options) {
  std::unique_ptr<LocalAPI> api(new LocalAPI(options.Logger));
  const std::shared_ptr<store::Store>& store = options.Store;
  const std::shared_ptr<runtime::Runtime>& engine = options.Engine;
  if (options.Permissions) options.Permissions->AttachStore(store.get());

  // One inbox and one notice service for the engine, the gateway and the handlers.
  MessagingCore& messaging = api->messaging_;
  messaging = std::move(options.Messaging);
  if (!messaging.Inbox || !messaging.Notices) {
    MessagingCore made = NewMessagingCore(store);
    if (!messaging.Inbox) messaging.Inbox = std::move(made.Inbox);
    if (!messaging.Notices) messaging.Notices = std::move(made.Notices);
  }

  api->tracker_ = api::RunTracker::New({.Store = store, .Events = options.Bus, .Engine = engine});
  // Runs start only through the tracker, so the gateway needs no engine of its own for runs it
  // would start itself. Keeping it out also keeps the engine, whose registry holds the
  // gateway-bound tools, from being owned by the gateway in turn.
  api->gateway_ =
      std::make_shared<gateway::Service>(gateway::ServiceDeps{.Store = store,
                                                              .Events = options.Bus,
                                                              .LiveEvents = options.Bus,
                                                              .Inbox = messaging.Inbox,
                                                              .Notices = messaging.Notices,
                                                              .StartRun = api->tracker_->StartRunHook(),
                                                              .RunEnded = api->tracker_->RunEndedHook()});
  api->tracker_->BindGateway(api->gateway_);

  tools::ToolList gateway_tools =
      options.GatewayTools ? options.GatewayTools(api->gateway_) : gateway::GatewayBoundTools(api->gateway_);
  extendToolRegistry(engine.get(), gateway_tools);

  api->legacy_ =
      std::make_shared<api::LegacyRoutes>(api::LegacyRoutesDeps{.Store = store,
                                                                .Events = options.Bus,
                                                                .Runtime = engine,
                                                                .Permissions = options.Permissions,
                                                                .Inbox = messaging.Inbox,
                                                                .Notices = messaging.Notices,
                                                                .Tracker = api->tracker_,
                                                                .Gateway = api->gateway_,
                                                                .GatewayTools = std::move(gateway_tools),
                                                                .Logger = options.Logger});
  api->legacy_->SetDesktopPetLauncher([](const base::Context& ctx, std::string_view server_url) {
    return desktoppet::Launch(ctx, server_url);
  });
  api->groups_ = {api->legacy_};

  // Before the first request, and before start-up sets the lifecycle context: the runs that the
  // restarted queues start take the background context, and shutdown reaches them through their
  // own cancel functions.
  api->tracker_->cancelAbandonedRuns(base::Context::Background());
  return api;
}

std::unique_ptr<api::Server> LocalAPI::Server(api::ServerOptions options) const {
  api::RouteGroups groups = groups_;
  groups.insert(groups.end(), options.Groups.begin(), options.Groups.end());
  options.Groups = std::move(groups);
  return std::make_unique<api::Server>(std::move(options));
}

base::Result<httpserver::Handler> LocalAPI::Routes() const { return Server({.Logger = log_})->Routes(); }

}  // namespace velmar::assembly
