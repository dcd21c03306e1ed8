// The MCP servers of one owner (a plugin), gathered as loads connect them, so that the owner can
// stop them all at once: when a plugin goes, the programs it started go with it, whatever registry
// or run still holds their tools.
//
// The group holds its servers weakly: a server nobody uses any more has already stopped (its last
// holder closed it) and is not kept alive here.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace velmar::mcp {

class serverClient;

class ServerGroup {
 public:
  // Joins a server to the group; once the group was stopped, the server is stopped at once, so that
  // a load racing with the stop leaves nothing running.
  void Add(const std::shared_ptr<serverClient>& server);
  // Moves the servers of other into this group (other is left empty); a stopped group stops them.
  void Adopt(ServerGroup& other);
  // Stops every server of the group for good (serverClient::stop): their programs end, a call in
  // flight fails, and so does every later one.
  void StopAll();

 private:
  std::mutex mu_;  // guards servers_ and stopped_
  std::vector<std::weak_ptr<serverClient>> servers_;
  bool stopped_ = false;
};

}  // namespace velmar::mcp
