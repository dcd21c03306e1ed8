/*
 * Keeps weak references to servers under one mutex. The code calls stop() on a server only after
 * releasing that mutex, so a slow stop does not hold up other callers of the group.
 */
#include "internal/mcp/server_group.h"

#include <utility>

#include "internal/mcp/tool.h"

namespace velmar::mcp {

void ServerGroup::Add(const std::shared_ptr<serverClient>& server) {
  {
    std::lock_guard lock(mu_);
    if (!stopped_) {
      std::erase_if(servers_, [](const std::weak_ptr<serverClient>& s) { return s.expired(); });
      servers_.push_back(server);
      return;
    }
  }
  server->stop();
}

// Empties other under its lock, then joins through Add under this group's, so the two mutexes are
// never held together.
void ServerGroup::Adopt(ServerGroup& other) {
  std::vector<std::weak_ptr<serverClient>> moved;
  {
    std::lock_guard lock(other.mu_);
    moved = std::exchange(other.servers_, {});
  }
  for (const std::weak_ptr<serverClient>& weak : moved) {
    if (std::shared_ptr<serverClient> server = weak.lock()) Add(server);
  }
}

void ServerGroup::StopAll() {
  std::vector<std::weak_ptr<serverClient>> servers;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    servers = std::exchange(servers_, {});
  }
  // Outside the lock: a stop waits for its program to end.
  for (const std::weak_ptr<serverClient>& weak : servers) {
    if (std::shared_ptr<serverClient> server = weak.lock()) server->stop();
  }
}

}  // namespace velmar::mcp
