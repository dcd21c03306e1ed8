#include "internal/cloudnode/relay_connector.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "internal/base/wait_group.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/relay_rules.h"
#include "internal/cloudnode/server_url.h"
#include "internal/httpclient/proxy.h"
#include "internal/httpserver/websocket.h"
#include "internal/logging/attr.h"

namespace velmar::cloudnode {
namespace {

using namespace std::chrono_literals;

constexpr base::Duration kUnboundLookAgain = 1s;
constexpr base::Duration kFirstDelay = 1s;
constexpr base::Duration kLongestDelay = 30s;
constexpr base::Duration kHandshakeLimit = 15s;
constexpr base::Duration kWriteLimit = 5s;
constexpr int kRequestsInFlight = 16;

// Close statuses of RFC 6455 the relay names.
constexpr int kInvalidPayload = 1007;
constexpr int kPolicyViolation = 1008;

constexpr std::string_view kSubprotocolInvalid = "云端中继子协议无效";
constexpr std::string_view kRequestProtocolInvalid = "云端中继请求协议无效";
constexpr std::string_view kRequestUndecodable = "云端中继请求格式无效";

}  // namespace

// One established connection, shared by the read loop and the request tasks: whichever task still
// holds it after the attempt ended finds the context cancelled and the socket closed.
struct Connector::Connection {
  std::shared_ptr<httpserver::WebSocket> Socket;
  base::Context Ctx;
  base::CancelFunc Cancel;

  // Takes a place in the gate without waiting; false when every place is taken.
  bool TakePlace() {
    std::lock_guard lock(gate_mu_);
    if (in_flight_ == kRequestsInFlight) return false;
    ++in_flight_;
    return true;
  }
  void GivePlace() {
    std::lock_guard lock(gate_mu_);
    --in_flight_;
  }

  // Cancels the requests' contexts, then closes the socket at once.
  void End() const {
    Cancel();
    Socket->CloseNow();
  }

 private:
  std::mutex gate_mu_;  // guards in_flight_
  int in_flight_ = 0;
};

std::string nodeRelayURL(const std::string& server_url) {
  std::string url = server_url;
  if (url.starts_with("https://")) {
    url.replace(0, 5, "wss");
  } else if (url.starts_with("http://")) {
    url.replace(0, 4, "ws");
  }
  return url + "/v1/node/connect";
}

Connector::Connector(ConnectorOptions options)
    : options_(std::move(options)), clock_(options_.Clock ? *options_.Clock : base::SystemClock()) {}

void Connector::Run(const base::Context& ctx) {
  base::Duration delay = kFirstDelay;
  while (true) {
    auto credential = options_.Manager->loadCredential(ctx);
    if (!credential) {
      options_.Manager->setRelayOnline(false);
      if (!credential.error().Is(ErrCredentialFileNotFound)) {
        options_.Logger.Warn("读取云端节点凭据失败，稍后重试", logging::ErrorAttr(credential.error()));
      }
      if (!waitContext(ctx, kUnboundLookAgain)) return;
      delay = kFirstDelay;
      continue;
    }
    const Attempt attempt = connectOnce(ctx, *credential);
    options_.Manager->setRelayOnline(false);
    if (ctx.Done()) return;
    if (attempt.Ended) {
      options_.Logger.Warn("云端节点连接已断开，稍后重连", {{"company_id", credential->Company.ID},
                                                            {"node_id", credential->Node.ID},
                                                            logging::ErrorAttr(*attempt.Ended)});
    }
    const base::Duration wait = attempt.Established ? kFirstDelay : delay;
    if (!waitContext(ctx, wait)) return;
    delay = std::min<base::Duration>(2 * wait, kLongestDelay);
  }
}

Connector::Attempt Connector::connectOnce(const base::Context& ctx, const StoredCredential& credential) {
  auto server_url = normalizeServerURL(credential.ServerURL);
  if (!server_url) return {.Ended = server_url.error()};

  const std::string relay_url = nodeRelayURL(*server_url);
  // As the manager's client: a proxy only from the environment's proxy variables.
  auto proxy = httpclient::ChooseWebSocketProxy({}, relay_url, httpclient::ProcessEnv());
  if (!proxy) return {.Ended = base::Error::Wrap("建立云端节点连接", proxy.error())};
  auto [dial_ctx, release_dial] = base::WithTimeout(ctx, kHandshakeLimit, clock_);
  auto dialled = httpserver::DialWebSocket(dial_ctx, relay_url,
                                           {.Headers = {{"Authorization", "Bearer " + credential.NodeSecret}},
                                            .Subprotocols = {std::string(kRelaySubprotocol)},
                                            .ReadLimit = kRelayMessageLimit,
                                            .ProxyURL = std::move(proxy->proxy_url)});
  release_dial();
  if (!dialled) {
    if (const auto* refused = dialled.error().As<httpserver::WebSocketUpgradeRefused>()) {
      return {.Ended = base::Error::New("云端拒绝节点连接: HTTP " + std::to_string(refused->Status))};
    }
    return {.Ended = base::Error::Wrap("建立云端节点连接", dialled.error())};
  }
  std::shared_ptr<httpserver::WebSocket> socket = std::move(*dialled);
  if (socket->Subprotocol() != kRelaySubprotocol) {
    (void)socket->Close(kPolicyViolation, kSubprotocolInvalid);
    return {.Ended = ErrRelayProtocol};
  }

  auto [connection_ctx, cancel] = base::WithCancel(ctx);
  auto connection = std::make_shared<Connection>();
  connection->Socket = std::move(socket);
  connection->Ctx = connection_ctx;
  connection->Cancel = cancel;
  options_.Manager->setRelayOnline(true);
  options_.Logger.Info("本地节点已连接云端",
                       {{"company_id", credential.Company.ID}, {"node_id", credential.Node.ID}});
  return readRequests(connection);
}

Connector::Attempt Connector::readRequests(const std::shared_ptr<Connection>& connection) {
  base::WaitGroup requests;
  base::Error ended = ErrRelayProtocol;
  while (true) {
    auto message = connection->Socket->Read(connection->Ctx);
    if (!message) {
      ended = message.error();
      break;
    }
    auto request = message->Type == httpserver::WebSocketMessageType::kText
                       ? decodeRelayRequest(message->Data)
                       : base::Result<RelayRequest>(base::Fail("relay request: a binary message"));
    if (!request) {
      (void)connection->Socket->Close(kInvalidPayload, kRequestUndecodable);
      ended = request.error();
      break;
    }
    if (!validateRelayEnvelope(*request)) {
      (void)connection->Socket->Close(kPolicyViolation, kRequestProtocolInvalid);
      ended = ErrRelayProtocol;
      break;
    }
    std::optional<RelayResponse> refusal;
    if (!allowedRelayCapability(*request)) {
      refusal = relayErrorResponse(request->RequestID, 404, "云端请求的本地能力不存在");
    } else if (!connection->TakePlace()) {
      refusal = relayErrorResponse(request->RequestID, 429, "本地节点正在处理过多请求");
    }
    if (refusal) {
      if (base::Status written = writeRelayResponse(*connection, std::move(*refusal)); !written) {
        ended = written.error();
        break;
      }
      continue;
    }
    requests.Go([this, connection, request = std::move(*request)] {
      (void)writeRelayResponse(*connection, executeRequest(*connection, request));
      connection->GivePlace();
    });
  }
  connection->End();
  requests.Wait();
  return {.Established = true, .Ended = ended};
}

RelayResponse Connector::executeRequest(const Connection& connection, const RelayRequest& request) const {
  auto [ctx, release] = base::WithTimeout(connection.Ctx, relayRequestTimeLimit(request), clock_);
  RelayResponse response;
  try {
    response = options_.Handler(ctx, request);
  } catch (...) {
    release();
    return relayErrorResponse(request.RequestID, 500, "本地节点暂时无法处理请求");
  }
  release();
  if (response.Status < 100 || response.Status > 599) {
    return relayErrorResponse(request.RequestID, 500, "本地节点返回了无效状态");
  }
  if (response.Body.size() > kRelayResponseBodyLimit) {
    return relayErrorResponse(request.RequestID, 413, "本地节点响应内容过大");
  }
  response.RequestID = request.RequestID;
  if (response.ContentType.empty()) response.ContentType = "application/octet-stream";
  return response;
}

base::Status Connector::writeRelayResponse(const Connection& connection, RelayResponse response) const {
  response.Version = kRelayFrameVersion;
  response.Type = std::string(kRelayResponseType);
  auto [ctx, release] = base::WithTimeout(connection.Ctx, kWriteLimit, clock_);
  base::Status written =
      connection.Socket->Write(ctx, httpserver::WebSocketMessageType::kText, encodeRelayResponse(response));
  release();
  if (!written) connection.End();
  return written;
}

bool Connector::waitContext(const base::Context& ctx, base::Duration d) const {
  return clock_.WaitFor(ctx, d).has_value();
}

}  // namespace velmar::cloudnode
