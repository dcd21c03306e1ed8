// Package-internal: what a hijacked Conn holds. The server fills it in; a WebSocket layer in this
// package may take the descriptor over (e.g. assign it to an Asio socket) through ReleaseFd.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "internal/base/context.h"
#include "internal/httpserver/conn.h"

namespace velmar::httpserver {

struct Conn::Impl {
  std::mutex mu;  // guards fd against Shutdown from other threads while Close runs
  int fd = -1;
  std::string buffered;  // bytes read past the request, not yet returned by Read
  size_t buffered_pos = 0;
  std::string remote_addr;
  std::shared_ptr<TakeoverReport> report = std::make_shared<TakeoverReport>();
  // Shuts the socket down when the server closes; disarmed before the descriptor is closed.
  base::Context::Registration shutdown_on_server_close;
};

// Gives the descriptor to the caller, who then owns it; the server's close no longer reaches it.
// Returns -1 for an empty Conn. Buffered bytes stay readable through Conn::Buffered.
int ReleaseFd(Conn& conn);

}  // namespace velmar::httpserver
