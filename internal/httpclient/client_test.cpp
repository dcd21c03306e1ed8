/*
 * Drives the HTTP client end to end against live peers on the loopback interface: an in-process
 * server, tinyproxy and an openssl s_server. For the first two, the handler installed by Serve
 * records each request in seen_ before the test's own handler answers, so a test can compare what
 * arrived with what the client reported. Serve has to run before a test asks server_ for a URL.
 * Calls meant to block run on a second thread, and the test thread then cancels or closes them and
 * bounds its wait with Ready. Proxy lookups use an injected environment, so the machine's own
 * variables do not decide a result.
 */
#include "internal/httpclient/client.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/base/channel.h"
#include "internal/base/clock.h"
#include "internal/base/text.h"
#include "internal/httpclient/url.h"
#include "internal/httpserver/request.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process.h"
#include "tests/support/state_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tinyproxy.h"

namespace velmar::httpclient {
namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackServer;

// Bounds the wait before a test calls get(). False means the call is still blocked after ten
// seconds. A deferred future would also give false, so the callers start theirs with
// std::launch::async.
template <class T>
bool Ready(std::future<T>& f) {
  return f.wait_for(10s) == std::future_status::ready;
}

// Reports each variable as unset, so a proxy configured on the machine cannot divert a test's
// requests.
EnvLookup NoEnv() {
  return [](std::string_view) { return std::optional<std::string>(); };
}

// The returned lookup owns the map, so it can outlive the caller's variables. A name that is
// missing gives nullopt, while one set to "" gives an empty string.
EnvLookup FakeEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    // The map's default ordering only compares std::string keys, hence the copy of the view.
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A client without proxy variables and, at the default 0ms, without an overall time-out. Tests
// often call Plain()->Do(...) and drop the client in the same statement, so a response body must
// stay readable after the caller's last reference to its client is gone.
std::shared_ptr<const Client> Plain(std::chrono::milliseconds timeout = 0ms) {
  ClientOptions o;
  o.timeout = timeout;
  o.env = NoEnv();
  return std::make_shared<const Client>(std::move(o));
}

// What the server saw of one request.
struct Seen {
  std::string method, target, body, remote;
  std::vector<std::pair<std::string, std::string>> headers;
  // Compares names exactly, case included, and returns the first match. The "<absent>" marker
  // keeps a header that was not sent apart from one sent with an empty value.
  std::string Header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k == name) return v;
    }
    return "<absent>";
  }
};

class TransferTest : public ::testing::Test {
 protected:
  // Starts the server with a handler that records first and then calls extra, so a request is on
  // record even when extra stalls or takes over the connection.
  void Serve(httpserver::Handler extra) {
    auto s = LoopbackServer::Start([this, extra](httpserver::Request& r, httpserver::ResponseWriter& w) {
      {
        // The lock is released before extra runs. Held any longer, a stalled handler would block
        // SeenRequests and the recording of other requests.
        std::lock_guard lock(mu_);
        seen_.push_back({r.Method(), r.Target(), testsupport::ReadWholeBody(r), r.RemoteAddr(), r.Headers().Fields()});
      }
      extra(r, w);
    });
    ASSERT_TRUE(s) << s.error().Text();
    server_ = std::move(*s);
  }
  std::vector<Seen> SeenRequests() {
    // Returns a copy, so the caller can inspect it without the lock while handlers go on
    // appending.
    std::lock_guard lock(mu_);
    return seen_;
  }

  std::unique_ptr<LoopbackServer> server_;
  // Guards seen_, which server threads write and the test thread reads.
  std::mutex mu_;
  std::vector<Seen> seen_;
};

TEST_F(TransferTest, RequestArrivesAsSentAndResponseComesBack) {
  Serve([](httpserver::Request&, httpserver::ResponseWriter& w) {
    w.Headers().Set("X-Answer", "42");
    w.WriteHeader(201);
    (void)w.Write("created");
  });
  Request req;
  req.method = "POST";
  req.url = server_->URL("/things?x=1");
  // curl drops a header line that has nothing after the colon, so the empty X-Api-Key checks that
  // the client hands it over in the form curl does send.
  req.headers = {{"Content-Type", "application/json"}, {"X-Api-Key", ""}, {"Authorization", "Bearer k"}};
  req.body = std::string(5000, 'b');  // large enough that curl would otherwise ask for 100-continue
  auto resp = Plain()->Do(base::Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(resp->status_code, 201);
  EXPECT_EQ(resp->status, "201 Created");
  EXPECT_EQ(resp->proto, "HTTP/1.1");
  // Response headers are found whatever their case: the server set "X-Answer". Seen::Header has no
  // such tolerance.
  EXPECT_EQ(resp->Header("x-answer"), "42");
  EXPECT_EQ(*resp->body.ReadAll(), "created");
  auto seen = SeenRequests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/things?x=1");
  EXPECT_EQ(seen[0].body, req.body);
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].Header("X-Api-Key"), "");  // an empty value is still sent
  EXPECT_EQ(seen[0].Header("Authorization"), "Bearer k");
  EXPECT_EQ(seen[0].Header("Expect"), "<absent>");
  // The request names no User-Agent, so this is the client's default.
  EXPECT_EQ(seen[0].Header("User-Agent"), "velmar");
}

TEST_F(TransferTest, BodyStreamsAsItArrives) {
  // Room for one value lets TrySend succeed even if the handler has not reached Receive yet.
  base::Channel<int> go_on(1);
  Serve([&](httpserver::Request& r, httpserver::ResponseWriter& w) {
    (void)w.Write("first");
    // Without the flush "first" could stay in the server's buffer, and the client's Read would
    // wait for a go_on that is only sent after that Read returns.
    w.Flush();
    (void)go_on.Receive(r.Context());
    (void)w.Write("second");
  });
  Request req;
  req.url = server_->URL("/s");
  auto resp = Plain()->Do(base::Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Text();
  char buf[64];
  // Read returns the bytes at hand, here 5 of a possible 64, and does not wait to fill the buffer.
  auto n = resp->body.Read(buf, sizeof buf);  // arrives while the server still holds "second" back
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(std::string(buf, *n), "first");
  ASSERT_TRUE(go_on.TrySend(1));
  EXPECT_EQ(*resp->body.ReadAll(), "second");
  // The end of the body is a successful read of 0 bytes, not an error.
  auto end = resp->body.Read(buf, sizeof buf);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
}

TEST_F(TransferTest, SequentialRequestsReuseTheConnection) {
  Serve([](httpserver::Request&, httpserver::ResponseWriter& w) { (void)w.Write("ok"); });
  // One client serves all three requests, because connections can only be reused within the client
  // that opened them.
  auto client = Plain();
  for (int i = 0; i < 3; ++i) {
    Request req;
    req.url = server_->URL("/r");
    auto resp = client->Do(base::Context::Background(), req);
    ASSERT_TRUE(resp) << resp.error().Text();
    // Reading the body to its end frees the connection for the next request.
    EXPECT_EQ(*resp->body.ReadAll(), "ok");
  }
  auto seen = SeenRequests();
  ASSERT_EQ(seen.size(), 3u);
  // The remote address includes the client's port, so equal addresses mean the same TCP
  // connection.
  EXPECT_EQ(seen[0].remote, seen[1].remote);
  EXPECT_EQ(seen[1].remote, seen[2].remote);
}

// A handler that sends the header and then nothing until the client leaves.
void StallAfterHeader(httpserver::Request& r, httpserver::ResponseWriter& w) {
  w.WriteHeader(200);
  // Pushes the header out now, which lets Do return while the body is still open.
  w.Flush();
  r.Context().Wait();
}

TEST_F(TransferTest, CancelFromAnotherThreadEndsABlockedRead) {
  Serve(StallAfterHeader);
  // The context governs the body as well as the call: Do has already returned when cancel runs,
  // and the Read must still end.
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  Request req;
  req.url = server_->URL("/stall");
  auto resp = Plain()->Do(ctx, req);
  ASSERT_TRUE(resp) << resp.error().Text();
  // The launch policy matters: a deferred Read would not start until get(), and wait_for would not
  // report a timeout.
  auto reader = std::async(std::launch::async, [&] {
    char buf[16];
    return resp->body.Read(buf, sizeof buf);
  });
  EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);  // really blocked
  cancel();
  ASSERT_TRUE(Ready(reader));
  auto got = reader.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::kCanceled));
  // A body error carries the bare context text. The method and URL prefix belongs to errors
  // returned by Do, as the next test shows.
  EXPECT_EQ(got.error().Text(), "context canceled");
}

TEST_F(TransferTest, CancelWhileWaitingForTheHeader) {
  // No header is sent at all, so the client is still inside Do when the cancel comes.
  Serve([](httpserver::Request& r, httpserver::ResponseWriter&) { r.Context().Wait(); });
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  Request req;
  req.method = "POST";
  req.url = server_->URL("/slow");
  // The call gets its own copy of the context, while req is shared by reference and must stay
  // alive until the future is done.
  auto call = std::async(std::launch::async, [&, c = ctx] { return Plain()->Do(c, req); });
  EXPECT_EQ(call.wait_for(100ms), std::future_status::timeout);
  cancel();
  ASSERT_TRUE(Ready(call));
  auto got = call.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::kCanceled));
  // The prefix is the method with only its first letter in upper case, so POST becomes Post,
  // followed by the quoted URL.
  EXPECT_EQ(got.error().Text(), "Post \"" + req.url + "\": context canceled");
}

TEST_F(TransferTest, CloseFromAnotherThreadEndsABlockedRead) {
  Serve(StallAfterHeader);
  Request req;
  req.url = server_->URL("/stall");
  auto resp = Plain()->Do(base::Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Text();
  auto reader = std::async(std::launch::async, [&] {
    char buf[16];
    return resp->body.Read(buf, sizeof buf);
  });
  EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
  // Close needs no context: it wakes the Read on the other thread, which reports the close rather
  // than a cancellation.
  resp->body.Close();
  ASSERT_TRUE(Ready(reader));
  auto got = reader.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(kErrBodyClosed));
  // The closed state lasts, so a later Read fails at once with the same error instead of touching
  // the network.
  char buf[4];
  auto again = resp->body.Read(buf, sizeof buf);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kErrBodyClosed));
}

// Runs three limits against one server: the overall time-out during the body, the same time-out
// before any header, and the per-request stall time-out.
TEST_F(TransferTest, Limits) {
  Serve([](httpserver::Request& r, httpserver::ResponseWriter& w) {
    if (r.Path() == "/no-header") return r.Context().Wait();
    StallAfterHeader(r, w);
  });
  {
    // The overall time-out covers the body too.
    Request req;
    req.url = server_->URL("/stall");
    // The header arrives well within the 300ms, so Do succeeds and the rest of the allowance runs
    // out in ReadAll.
    auto resp = Plain(300ms)->Do(base::Context::Background(), req);
    ASSERT_TRUE(resp) << resp.error().Text();
    auto got = resp->body.ReadAll();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(base::kDeadlineExceeded)) << got.error().Text();
  }
  {
    Request req;
    req.url = server_->URL("/no-header");
    auto got = Plain(300ms)->Do(base::Context::Background(), req);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(base::kDeadlineExceeded));
    EXPECT_EQ(got.error().Kind(), base::ErrorKind::kDeadlineExceeded);
    // Only an expiry before the header adds the Client.Timeout remark; it tells the reader which
    // phase used up the time.
    EXPECT_EQ(got.error().Text(),
              "Get \"" + req.url +
                  "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  }
  {
    Request req;
    req.url = server_->URL("/stall");
    // The client has no overall time-out here, so only the second of silence can end the read.
    req.stall_timeout = 1s;
    auto resp = Plain()->Do(base::Context::Background(), req);
    ASSERT_TRUE(resp) << resp.error().Text();
    auto got = resp->body.ReadAll();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(kErrTimeout)) << got.error().Text();
    // A stall has the same kind as a passed deadline but a different identity: callers that must
    // tell them apart use Is with kErrTimeout or kDeadlineExceeded.
    EXPECT_EQ(got.error().Kind(), base::ErrorKind::kDeadlineExceeded);
  }
}

TEST_F(TransferTest, TheOverallTimeOutRunsOnTheClientsClock) {
  base::ManualClock clock(base::Time::ParseRFC3339("2026-03-01T08:00:00Z").value());
  // The request has arrived, so its time-out is running: an hour passes and no header comes.
  Serve([&clock](httpserver::Request& r, httpserver::ResponseWriter&) {
    // The time-out starts at 08:00 and lasts an hour, so this step lands exactly on 09:00, and
    // reaching the deadline must already count as expired. A client that measured real time would
    // sit here for an hour.
    clock.Advance(1h);
    r.Context().Wait();
  });
  ClientOptions options;
  options.timeout = 1h;
  options.env = NoEnv();
  // The options hold a plain pointer, so the clock is declared first and outlives the client.
  options.clock = &clock;
  Request req;
  req.url = server_->URL("/no-header");
  auto got = Client(std::move(options)).Do(base::Context::Background(), req);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::kDeadlineExceeded)) << got.error().Text();
}

TEST_F(TransferTest, BrokenConnectionInsideTheBody) {
  Serve([](httpserver::Request&, httpserver::ResponseWriter& w) {
    // Hijacking hands the raw connection to the handler, which can then write a chunked response
    // that lacks its closing zero-length chunk.
    auto conn = w.Hijack();
    if (!conn) return;
    (void)conn->Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
    // Closing after one whole chunk leaves the body visibly incomplete, since chunked encoding
    // marks its own end.
    conn->Close();
  });
  Request req;
  req.url = server_->URL("/drop");
  auto resp = Plain()->Do(base::Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Text();
  char buf[64];
  // Bytes received before the break are delivered first; the failure is reported by the following
  // Read.
  auto first = resp->body.Read(buf, sizeof buf);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(std::string(buf, *first), "hello");
  auto got = resp->body.Read(buf, sizeof buf);
  ASSERT_FALSE(got);
  // The cut must not look like a normal end, or a caller would take the partial body for the whole
  // one.
  EXPECT_TRUE(got.error().Is(kErrUnexpectedEOF)) << got.error().Text();
  EXPECT_EQ(got.error().Kind(), base::ErrorKind::kUnavailable);
}

TEST_F(TransferTest, ConnectAddressesReplaceTheHostsResolution) {
  Serve([](httpserver::Request& r, httpserver::ResponseWriter& w) { (void)w.Write("host=" + r.Host()); });
  const std::string port = server_->Addr().substr(server_->Addr().rfind(':') + 1);
  auto client = Plain();
  // A name no resolver knows: only the pinned address can reach the server.
  Request req;
  req.url = "http://pinned.velmar-test.invalid:" + port + "/p";
  req.connect_addresses = {"127.0.0.1"};
  for (int i = 0; i < 2; ++i) {  // the second request finds no stale connection or cache entry in the way
    auto resp = client->Do(base::Context::Background(), req);
    ASSERT_TRUE(resp) << resp.error().Text();
    // The pin changes only where the client connects; the Host header still carries the name from
    // the URL.
    EXPECT_EQ(*resp->body.ReadAll(), "host=pinned.velmar-test.invalid:" + port);
  }
  // An address that refuses is tried before the one that answers.
  req.connect_addresses = {"127.0.0.2", "127.0.0.1"};
  auto resp = client->Do(base::Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Text();

  // Without the pin the name does not resolve, also on the client that pinned it before.
  Request unpinned;
  unpinned.url = req.url;
  // A success here would mean that an address or an open connection of the pinned requests had
  // leaked into one without a pin.
  EXPECT_FALSE(client->Do(base::Context::Background(), unpinned));
}

TEST_F(TransferTest, RefusedConnection) {
  // Nothing is started on this port, so the connection is refused.
  const int port = testsupport::FreeLoopbackPort();
  Request req;
  req.method = "POST";
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
  auto got = Plain()->Do(base::Context::Background(), req);
  ASSERT_FALSE(got);
  // Only the prefix is compared, as the reason after it comes from the network layer.
  EXPECT_TRUE(got.error().Text().starts_with("Post \"" + req.url + "\": ")) << got.error().Text();
  EXPECT_FALSE(got.error().Is(base::kCanceled));
  EXPECT_EQ(got.error().Kind(), base::ErrorKind::kUnavailable) << "a server that cannot be reached";
}

TEST_F(TransferTest, AURLWithAControlCharacterIsRefusedBeforeItIsSent) {
  Serve([](httpserver::Request&, httpserver::ResponseWriter& w) { w.WriteHeader(200); });
  // A std::string root keeps the NUL below inside the URL, since the concatenation goes by length
  // and not by terminator.
  const std::string root = "http://" + server_->Addr();
  // A NUL would end the URL where curl reads it: the cut address must never be asked.
  for (const std::string& url : {root + "/v1/friends/u-victim" + std::string(1, '\0') + "-typo",
                                 root + "/v1/a\r\nX-Injected: 1", root + "/v1/a\x7f"}) {
    // Quoting escapes the control characters, so a failure message shows them legibly.
    SCOPED_TRACE(base::Quote(url));
    Request req{.method = "DELETE", .url = url};
    auto got = Plain()->Do(base::Context::Background(), req);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(),
              "Delete " + base::Quote(url) + ": net/url: invalid control character in URL");
    EXPECT_TRUE(got.error().Is(kErrControlCharacter));
    EXPECT_EQ(got.error().Kind(), base::ErrorKind::kInvalidArgument);
  }
  // Covers all three URLs at once: the handler records whatever reaches it, so an empty list
  // proves that not even a shortened address was requested.
  EXPECT_TRUE(SeenRequests().empty());
}

TEST_F(TransferTest, ErrorsNeverShowTheURLsPassword) {
  // No server listens there, which forces an error whose text contains the URL.
  const std::string addr = "127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort());
  Request req;
  req.url = "http://me:s3cr%40t@" + addr + "/models";
  auto got = Plain()->Do(base::Context::Background(), req);
  ASSERT_FALSE(got);
  // The user name stays for diagnosis and only the password is replaced by a fixed mask, which
  // does not reveal its length.
  EXPECT_TRUE(got.error().Text().starts_with("Get \"http://me:xxxxx@" + addr + "/models\": ")) << got.error().Text();
  // The searched text stops before the percent escape, so it would match the password in either
  // its escaped or its decoded form.
  EXPECT_EQ(got.error().Text().find("s3cr"), std::string::npos);
}

TEST_F(TransferTest, MultipartUpload) {
  Serve([](httpserver::Request&, httpserver::ResponseWriter& w) { (void)w.Write("ok"); });
  testsupport::TempDir dir;
  {
    // The inner scope closes the stream, so the bytes are on disk before the upload opens the
    // file.
    std::ofstream f(dir.File("clip.wav"), std::ios::binary);
    // The explicit length of 10 (4 + 2 + 4) keeps both NUL bytes; without it the string would end
    // after "RIFF".
    f << std::string("RIFF\0\0WAVE", 10);
  }
  Request req;
  req.method = "POST";
  req.url = server_->URL("/upload");
  // A part is given either by a value or by a file path, followed by the file name to announce and
  // its content type. The request sets no Content-Type, since the boundary is known only to the
  // encoder.
  req.form = {{"model", "paraformer", "", "", ""},
              {"file", "", dir.File("clip.wav"), "voice.wav", "audio/wav"}};
  auto resp = Plain()->Do(base::Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Text();
  auto seen = SeenRequests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].Header("Content-Type").starts_with("multipart/form-data; boundary="));
  const std::string& body = seen[0].body;
  EXPECT_NE(body.find("Content-Disposition: form-data; name=\"model\"\r\n\r\nparaformer\r\n"),
            std::string::npos);
  // The announced name is voice.wav, not the clip.wav on disk, and the NUL bytes must arrive
  // intact.
  EXPECT_NE(body.find("Content-Disposition: form-data; name=\"file\"; filename=\"voice.wav\"\r\n"
                      "Content-Type: audio/wav\r\n\r\n" +
                      std::string("RIFF\0\0WAVE", 10)),
            std::string::npos);
}

TEST_F(TransferTest, AReaderMayDropTheBodyAsSoonAsACloseFromAnotherThreadEndsItsRead) {
  Serve(StallAfterHeader);
  // Repeated because the outcome depends on how the closing and the reading thread interleave.
  for (int i = 0; i < 20; ++i) {
    Request req;
    req.url = server_->URL("/stall");
    auto resp = Plain()->Do(base::Context::Background(), req);
    ASSERT_TRUE(resp) << resp.error().Text();
    // On the heap the Body can be destroyed by the reader alone, independently of resp.
    auto body = std::make_unique<Body>(std::move(resp->body));
    // Stays valid until Close wakes the reader, because the stalled server gives its Read no other
    // reason to return. The Body may then be destroyed while Close is still on its way out, which
    // is the case under test.
    Body* closer_view = body.get();
    base::Channel<bool> reading(1);
    // The lambda is mutable because it resets the pointer it owns.
    auto reader = std::async(std::launch::async, [&, owned = std::move(body)]() mutable {
      // Sent before the Read, as nothing can be sent from inside a blocked one; the short sleep
      // below covers the gap.
      reading.TrySend(true);
      char buf[16];
      auto got = owned->Read(buf, sizeof buf);
      owned.reset();  // the reader is done with it: the Body and its transfer go away at once
      return got ? std::string("data") : got.error().Text();
    });
    ASSERT_TRUE(reading.Receive());
    std::this_thread::sleep_for(5ms);  // let the Read block on the network
    closer_view->Close();
    ASSERT_TRUE(Ready(reader));
    EXPECT_EQ(reader.get(), kErrBodyClosed.Text());
  }
}

// The proxy rule against a real proxy: which requests tinyproxy forwarded (it adds "Via").
class ProxyTest : public TransferTest {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps gtest from running the test body, so a machine without
    // tinyproxy reports a skip and not a failure.
    if (!testsupport::TinyProxy::Program()) GTEST_SKIP() << "tinyproxy is not installed";
    auto p = testsupport::TinyProxy::Start();
    ASSERT_TRUE(p) << p.error().Text();
    proxy_ = std::move(*p);
    Serve([](httpserver::Request&, httpserver::ResponseWriter& w) { (void)w.Write("ok"); });
  }
  std::unique_ptr<testsupport::TinyProxy> proxy_;
};

TEST_F(ProxyTest, SettingsDecidePerRequest) {
  // A proxy address where nothing listens: in the cases that expect a direct connection, any use
  // of the proxy makes the request fail.
  const std::string dead = "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort());
  struct Case {
    const char* name;
    std::string http, https;
    std::vector<std::string> no_proxy;
    bool want_via;
  };
  const Case cases[] = {
      {"http proxy", proxy_->URL(), "", {}, true},
      {"only https proxy serves http", "", proxy_->URL(), {}, true},
      {"loopback is proxied unless listed", proxy_->URL(), "", {"localhost"}, true},
      {"listed host goes direct", dead, dead, {"127.0.0.1"}, false},
      {"star goes direct", dead, dead, {"*"}, false},
      {"nothing configured, empty environment", "", "", {}, false},
  };
  for (const auto& c : cases) {
    ClientOptions o;
    o.proxy = {c.http, c.https, c.no_proxy};
    o.env = NoEnv();
    // A new client for each case, so no connection opened under earlier settings can be reused.
    Client client(o);
    Request req;
    req.url = server_->URL("/p");
    auto resp = client.Do(base::Context::Background(), req);
    ASSERT_TRUE(resp) << c.name << ": " << resp.error().Text();
    EXPECT_EQ(*resp->body.ReadAll(), "ok") << c.name;
    auto seen = SeenRequests();
    ASSERT_FALSE(seen.empty());
    // seen_ grows over all cases, so the last entry is this case's request.
    const std::string via = seen.back().Header("Via");
    EXPECT_EQ(via.find("tinyproxy") != std::string::npos, c.want_via) << c.name << ": Via=" << via;
  }
}

TEST_F(ProxyTest, EnvironmentDecidesWhenSettingsAreEmpty) {
  // A host that cannot be resolved: only a proxy can answer for it.
  Request req;
  req.url = "http://velmar-test.invalid/x";
  ClientOptions with_env;
  // The proxy comes from the environment alone; the proxy settings stay empty.
  with_env.env = FakeEnv({{"HTTP_PROXY", proxy_->URL()}});
  auto resp = Client(with_env).Do(base::Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(resp->status_code, 500);  // tinyproxy's "Unable to connect"
  EXPECT_NE(resp->body.ReadAll()->find("tinyproxy"), std::string::npos);

  // The same request without the variable fails, which shows that the answer above came by way of
  // the proxy.
  auto direct = Plain()->Do(base::Context::Background(), req);
  EXPECT_FALSE(direct);

  // Settings win over the environment, and the environment never proxies loopback.
  ClientOptions loopback = with_env;
  Request local;
  local.url = server_->URL("/p");
  auto local_resp = Client(loopback).Do(base::Context::Background(), local);
  ASSERT_TRUE(local_resp) << local_resp.error().Text();
  EXPECT_EQ(SeenRequests().back().Header("Via"), "<absent>");
}

TEST_F(ProxyTest, HttpsGoesThroughConnect) {
  ClientOptions o;
  o.proxy.https = proxy_->URL();
  o.env = NoEnv();
  Request req;
  req.url = "https://" + server_->Addr() + "/tls";  // not a TLS server: the handshake fails after CONNECT
  (void)Client(o).Do(base::Context::Background(), req);
  // The result of Do is ignored because only the tunnel request matters, and the proxy's log is
  // the one place that shows it.
  EXPECT_NE(proxy_->Log().find("CONNECT " + server_->Addr() + " HTTP/1.1"), std::string::npos)
      << proxy_->Log();
}

TEST_F(ProxyTest, UnusableAddressFailsWithoutSending) {
  ClientOptions o;
  // Host and port without a scheme do not parse as a URL, although a working proxy listens there.
  o.proxy.http = "127.0.0.1:" + std::to_string(proxy_->Port());
  o.env = NoEnv();
  Request req;
  req.url = server_->URL("/p");
  auto got = Client(o).Do(base::Context::Background(), req);
  ASSERT_FALSE(got);
  // The outer prefix names the request and the inner one the proxy setting that failed to parse.
  EXPECT_EQ(got.error().Text(), "Get \"" + req.url + "\": parse \"" + o.proxy.http +
                                    "\": first path segment in URL cannot contain colon");
  // The client must not fall back to a direct connection when its proxy setting is unusable.
  EXPECT_TRUE(SeenRequests().empty());
}

// A TLS server of the openssl CLI (s_server, its status page for any GET) whose certificate an
// authority of the test's own signed, and which asks for a client certificate from that authority.
class TLSPeerTest : public ::testing::Test {
 protected:
  // Creates an authority, a server and a client certificate, starts the server, and returns once
  // it answers. The server certificate carries the IP address as subject alternative name, because
  // the URL addresses the host by IP.
  void SetUp() override {
    const std::string d = testsupport::ShellQuote(dir_.path().string());
    const std::string made = testsupport::ShellOutput(
        "cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 -subj /CN=test-ca"
        " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1"
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > server.ext"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days "
        "1"
        " -extfile server.ext"
        " && openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr -subj /CN=velmar"
        " && openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out client.pem -days "
        "1"
        " >/dev/null 2>&1 && echo made");
    // The commands are chained with &&, so the word appears only if each step succeeded.
    ASSERT_EQ(made, "made\n");
    const int port = testsupport::FreeLoopbackPort();
    url_ = "https://127.0.0.1:" + std::to_string(port) + "/";
    // With -Verify the server demands a client certificate, and -verify_return_error makes a
    // failed check end the connection instead of being merely logged.
    auto started = testsupport::ChildProcess::Start(
        "/usr/bin/openssl",
        {"s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", File("server.pem"),
         "-key", File("server.key"), "-Verify", "1", "-verify_return_error", "-CAfile", File("ca.pem"),
         "-www"},
        {}, File("s_server.log"));
    ASSERT_TRUE(started) << started.error().Text();
    server_.emplace(std::move(*started));
    // Serving once a request with every file passes.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
    // A started process may not be listening yet, so a complete request is repeated until one gets
    // a response or the deadline passes.
    while (!Get(File("ca.pem"), File("client.pem"), File("client.key")) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
  }
  void TearDown() override {
    // gtest calls TearDown even after a failed SetUp, when there may be no process to stop.
    if (!server_) return;
    server_->Signal(SIGTERM);
    (void)server_->Wait(5s);
  }

  std::string File(std::string_view name) const { return dir_.File(std::string(name)); }

  // Uses a new client per call, so a connection authenticated with earlier files cannot carry a
  // later request. An empty name leaves that file unset.
  base::Result<int> Get(std::string ca, std::string cert, std::string key) const {
    Request req{.url = url_};
    req.ca_file = std::move(ca);
    req.client_cert_file = std::move(cert);
    req.client_key_file = std::move(key);
    VELMAR_ASSIGN_OR_RETURN(Response resp, Plain(10s)->Do(base::Context::Background(), req));
    (void)resp.body.ReadAll();
    return resp.status_code;
  }

  testsupport::TempDir dir_;
  std::string url_;
  std::optional<testsupport::ChildProcess> server_;
};

TEST_F(TLSPeerTest, TheCertificateFilesDecideWhomTheClientTrustsAndWhoItIs) {
  // The first row is the complete set, and the others each spoil one part of it. As "another
  // authority" serves client.pem, a readable certificate that did not sign the server's. A missing
  // authority file must fail and not fall back to the system's store.
  const struct {
    std::string name;
    std::string ca, cert, key;
    bool served;
  } cases[] = {
      {"the authority and a client certificate", "ca.pem", "client.pem", "client.key", true},
      {"the system's trust store only", "", "client.pem", "client.key", false},
      {"another authority", "client.pem", "client.pem", "client.key", false},
      {"no client certificate", "ca.pem", "", "", false},
      {"a file that is not there", "missing.pem", "client.pem", "client.key", false},
  };
  for (const auto& c : cases) {
    // An empty name has to stay empty; File would turn it into a path inside the temporary
    // directory.
    auto file = [&](const std::string& name) { return name.empty() ? "" : File(name); };
    auto got = Get(file(c.ca), file(c.cert), file(c.key));
    // Any failure counts as not served, and the status is read only when there is a response.
    EXPECT_EQ(got.has_value() && *got == 200, c.served) << c.name << ": " << (got ? "" : got.error().Text());
  }
}

}  // namespace
}  // namespace velmar::httpclient
