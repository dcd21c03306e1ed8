#include "tests/support/loopback_server.h"

namespace velmar::testsupport {

base::Result<std::unique_ptr<LoopbackServer>> LoopbackServer::Start(httpserver::Handler handler,
                                                                    std::string_view host) {
  std::unique_ptr<LoopbackServer> s(new LoopbackServer());
  s->server_ = std::make_unique<httpserver::Server>(std::move(handler));
  VELMAR_ASSIGN_OR_RETURN(s->addr_, s->server_->Listen(host, "0"));
  httpserver::Server* server = s->server_.get();
  s->serve_thread_ = std::thread([server] { (void)server->Serve(); });
  return s;
}

LoopbackServer::~LoopbackServer() { Close(); }

void LoopbackServer::Close() {
  if (server_) server_->Close();
  if (serve_thread_.joinable()) serve_thread_.join();
}

}  // namespace velmar::testsupport
