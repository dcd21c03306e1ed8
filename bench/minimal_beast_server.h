// MinimalBeastServer: the yardstick for the HTTP server's benchmark. The smallest useful Beast
// server: a thread per connection, synchronous reads and writes, and one canned answer
// ({"status":"ok"} and a line feed) to every request, on keep-alive connections.
//
// Thread-safety: Start and the destructor belong to one thread.
#pragma once

#include <memory>
#include <string>

namespace velmar::bench {

class MinimalBeastServer {
 public:
  // Listens on 127.0.0.1 at a port the system picks and serves until destroyed.
  static std::unique_ptr<MinimalBeastServer> Start();
  virtual ~MinimalBeastServer() = default;
  // "127.0.0.1:43117"
  virtual std::string Addr() const = 0;
};

}  // namespace velmar::bench
