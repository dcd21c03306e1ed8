/*
 * Acts as the relay end that nodes dial, recording each dial and letting the test send or close on
 * it. Every dial to the connect path gets the same index in dials_ and sockets_, both guarded by
 * mu_; serve fills them in on a server thread and notifies after each change. The test thread
 * waits on those records and writes through a shared pointer to the socket.
 */
#include "tests/support/relay_standin.h"

#include "tests/support/state_wait.h"

namespace velmar::testsupport {

// Room for the largest answer frame a node sends: 6 MiB of body in base64 and the envelope.
constexpr size_t kStandInReadLimit = 16 * 1024 * 1024;

base::Result<std::unique_ptr<RelayStandIn>> RelayStandIn::Start(RelayStandInMode mode) {
  std::unique_ptr<RelayStandIn> standin(new RelayStandIn());
  standin->mode_ = mode;
  RelayStandIn* self = standin.get();
  VELMAR_ASSIGN_OR_RETURN(
      standin->server_, LoopbackServer::Start([self](httpserver::Request& r, httpserver::ResponseWriter& w) {
        self->serve(r, w);
      }));
  return standin;
}

RelayStandIn::~RelayStandIn() {
  {
    std::lock_guard lock(mu_);
    // Ends the blocked reads so that the serve loops can finish.
    for (const auto& socket : sockets_) {
      if (socket) socket->CloseNow();
    }
  }
  // Outside the lock, since each serve loop still needs mu_ to record its end; holding it while
  // the server waits for them would deadlock.
  server_.reset();
}

std::string RelayStandIn::URL() const { return "http://" + server_->Addr(); }

void RelayStandIn::SetMode(RelayStandInMode mode) {
  std::lock_guard lock(mu_);
  mode_ = mode;
}

std::vector<RelayDial> RelayStandIn::Dials() const {
  std::lock_guard lock(mu_);
  return dials_;
}

template <class Pred>
base::Result<RelayDial> RelayStandIn::waitFor(size_t index, std::string_view what, Pred pred) const {
  std::unique_lock lock(mu_);
  // The predicate runs under the lock, and only once the dial exists.
  if (!changed_.wait_for(lock, kStateWait, [&] { return dials_.size() > index && pred(dials_[index]); })) {
    return base::Fail("the relay stand-in's dial " + std::to_string(index) + " " + std::string(what));
  }
  return dials_[index];
}

base::Result<RelayDial> RelayStandIn::WaitForDial(size_t index) const {
  // Ended counts as well, so a refused dial is returned at once, with Accepted false.
  return waitFor(index, "never came", [](const RelayDial& dial) { return dial.Accepted || dial.Ended; });
}

base::Result<RelayDial> RelayStandIn::WaitForMessages(size_t index, size_t n) const {
  return waitFor(index, "did not receive " + std::to_string(n) + " messages",
                 [n](const RelayDial& dial) { return dial.Messages.size() >= n; });
}

base::Result<RelayDial> RelayStandIn::WaitForEnd(size_t index) const {
  return waitFor(index, "did not end", [](const RelayDial& dial) { return dial.Ended; });
}

std::shared_ptr<httpserver::WebSocket> RelayStandIn::socket(size_t index) const {
  // Hands out a shared pointer, so the socket outlives the lock and a slow Write or Close does not
  // hold up serve. Null means no such dial, or one not accepted.
  std::lock_guard lock(mu_);
  return index < sockets_.size() ? sockets_[index] : nullptr;
}

base::Status RelayStandIn::Send(size_t index, std::string_view text) {
  std::shared_ptr<httpserver::WebSocket> ws = socket(index);
  if (!ws) return base::Fail("the relay stand-in has no connection " + std::to_string(index));
  return ws->Write(base::Context::Background(), httpserver::WebSocketMessageType::kText, text);
}

base::Status RelayStandIn::Close(size_t index) {
  std::shared_ptr<httpserver::WebSocket> ws = socket(index);
  if (!ws) return base::Fail("the relay stand-in has no connection " + std::to_string(index));
  return ws->Close(httpserver::kWebSocketNormalClosure, "stand-in closes");
}

void RelayStandIn::serve(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (r.Path() != "/v1/node/connect") return httpserver::WriteNotFound(w);
  size_t index;
  RelayStandInMode mode;
  {
    std::lock_guard lock(mu_);
    index = dials_.size();
    // Read together with taking the index: a later SetMode affects later dials only.
    mode = mode_;
    dials_.push_back({.RequestHeaders = r.Headers(), .Ended = mode == RelayStandInMode::kRefuse});
    // A placeholder keeps both vectors the same length, also for dials that are refused or fail to
    // upgrade.
    sockets_.push_back(nullptr);
  }
  changed_.notify_all();
  if (mode == RelayStandInMode::kRefuse) return httpserver::WritePlainError(w, 401, "node secret refused");

  // 6 MiB of body grows to 8 MiB in base64, half of this 16 MiB limit.
  httpserver::WebSocketAcceptOptions options{.ReadLimit = kStandInReadLimit};
  // In the remaining mode the upgrade goes ahead without this subprotocol being set.
  if (mode == RelayStandInMode::kAccept) options.Subprotocols = {"orlavanta-node.v1"};
  auto accepted = httpserver::AcceptWebSocket(r, w, options);
  if (!accepted) {
    std::lock_guard lock(mu_);
    // Marks the failed upgrade as ended, so waiters need not run into the timeout.
    dials_[index].Ended = true;
    changed_.notify_all();
    return;
  }
  std::shared_ptr<httpserver::WebSocket> ws = std::move(*accepted);
  {
    std::lock_guard lock(mu_);
    dials_[index].Accepted = true;
    sockets_[index] = ws;
  }
  changed_.notify_all();

  int code = 0;
  std::string reason;
  for (;;) {
    auto message = ws->Read(r.Context());
    if (!message) {
      // Without a close frame the code stays 0 and the reason empty.
      if (const auto* status = message.error().As<httpserver::WebSocketCloseStatus>()) {
        code = status->Code;
        reason = status->Reason;
      }
      break;
    }
    {
      std::lock_guard lock(mu_);
      dials_[index].Messages.push_back(std::move(message->Data));
    }
    changed_.notify_all();
  }
  {
    std::lock_guard lock(mu_);
    dials_[index].Ended = true;
    dials_[index].CloseCode = code;
    dials_[index].CloseReason = reason;
  }
  changed_.notify_all();
}

}  // namespace velmar::testsupport
