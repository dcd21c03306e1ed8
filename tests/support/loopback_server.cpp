/*
 * Runs an HTTP server on a background thread, from Start until Close or destruction.
 */
#include "tests/support/loopback_server.h"

namespace velmar::testsupport {

base::Result<std::unique_ptr<LoopbackServer>> LoopbackServer::Start(httpserver::Handler handler,
                                                                    std::string_view host) {
  std::unique_ptr<LoopbackServer> s(new LoopbackServer());
  s->server_ = std::make_unique<httpserver::Server>(std::move(handler));
  // Listening comes before the thread starts, so the address is known and a failure is returned to
  // the caller.
  VELMAR_ASSIGN_OR_RETURN(s->addr_, s->server_->Listen(host, "0"));
  httpserver::Server* server = s->server_.get();
  s->serve_thread_ = std::thread([server] { (void)server->Serve(); });
  return s;
}

LoopbackServer::~LoopbackServer() { Close(); }

void LoopbackServer::Close() {
  // The server is closed first so that Serve can return; joining first would block. joinable
  // covers a failed Start and a repeated Close.
  if (server_) server_->Close();
  if (serve_thread_.joinable()) serve_thread_.join();
}

std::string ReadWholeBody(httpserver::Request& r) {
  // The limit is set to 256 MiB, which is 268435456 bytes.
  r.SetBodyLimit(uint64_t{256} << 20);
  auto body = r.ReadBody();
  return body ? std::move(*body) : "<unreadable body: " + body.error().Text() + ">";
}

}  // namespace velmar::testsupport
