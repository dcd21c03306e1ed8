// LoopbackServer: one of our own HTTP servers on 127.0.0.1 (or another loopback address) at a
// port the system picks, serving a handler on a thread of its own until it is destroyed.
//
// Thread-safety: the handler runs on the server's connection threads; the rest is for the owning
// test thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "internal/base/result.h"
#include "internal/httpserver/response_writer.h"
#include "internal/httpserver/server.h"

namespace velmar::testsupport {

class LoopbackServer {
 public:
  static base::Result<std::unique_ptr<LoopbackServer>> Start(httpserver::Handler handler,
                                                             std::string_view host = "127.0.0.1");
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "127.0.0.1:43117"
  const std::string& Addr() const { return addr_; }
  // "http://" + Addr() + path
  std::string URL(std::string_view path = "") const { return "http://" + addr_ + std::string(path); }
  // Ends serving: open requests see their contexts end. Idempotent.
  void Close();

 private:
  LoopbackServer() = default;
  std::unique_ptr<httpserver::Server> server_;
  std::string addr_;
  std::thread serve_thread_;
};

// The whole body a test server received, whatever its length (a stub records what the client
// sent); a body that could not be read shows as "<unreadable body: ERROR>".
std::string ReadWholeBody(httpserver::Request& r);

}  // namespace velmar::testsupport
