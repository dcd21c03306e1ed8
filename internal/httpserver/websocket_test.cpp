// The WebSocket layer against itself over real loopback sockets: a server of our own accepts
// upgrades through Hijack and a dialled client talks to it.
#include "internal/base/base64.h"
#include "internal/httpserver/websocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/channel.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tinyproxy.h"

namespace velmar::httpserver {
namespace {

using testsupport::LoopbackServer;

// What the server side saw of one connection, for the test thread.
struct Seen {
  Header RequestHeaders;
  std::string Subprotocol;
};

// A loopback server whose handler accepts with options and hands the socket to serve.
class Peer {
 public:
  using Serve = std::function<void(WebSocket& ws, const base::Context& ctx)>;

  // The handler captures this and runs on the server's side while the test thread goes on, so the
  // two share nothing but the channels. It returns only when serve_ does; the WebSocket is
  // destroyed then, which closes the socket without a close handshake.
  explicit Peer(Serve serve, WebSocketAcceptOptions options = {})
      : serve_(std::move(serve)), options_(std::move(options)) {
    auto server = LoopbackServer::Start([this](Request& r, ResponseWriter& w) {
      // The headers are copied before the accept, because the connection no longer belongs to the
      // request and its writer once it has been taken over.
      Seen seen{.RequestHeaders = r.Headers()};
      auto ws = AcceptWebSocket(r, w, options_);
      if (!ws) {
        accept_errors_.TrySend(ws.error().Text());
        return;
      }
      seen.Subprotocol = (*ws)->Subprotocol();
      // Reported before serve_ runs, so that a test can look at the handshake while the connection
      // is still being served.
      seen_.TrySend(std::move(seen));
      serve_(**ws, r.Context());
    });
    EXPECT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
  }

  std::string URL(std::string_view path = "/socket") const {
    return "ws://" + server_->Addr() + std::string(path);
  }
  const std::string& Addr() const { return server_->Addr(); }
  std::optional<Seen> NextSeen() { return Receive(seen_); }
  std::optional<std::string> NextAcceptError() { return Receive(accept_errors_); }

 private:
  // Waits at most 60 seconds, so that a value the server side never reports fails the test instead
  // of hanging it.
  template <class T>
  static std::optional<T> Receive(base::Channel<T>& channel) {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), std::chrono::seconds(60));
    auto value = channel.Receive(ctx);
    cancel();
    return value;
  }

  Serve serve_;
  WebSocketAcceptOptions options_;
  base::Channel<Seen> seen_{16};
  base::Channel<std::string> accept_errors_{16};
  // Declared last and therefore destroyed first, while the callback, options and channels that its
  // handler uses still exist.
  std::unique_ptr<LoopbackServer> server_;
};

// Sends every message back as it came until the client goes.
void echo(WebSocket& ws, const base::Context& ctx) {
  for (;;) {
    auto message = ws.Read(ctx);
    if (!message) return;
    if (!ws.Write(ctx, message->Type, message->Data)) return;
  }
}

// EXPECT rather than ASSERT, which cannot be used in a function that returns a value. A failed
// dial is recorded here and gives nullptr, so callers still have to stop on it themselves.
std::unique_ptr<WebSocket> dial(const std::string& url, const WebSocketDialOptions& options = {}) {
  auto ws = DialWebSocket(base::Context::Background(), url, options);
  EXPECT_TRUE(ws) << ws.error().Text();
  return ws ? std::move(*ws) : nullptr;
}

TEST(WebSocket, EchoesTextAndBinaryMessagesWhole) {
  Peer peer(echo);
  auto ws = dial(peer.URL());
  ASSERT_TRUE(ws);
  const base::Context ctx;
  struct Case {
    WebSocketMessageType Type;
    std::string Data;
  };
  // The four-byte case passes its length explicitly, since its first byte is NUL and would
  // otherwise end the string at once. The 32768-byte case is exactly kDefaultWebSocketReadLimit,
  // which both ends use here, so it is the largest message that may still pass.
  const std::vector<Case> cases = {
      {WebSocketMessageType::kText, "{\"type\":\"stop\"}"},
      {WebSocketMessageType::kBinary, std::string("\0\1\2\xff", 4)},
      {WebSocketMessageType::kBinary, std::string(32768, 'x')},
      {WebSocketMessageType::kText, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ws->Write(ctx, c.Type, c.Data));
    auto back = ws->Read(ctx);
    ASSERT_TRUE(back) << back.error().Text();
    EXPECT_EQ(back->Type, c.Type);
    EXPECT_EQ(back->Data, c.Data);
  }
}

TEST(WebSocket, DialSendsCustomHeadersAndItsOwnUserAgent) {
  Peer peer(echo);
  struct Case {
    std::vector<std::pair<std::string, std::string>> Headers;
    std::map<std::string, std::string> Want;
  };
  // The second case sends a field name in one letter case and looks it up in another, so the
  // lookup must not depend on case. The third replaces the layer's own User-Agent.
  const std::vector<Case> cases = {
      {{}, {{"User-Agent", "velmar-go"}, {"Authorization", ""}}},
      {{{"Authorization", "Bearer k"}, {"X-DashScope-WorkSpace", "w"}},
       {{"Authorization", "Bearer k"}, {"X-Dashscope-Workspace", "w"}, {"User-Agent", "velmar-go"}}},
      {{{"User-Agent", "other/1"}}, {{"User-Agent", "other/1"}}},
  };
  for (const Case& c : cases) {
    auto ws = dial(peer.URL(), {.Headers = c.Headers});
    ASSERT_TRUE(ws);
    auto seen = peer.NextSeen();
    ASSERT_TRUE(seen);
    for (const auto& [name, want] : c.Want) {
      EXPECT_EQ(seen->RequestHeaders.Get(name), want) << name;
      // Get yields a single value, so this count is what shows a field sent twice, such as the
      // layer's own User-Agent next to the caller's. Zero is allowed as well, for a field that was
      // not sent.
      EXPECT_LE(seen->RequestHeaders.Values(name).size(), 1u) << name;
    }
    EXPECT_EQ(ws->Subprotocol(), "");
  }
}

TEST(WebSocket, SubprotocolIsAgreedFromTheServersPreference) {
  Peer peer(echo, {.Subprotocols = {"velmar.v1", "velmar.v0"}});
  struct Case {
    std::vector<std::string> Offered;
    std::string Agreed;
  };
  // The second case offers velmar.v0 first and still gets velmar.v1, because the order of the
  // server's list decides and not the client's. With nothing in common the handshake completes all
  // the same.
  const std::vector<Case> cases = {
      {{"velmar.v2", "velmar.v1"}, "velmar.v1"},
      {{"velmar.v0", "velmar.v1"}, "velmar.v1"},
      {{"velmar.v0"}, "velmar.v0"},
      {{"other"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    auto ws = dial(peer.URL(), {.Subprotocols = c.Offered});
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->Subprotocol(), c.Agreed);
    // Each connection reports once, so taking its report here keeps the next case from reading
    // this one's.
    auto seen = peer.NextSeen();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->Subprotocol, c.Agreed);
  }
}

// A server that completes the handshake by hand and names a subprotocol nobody offered; it reports
// the first bytes the client sent after the handshake.
TEST(WebSocket, DialRefusesASubprotocolThatWasNotOffered) {
  base::Channel<std::string> after_handshake(1);
  auto server = LoopbackServer::Start([&](Request& r, ResponseWriter& w) {
    // RFC 6455 derives the accept value from the client's key followed by this fixed GUID, hashed
    // with SHA-1 and encoded in base64. It has to be right here, or the dial would fail over the
    // key and never get to judge the subprotocol.
    std::string key = r.Headers().Get("Sec-WebSocket-Key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    auto conn = w.Hijack();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(
        conn->Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " +
                    base::Base64Encode(std::string_view(reinterpret_cast<char*>(digest), sizeof digest)) +
                    "\r\nSec-WebSocket-Protocol: other.v9\r\n\r\n"));
    // The client's close frame is expected: two header bytes, a four-byte mask and at least the
    // two bytes of the status, so 64 bytes leave ample room.
    char buf[64];
    auto n = conn->Read(buf, sizeof buf);
    // A failed read sends a string too, so that the test thread goes on to its size check instead
    // of waiting for a report.
    after_handshake.TrySend(n ? std::string(buf, *n) : "");
  });
  ASSERT_TRUE(server);
  auto ws = DialWebSocket(base::Context::Background(), "ws://" + (*server)->Addr() + "/",
                          {.Subprotocols = {"velmar.v1"}});
  ASSERT_FALSE(ws);
  EXPECT_NE(ws.error().Text().find("other.v9"), std::string::npos) << ws.error().Text();
  auto sent = after_handshake.Receive();
  ASSERT_TRUE(sent);
  // A masked close frame whose status is 1002.
  ASSERT_GE(sent->size(), 8u);
  // 0x88 is the final-fragment bit 0x80 together with opcode 8, a close frame.
  EXPECT_EQ(static_cast<unsigned char>((*sent)[0]), 0x88);
  // A payload this short has its length in the second byte, so the four mask bytes start at offset
  // 2 and the payload at offset 6.
  const auto* mask = reinterpret_cast<const unsigned char*>(sent->data() + 2);
  // The status is the first two payload bytes, high byte first, each XORed with its mask byte.
  // 1002 is 0x03EA, so the unmasked bytes must be 0x03 and 0xEA: 3 * 256 + 234.
  int code = ((static_cast<unsigned char>((*sent)[6]) ^ mask[0]) << 8) |
             (static_cast<unsigned char>((*sent)[7]) ^ mask[1]);
  EXPECT_EQ(code, kWebSocketProtocolError);
}

// A server that answers the upgrade with another status: the dial fails naming it, and carries
// it, redirects included (never followed).
TEST(WebSocket, ARefusedUpgradeCarriesTheStatusTheServerAnswered) {
  for (int status : {401, 302, 503}) {
    SCOPED_TRACE(status);
    auto server = LoopbackServer::Start([status](Request&, ResponseWriter& w) {
      // Gives the redirect a target, so that a client that did follow it would have somewhere to
      // go. It has to be set before the error is written, which sends the header.
      if (status == 302) w.Headers().Set("Location", "/elsewhere");
      WritePlainError(w, status, "no");
    });
    ASSERT_TRUE(server);
    auto ws = DialWebSocket(base::Context::Background(), "ws://" + (*server)->Addr() + "/");
    ASSERT_FALSE(ws);
    // The status travels as the error's payload; the pointer is null when the error carries none
    // of this type.
    const auto* refused = ws.error().As<WebSocketUpgradeRefused>();
    ASSERT_NE(refused, nullptr) << ws.error().Text();
    EXPECT_EQ(refused->Status, status);
    EXPECT_NE(ws.error().Text().find("answered " + std::to_string(status)), std::string::npos);
  }
}

TEST(WebSocket, MessagePastTheLimitFailsTheConnectionWith1009) {
  base::Channel<std::string> server_error(1);
  Peer peer(
      [&](WebSocket& ws, const base::Context& ctx) {
        for (;;) {
          auto message = ws.Read(ctx);
          if (!message) {
            // The expected error is reduced to a fixed text that the test can compare, while any
            // other error reports its own words and so explains the failure.
            server_error.TrySend(
                base::Is(message.error(), kErrWebSocketMessageTooBig) ? "too big" : message.error().Text());
            return;
          }
          if (!ws.Write(ctx, message->Type, message->Data)) return;
        }
      },
      {.ReadLimit = 16});
  auto ws = dial(peer.URL());
  ASSERT_TRUE(ws);
  const base::Context ctx;
  // Sixteen bytes is exactly the limit and must still be echoed; the 17 bytes sent further down
  // are the smallest message that breaks it.
  ASSERT_TRUE(ws->Write(ctx, WebSocketMessageType::kBinary, std::string(16, 'a')));
  auto within = ws->Read(ctx);
  ASSERT_TRUE(within) << within.error().Text();
  EXPECT_EQ(within->Data.size(), 16u);

  // The limit belongs to the receiving side, so this write succeeds and the refusal shows only in
  // the next read.
  ASSERT_TRUE(ws->Write(ctx, WebSocketMessageType::kBinary, std::string(17, 'a')));
  // The two ends see different errors: the server's Read fails with kErrWebSocketMessageTooBig,
  // while the client's fails with kErrWebSocketClosed and carries the 1009 from the server's close
  // frame.
  auto closed = ws->Read(ctx);
  ASSERT_FALSE(closed);
  ASSERT_TRUE(base::Is(closed.error(), kErrWebSocketClosed)) << closed.error().Text();
  const auto* status = closed.error().As<WebSocketCloseStatus>();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->Code, kWebSocketMessageTooBig);
  EXPECT_EQ(server_error.Receive(), "too big");
}

TEST(WebSocket, CloseSendsItsStatusAndReason) {
  Peer peer([](WebSocket& ws, const base::Context& ctx) {
    auto message = ws.Read(ctx);
    if (!message) return;
    // 4000 lies in the range that RFC 6455 leaves to private use, 4000 to 4999. The reason is what
    // the client sent, so the text must survive the trip both ways.
    EXPECT_TRUE(ws.Close(4000, message->Data));
    // Comes after Close has returned on the same WebSocket, to check that a closed connection
    // refuses further writes with the sentinel error.
    EXPECT_TRUE(base::Is(ws.Write(ctx, WebSocketMessageType::kText, "late").error(), kErrWebSocketClosed));
  });
  auto ws = dial(peer.URL());
  ASSERT_TRUE(ws);
  const base::Context ctx;
  ASSERT_TRUE(ws->Write(ctx, WebSocketMessageType::kText, "see you"));
  auto read = ws->Read(ctx);
  ASSERT_FALSE(read);
  ASSERT_TRUE(base::Is(read.error(), kErrWebSocketClosed)) << read.error().Text();
  const auto* status = read.error().As<WebSocketCloseStatus>();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->Code, 4000);
  EXPECT_EQ(status->Reason, "see you");
}

TEST(WebSocket, WritesFromSeveralTasksArriveWholeAndInEachTasksOrder) {
  constexpr int kWriters = 8;
  constexpr int kEach = 40;
  base::Channel<std::vector<std::string>> received(1);
  Peer peer([&](WebSocket& ws, const base::Context& ctx) {
    std::vector<std::string> all;
    // Ends after 8 * 40 = 320 messages, or earlier when a read fails. The messages gathered so far
    // are sent either way, so a lost message shows as a wrong count and not as a hang.
    while (all.size() < kWriters * kEach) {
      auto message = ws.Read(ctx);
      if (!message) break;
      all.push_back(message->Data);
    }
    received.TrySend(std::move(all));
  });
  auto ws = dial(peer.URL());
  ASSERT_TRUE(ws);
  std::vector<std::jthread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // The socket is shared by reference, since concurrent writes on it are what is tested; w is
    // copied because the loop goes on changing it.
    writers.emplace_back([&ws, w] {
      for (int i = 0; i < kEach; ++i) {
        // Long enough to span several socket writes, so that interleaved bytes would show.
        std::string body(20000 + w, static_cast<char>('a' + w));
        EXPECT_TRUE(
            ws->Write(base::Context(), WebSocketMessageType::kBinary, std::to_string(i) + ":" + body));
      }
    });
  }
  // Destroying the jthreads joins them, so all writes have returned before the result is awaited
  // and ws is not used by a writer any more.
  writers.clear();
  auto all = received.Receive();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), static_cast<size_t>(kWriters * kEach));
  // The number expected next from each writer, keyed by its letter; a letter seen for the first
  // time starts at 0.
  std::map<char, int> next;
  for (const std::string& message : *all) {
    size_t colon = message.find(':');
    ASSERT_NE(colon, std::string::npos);
    // The body's first letter names the writer and with it the expected length. A message
    // "3:cc..." comes from writer 2, must be its fourth, and must hold 20002 letters c and nothing
    // else.
    char writer = message[colon + 1];
    EXPECT_EQ(message.size() - colon - 1, static_cast<size_t>(20000 + (writer - 'a')));
    EXPECT_EQ(message.find_first_not_of(writer, colon + 1), std::string::npos);
    // Messages of different writers may arrive in any order between each other, but the numbers of
    // one writer must rise by one without a gap.
    EXPECT_EQ(std::stoi(message.substr(0, colon)), next[writer]++);
  }
}

TEST(WebSocket, OriginIsCheckedPerRequest) {
  struct Case {
    std::string Name;
    bool Trusted;
    std::optional<std::string> Origin;  // "{host}" stands for the server's own address
    bool Accepted;
  };
  // The port is part of the comparison, so the same address with another port is refused, and
  // "null" names no host that could match. Both placeholders are replaced by the same address, so
  // in the third case it is the scheme that differs in case.
  const std::vector<Case> cases = {
      {"no origin", false, std::nullopt, true},
      {"own page", false, "http://{host}", true},
      {"own page, other case", false, "HTTP://{HOST}", true},
      {"another site", false, "https://evil.example", false},
      {"same host, other port", false, "http://127.0.0.1:1", false},
      {"null", false, "null", false},
      {"trusted by the caller", true, "https://evil.example", true},
  };
  for (const Case& c : cases) {
    // The options are fixed when a Peer is built, hence a server of its own for each case.
    Peer peer(echo, {.OriginTrusted = c.Trusted});
    WebSocketDialOptions options;
    if (c.Origin) {
      std::string origin = *c.Origin;
      std::string host = peer.Addr();
      // Six is the length of the placeholder, braces included.
      if (size_t at = origin.find("{host}"); at != std::string::npos) origin.replace(at, 6, host);
      if (size_t at = origin.find("{HOST}"); at != std::string::npos) origin.replace(at, 6, host);
      options.Headers.push_back({"Origin", origin});
    }
    auto ws = DialWebSocket(base::Context::Background(), peer.URL(), options);
    EXPECT_EQ(ws.has_value(), c.Accepted) << c.Name;
    // A refusal has to show on both sides: the client's error names the 403, and the server's
    // AcceptWebSocket returned an error to its handler.
    if (!c.Accepted && !ws) {
      EXPECT_NE(ws.error().Text().find("403"), std::string::npos) << c.Name << ": " << ws.error().Text();
      EXPECT_TRUE(peer.NextAcceptError()) << c.Name;
    }
  }
}

TEST(WebSocket, RequestsThatAreNoUpgradeAreAnsweredOverHTTP) {
  Peer peer(echo);
  struct Case {
    std::string Name;
    std::string Method;
    std::vector<std::pair<std::string, std::string>> Headers;
    int Status;
  };
  // A complete, valid upgrade, from which the cases take away or replace one thing at a time. Its
  // Connection field is a list, so Upgrade has to be found as one token among several.
  const std::vector<std::pair<std::string, std::string>> upgrade = {
      {"Connection", "keep-alive, Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  auto without = [&](std::string_view name) {
    auto headers = upgrade;
    std::erase_if(headers, [&](const auto& field) { return field.first == name; });
    return headers;
  };
  // Removes the old field before adding the new one, so that the request never holds the name
  // twice.
  auto replaced = [&](std::string_view name, std::string value) {
    auto headers = without(name);
    headers.push_back({std::string(name), std::move(value)});
    return headers;
  };
  // A request that does not ask for the WebSocket protocol gets 426, and one that asks with a bad
  // version or without a key gets 400. The POST carries every upgrade field, so its method alone
  // earns the 405.
  const std::vector<Case> cases = {
      {"plain GET", "GET", {}, 426},
      {"POST", "POST", upgrade, 405},
      {"no Upgrade", "GET", without("Upgrade"), 426},
      {"version 8", "GET", replaced("Sec-WebSocket-Version", "8"), 400},
      {"no key", "GET", without("Sec-WebSocket-Key"), 400},
  };
  for (const Case& c : cases) {
    // Requests are written raw because DialWebSocket makes a proper handshake of its own. Every
    // case gets a new connection, so no answer depends on the one before.
    auto conn = testsupport::RawHttpConn::Dial(peer.Addr());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->SendRequest(c.Method, "/socket", c.Headers));
    auto answer = conn->ReadResponse();
    ASSERT_TRUE(answer) << c.Name;
    EXPECT_EQ(answer->status, c.Status) << c.Name;
  }
}

// A client may send its first frame in the same packet as its upgrade request; the server has read
// it with the request already and must still deliver it.
TEST(WebSocket, AFrameSentWithTheUpgradeRequestIsRead) {
  base::Channel<std::string> first(1);
  Peer peer([&](WebSocket& ws, const base::Context& ctx) {
    auto message = ws.Read(ctx);
    first.TrySend(message ? message->Data : message.error().Text());
  });
  auto conn = testsupport::RawHttpConn::Dial(peer.Addr());
  ASSERT_TRUE(conn);
  const std::string payload = "hello";
  const unsigned char mask[4] = {1, 2, 3, 4};
  // 0x81 is the final-fragment bit with opcode 1, text. The second byte is the mask bit 0x80 with
  // the length: 0x85 for the five bytes of "hello".
  std::string frame = {static_cast<char>(0x81), static_cast<char>(0x80 | payload.size())};
  frame.append(reinterpret_cast<const char*>(mask), 4);
  // The mask repeats every four bytes, so the fifth letter, at index 4, is XORed with mask[0]
  // again.
  for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  // Request and frame go into a single Send, so that the server can receive the frame's bytes
  // along with the header it is still parsing.
  ASSERT_TRUE(conn->Send("GET /socket HTTP/1.1\r\nHost: " + peer.Addr() +
                         "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n" +
                         frame));
  // Reads the header alone, since what follows a 101 is WebSocket frames and not an HTTP body.
  auto answer = conn->ReadHeader();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 101);
  EXPECT_EQ(answer->Header("Server").find("Beast"), std::string::npos);
  EXPECT_EQ(first.Receive(), payload);
}

TEST(WebSocket, EndedContextWakesAWaitingRead) {
  Peer peer([](WebSocket& ws, const base::Context& ctx) { (void)ws.Read(ctx); });
  auto ws = dial(peer.URL());
  ASSERT_TRUE(ws);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // The cancel may come before Read starts or while it waits; both must end in kCanceled, so the
  // test needs no sleep to order the two threads.
  std::jthread canceller([cancel = cancel] { cancel(); });
  auto read = ws->Read(ctx);
  ASSERT_FALSE(read);
  EXPECT_TRUE(base::Is(read.error(), base::kCanceled)) << read.error().Text();
  // Fails although its own context is alive, because the context that ended during Read closed the
  // whole connection.
  EXPECT_FALSE(ws->Write(base::Context(), WebSocketMessageType::kText, "x"));
}

TEST(WebSocket, DialFailuresSayWhatFailed) {
  Peer peer(echo);
  struct Case {
    std::string URL;
    std::string Says;
  };
  // Port 1 on the loopback address stands for a place where nothing listens. The last URL points
  // at the running peer, to show that the failures come from the URLs.
  const std::vector<Case> cases = {
      {"http://" + peer.Addr() + "/", "scheme"},
      {"ws:///path", "host"},
      {"ws://127.0.0.1:1/", "connect"},
      {"ws://" + peer.Addr() + "/", ""},
  };
  for (const Case& c : cases) {
    auto ws = DialWebSocket(base::Context::Background(), c.URL);
    // A case without a text to look for is one whose dial must succeed, so there is no error to
    // examine.
    if (c.Says.empty()) {
      EXPECT_TRUE(ws) << c.URL;
      continue;
    }
    ASSERT_FALSE(ws) << c.URL;
    EXPECT_NE(ws.error().Text().find(c.Says), std::string::npos) << c.URL << ": " << ws.error().Text();
  }
}

TEST(WebSocket, DialTunnelsThroughAnHTTPProxy) {
  if (!testsupport::TinyProxy::Program()) GTEST_SKIP() << "tinyproxy is not installed";
  auto proxy = testsupport::TinyProxy::Start();
  ASSERT_TRUE(proxy) << proxy.error().Text();
  Peer peer(echo);
  auto ws = dial(peer.URL(), {.ProxyURL = (*proxy)->URL()});
  ASSERT_TRUE(ws);
  const base::Context ctx;
  ASSERT_TRUE(ws->Write(ctx, WebSocketMessageType::kText, "through the tunnel"));
  auto back = ws->Read(ctx);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(back->Data, "through the tunnel");
  // The echo alone would pass over a direct connection too; the proxy's log is what proves that
  // the tunnel was used.
  EXPECT_NE((*proxy)->Log().find("CONNECT " + peer.Addr()), std::string::npos) << (*proxy)->Log();
}

// A proxy that reads one request head and answers it with a fixed reply.
class OneShotProxy {
 public:
  // Binds to port 0, so the kernel picks a free port that getsockname then reads back. The socket
  // listens before the thread starts, so a dial made right after construction is queued even if
  // accept has not been reached.
  explicit OneShotProxy(std::string reply) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, reply = std::move(reply)] {
      const int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      std::string head;
      char buffer[1024];
      // The head may arrive in several pieces, so reading goes on to the blank line that ends it,
      // or to an error or the end of the stream.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(conn, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
      (void)::write(conn, reply.data(), reply.size());
      heads_.TrySend(std::move(head));
      ::close(conn);
    });
  }
  // If nobody connected, the thread still waits in accept. On Linux shutdown wakes it, which close
  // alone does not, and without that the join would never return.
  ~OneShotProxy() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  // user_info is put in front of the host as it stands, so it has to bring its own "@".
  std::string URL(std::string_view user_info = "") const {
    return "http://" + std::string(user_info) + "127.0.0.1:" + std::to_string(port_);
  }
  std::optional<std::string> NextHead() {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), std::chrono::seconds(60));
    auto head = heads_.Receive(ctx);
    cancel();
    return head;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  base::Channel<std::string> heads_{1};
  std::thread thread_;
};

TEST(WebSocket, AProxyThatRefusesTheTunnelFailsTheDial) {
  OneShotProxy proxy("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  // The .test domain is reserved and the name is sent to the proxy in the CONNECT line, so the
  // test needs no such host to exist.
  auto ws = DialWebSocket(base::Context::Background(), "wss://service.test:8443/rt",
                          {.ProxyURL = proxy.URL("me:p%40ss@")});
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().Text(), "websocket: the proxy answered 407 to CONNECT service.test:8443");
  const std::optional<std::string> head = proxy.NextHead();
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->starts_with("CONNECT service.test:8443 HTTP/1.1\r\n")) << *head;
  // The user information is percent-decoded before it is encoded for the header: "p%40ss" in the
  // URL must arrive as "p@ss".
  EXPECT_NE(head->find("Proxy-Authorization: Basic " + base::Base64Encode("me:p@ss") + "\r\n"), std::string::npos)
      << *head;

  // The error must be about the kind of proxy and not about a failed connection to port 1.
  auto socks = DialWebSocket(base::Context::Background(), "ws://service.test/", {.ProxyURL = "socks5://127.0.0.1:1"});
  ASSERT_FALSE(socks);
  EXPECT_NE(socks.error().Text().find("only http proxies"), std::string::npos) << socks.error().Text();
}

}  // namespace
}  // namespace velmar::httpserver
