// The assembly of the server (NewServer, server.h), the setters that extend it at start-up, and the
// reminder entry that start-up binds.
#include <utility>

#include "internal/api/server.h"
#include "internal/desktoppet/launcher.h"
#include "internal/gateway/message_tools.h"
#include "internal/notices/service.h"
#include "internal/runtime/runtime.h"

namespace velmar::api {

Server::Server(std::shared_ptr<store::Store> store, std::shared_ptr<events::MemoryBus> bus,
               std::shared_ptr<runtime::Runtime> runtime, logging::Logger logger)
    : store_(std::move(store)), events_(std::move(bus)), runtime_(std::move(runtime)), log_(std::move(logger)) {}

std::unique_ptr<Server> NewServer(std::shared_ptr<store::Store> store, std::shared_ptr<events::MemoryBus> bus,
                                  std::shared_ptr<runtime::Runtime> runtime,
                                  std::shared_ptr<permissions::InteractiveService> permissions,
                                  ServerOptions options) {
  std::unique_ptr<Server> server(new Server(std::move(store), std::move(bus), std::move(runtime), options.Logger));
  if (permissions) permissions->AttachStore(server->store_.get());
  server->permissions_ = std::move(permissions);

  server->inbox_ = std::make_shared<runtime::StoreAgentInbox>(server->store_);
  if (server->runtime_) server->runtime_->Inbox = server->inbox_;

  // One notice service for the runs' ends, the gateway's deliveries and the notice endpoints.
  server->notices_ = std::make_shared<notices::Service>(server->store_);
  if (server->runtime_) server->runtime_->Notices = server->notices_;

  server->tracker_ = RunTracker::New({.Store = server->store_, .Events = server->events_, .Engine = server->runtime_});
  // Runs start only through the tracker, so the gateway needs no engine of its own for runs it
  // would start itself. Keeping it out also keeps the engine, whose registry holds the
  // gateway-bound tools, from being owned by the gateway in turn.
  server->gateway_ = std::make_shared<gateway::Service>(gateway::ServiceDeps{.Store = server->store_,
                                                                             .Events = server->events_,
                                                                             .LiveEvents = server->events_,
                                                                             .Inbox = server->inbox_,
                                                                             .Notices = server->notices_,
                                                                             .StartRun = server->tracker_->StartRunHook(),
                                                                             .RunEnded = server->tracker_->RunEndedHook()});
  server->tracker_->BindGateway(server->gateway_);
  server->launch_desktop_pet_ = [](const base::Context& ctx, std::string_view server_url) {
    return desktoppet::Launch(ctx, server_url);
  };

  server->gateway_tools_ = options.GatewayTools ? options.GatewayTools(server->gateway_)
                                                : gateway::GatewayBoundTools(server->gateway_);
  server->extendToolRegistry(server->gateway_tools_);

  // Before the first request, and before start-up sets the lifecycle context: the runs that the
  // restarted queues start take the background context, and shutdown reaches them through their
  // own cancel functions.
  server->tracker_->cancelAbandonedRuns(base::Context::Background());
  return server;
}

void Server::extendToolRegistry(const tools::ToolList& tools) {
  if (!runtime_) return;
  auto current = std::dynamic_pointer_cast<const tools::StaticRegistry>(runtime_->Tools.load());
  if (!current) return;
  runtime_->Tools.store(std::make_shared<const tools::StaticRegistry>(current->With(tools)));
}

base::Status Server::DeliverReminder(const base::Context& ctx, std::string_view conversation_id,
                                     std::string_view agent_id, std::string_view text) {
  VELMAR_TRY(gateway_->DeliverScheduledMessageToAgent(ctx, conversation_id, agent_id, text));
  return base::Ok();
}

void Server::SetCloudNodeManager(std::shared_ptr<cloudnode::Manager> manager) {
  cloud_node_manager_ = std::move(manager);
}

void Server::SetOpenAICodexManager(std::shared_ptr<openaicodex::Manager> manager) {
  open_ai_codex_ = std::move(manager);
}

}  // namespace velmar::api
