// DesktopPetRoutes: the desktop pet's endpoints as the local API serves them: its overview
// (overview.h), the overview's event stream, the chairman's reply to the executive assistant,
// and the start of the pet program.
//
// The pet program itself (velmar-pet) is started by a launcher the program gives the group (the
// process's own, ::velmar::desktoppet::Launch); it is pointed at the address by which the open
// request reached the main program.
//
// Ownership: shares the store, the bus and the messaging gateway with the program's assembly.
// Errors: the answers carry the pet's own Chinese texts; a failed read is 500, a refused reply 400.
// Thread-safety: the handlers run from any thread, concurrently; the launcher must allow that too.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/api/desktoppet/overview.h"
#include "internal/api/route_group.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/events/memory_bus.h"
#include "internal/gateway/service.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::store {
class ConversationStore;
class RunStore;
class SettingsReader;
}  // namespace velmar::store

namespace velmar::api::desktoppet {

// Starts the desktop pet pointed at server_url.
using DesktopPetLauncher = std::function<base::Status(const base::Context& ctx, std::string_view server_url)>;

struct DesktopPetRoutesDeps {
  // The state store's views. Absent: every endpoint but open answers 500.
  std::shared_ptr<store::SettingsReader> Settings;  // the assistant's profile
  std::shared_ptr<store::ConversationStore> Conversations;
  std::shared_ptr<store::RunStore> Runs;  // the assistant's unfinished run
  // The office's live events, after each of which the stream sends a fresh overview; absent: the
  // stream ends after its first event.
  std::shared_ptr<events::MemoryBus> Events;
  // Delivers the chairman's reply as a turn of the office; required.
  std::shared_ptr<gateway::Service> Gateway;
  // Absent: open answers that no launcher is configured.
  DesktopPetLauncher Launch;
};

class DesktopPetRoutes final : public RouteGroup {
 public:
  explicit DesktopPetRoutes(DesktopPetRoutesDeps deps)
      : settings_(std::move(deps.Settings)),
        conversations_(std::move(deps.Conversations)),
        runs_(std::move(deps.Runs)),
        events_(std::move(deps.Events)),
        gateway_(std::move(deps.Gateway)),
        launch_(std::move(deps.Launch)) {}

  std::vector<Route> Routes() override;

 private:
  void handleDesktopPetOverview(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleDesktopPetOpen(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleDesktopPetReply(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleDesktopPetEvents(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The overview for the address by which the request reached the server.
  base::Result<DesktopPetOverview> overviewFor(const httpserver::Request& r);

  std::shared_ptr<store::SettingsReader> settings_;
  std::shared_ptr<store::ConversationStore> conversations_;
  std::shared_ptr<store::RunStore> runs_;
  std::shared_ptr<events::MemoryBus> events_;
  std::shared_ptr<gateway::Service> gateway_;
  DesktopPetLauncher launch_;
};

}  // namespace velmar::api::desktoppet
