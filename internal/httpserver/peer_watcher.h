// PeerWatcher: notices when the client of a connection hangs up while its request is being handled,
// so that the request's context ends at once instead of at the handler's next write. One thread
// (epoll) serves every connection of a server.
//
// The server watches each connection once, for its whole life (a watch costs a lock shared by
// every connection, so it is not made per request); the notice fires once. A half-closed
// connection (the client shut its sending side) counts as gone, as it does for browsers' aborts.
//
// Thread-safety: every method may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace velmar::httpserver {

class PeerWatcher {
 public:
  PeerWatcher();
  PeerWatcher(const PeerWatcher&) = delete;
  PeerWatcher& operator=(const PeerWatcher&) = delete;
  // Stops the thread; watches still registered never fire.
  ~PeerWatcher();

  // Calls on_gone once, on the watcher's thread, when the peer of fd hangs up or the socket fails.
  // Returns a token for Unwatch; 0 when fd could not be watched (the caller then just learns of
  // the hang-up later, at a write).
  uint64_t Watch(int fd, std::function<void()> on_gone);
  // Ends the watch. When it returns, on_gone is not running and never will. fd must still be open.
  // Must not be called from inside on_gone.
  void Unwatch(uint64_t token);

 private:
  void Loop();

  int epoll_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that ends Loop
  std::mutex mu_;     // guards entries_, next_token_ and running_
  std::condition_variable cv_;
  struct Entry {
    int fd;
    std::function<void()> on_gone;
  };
  std::map<uint64_t, Entry> entries_;
  uint64_t next_token_ = 1;
  uint64_t running_ = 0;  // token whose on_gone is running now
  std::jthread thread_;
};

}  // namespace velmar::httpserver
