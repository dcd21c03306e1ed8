/*
 * Runs the HTTP server inside the test process on a free loopback port and checks what a client
 * sees on the wire: framing, limits, time-outs, the connection bound and shutdown. The fixture
 * keeps a router, a server and a thread that sits in Serve; a test registers its extra routes,
 * calls Start, talks through Fetch or a raw connection, and TearDown closes the server and joins
 * that thread. Handlers run on the server's own threads, so results reach the test body through
 * responses, promises, atomics, a channel or a mutex. Time checks use lower bounds below the
 * configured limit and generous upper waits, so a slow machine does not fail them.
 */
#include "internal/httpserver/server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "internal/base/channel.h"
#include "internal/httpserver/router.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/http_client.h"

namespace velmar::httpserver {
namespace {

using testsupport::Fetch;
using testsupport::RawHttpConn;
using namespace std::chrono_literals;

// Waits for a future without letting a broken server hang the test.
template <class T>
bool Ready(std::future<T>& f) {
  // Waiting does not consume the value, so the caller can still call get() afterwards.
  return f.wait_for(10s) == std::future_status::ready;
}

// Polls cond (a state the server reaches on its own threads) for up to five seconds.
bool WaitUntil(const std::function<bool()>& cond) {
  // The steady clock keeps the deadline right even if the system time is changed during the wait.
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look after the deadline, so a state reached during the final sleep still counts.
  return cond();
}

// The process's peak resident memory in KiB since the last ResetPeakRSS.
long PeakRSSKiB() {
  // The kernel keeps the peak in this file as a line such as "VmHWM:     5120 kB"; it covers the
  // whole process, test client included.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The label is six characters long, so substr(6) leaves "     5120 kB"; stol skips the leading
    // blanks and stops at the unit, giving 5120.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  // No such line was found. The memory tests assert a positive baseline before they go on, so this
  // value cannot pass for a measurement.
  return -1;
}

// Writing "5" makes the kernel lower the recorded peak to the current resident size. The temporary
// stream is flushed and closed at the end of the statement, so the reset is done before the
// function returns.
void ResetPeakRSS() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Answers with the request's body; 413 past the body limit, 400 for a body that broke off.
void Echo(Request& r, ResponseWriter& w) {
  auto body = r.ReadBody();
  if (!body) {
    // The error's own text becomes the answer, followed by a newline. A time-out is not
    // kErrBodyTooLarge, so it takes the 400 branch.
    WritePlainError(w, base::Is(body.error(), kErrBodyTooLarge) ? 413 : 400, body.error().Text());
    return;
  }
  (void)w.Write(*body);
}

// Fixture around one server and the thread that serves it. Call Start at most once per test; Stop
// may run again after a test has closed the server or joined the thread itself.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(router_.Register("GET /hello", [](Request&, ResponseWriter& w) {
      w.Headers().Set("Content-Type", "text/plain");
      (void)w.Write("hello world");
    }));
    ASSERT_TRUE(router_.Register("GET /whoami",
                                 [](Request& r, ResponseWriter& w) { (void)w.Write(r.RemoteAddr()); }));
    ASSERT_TRUE(router_.Register("POST /echo", Echo));
    // Joins the decoded path values, the query value and the matched pattern with "|", so a single
    // comparison checks all four.
    ASSERT_TRUE(router_.Register("GET /items/{id}/files/{rest...}", [](Request& r, ResponseWriter& w) {
      (void)w.Write(r.PathValue("id") + "|" + r.PathValue("rest") + "|" + r.Query("q") + "|" + r.Pattern());
    }));
  }

  // Extra routes are registered before this call. The ASSERT inside returns from Start alone, not
  // from the test, and leaves serve_thread_ unstarted, which Stop allows for.
  void Start(ServerOptions options = {}) {
    server_ = std::make_unique<Server>(router_.AsHandler(), std::move(options));
    // Port "0" lets the system pick a free port, so test processes running side by side do not
    // collide; addr_ then holds the real one.
    auto addr = server_->Listen("127.0.0.1", "0");
    ASSERT_TRUE(addr) << addr.error().Text();
    addr_ = *addr;
    // The result is stored on this thread without a lock, so it may be read only after
    // serve_thread_ has been joined.
    serve_thread_ = std::thread([this] { serve_result_ = server_->Serve(); });
  }

  void Stop() {
    // A test that skips or fails before Start has no server to stop.
    if (!server_) return;
    // Close has to come before the join: it is what makes Serve return, and joining first would
    // wait forever.
    server_->Close();
    // A test may have joined the thread already, and Listen may have failed before it was started;
    // joining then would throw.
    if (serve_thread_.joinable()) serve_thread_.join();
  }

  void TearDown() override { Stop(); }

  RawHttpConn Dial() {
    auto c = RawHttpConn::Dial(addr_);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_TRUE(c) << c.error().Text();
    return std::move(*c);
  }

  // Declared before server_ and therefore destroyed after it, so the router outlives the server
  // that runs its handler.
  Router router_;
  std::unique_ptr<Server> server_;
  std::string addr_;
  // Must be joined before the fixture is destroyed: destroying a joinable std::thread terminates
  // the process.
  std::thread serve_thread_;
  // Empty until Serve has returned.
  std::optional<base::Error> serve_result_;
};

// Everything here goes over one connection on purpose: a response with a wrong length or a stray
// byte would spoil the reading of the next one.
TEST_F(ServerTest, GetHeadAndKeepAlive) {
  Start();
  RawHttpConn c = Dial();
  ASSERT_TRUE(c.SendRequest("GET", "/hello"));
  auto get = c.ReadResponse();
  ASSERT_TRUE(get) << get.error().Text();
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "hello world");
  // The handler sets no length. Its response is never flushed, so the server still holds the whole
  // of it at the end and can count the 11 bytes of "hello world".
  EXPECT_EQ(get->Header("Content-Length"), "11");
  EXPECT_EQ(get->Header("Content-Type"), "text/plain");
  EXPECT_TRUE(get->HasHeader("Date"));

  // HEAD on the same connection: same length, no body, and the framing leaves the connection usable.
  ASSERT_TRUE(c.SendRequest("HEAD", "/hello"));
  // The reader must be told this answers a HEAD, since Content-Length says 11 but no body follows;
  // otherwise it would wait for bytes that never come.
  auto head = c.ReadResponse(/*head=*/true);
  ASSERT_TRUE(head) << head.error().Text();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("Content-Length"), "11");

  ASSERT_TRUE(c.SendRequest("GET", "/whoami"));
  auto first = c.ReadResponse();
  ASSERT_TRUE(c.SendRequest("GET", "/whoami"));
  auto second = c.ReadResponse();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, second->body);  // one connection, one peer address
  // rfind with position 0 can match only at the start, which makes it a prefix test; the client's
  // port after the colon varies.
  EXPECT_EQ(first->body.rfind("127.0.0.1:", 0), 0u) << first->body;

  // Pipelined: two requests in one send, answered in order.
  ASSERT_TRUE(
      c.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\nPOST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: "
             "3\r\n\r\nabc"));
  // Both requests may reach the server in one read, so it must keep what follows the first blank
  // line and take "abc" as the body of the second request.
  auto p1 = c.ReadResponse();
  auto p2 = c.ReadResponse();
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ(p1->body, "hello world");
  EXPECT_EQ(p2->body, "abc");
}

// A connection's requests one after another, each larger or smaller than the last: each handler
// sees its own method, target and fields, never those of a request before it on the connection.
TEST_F(ServerTest, EachRequestOnAConnectionSeesOnlyItsOwnFields) {
  // A pattern without a method matches every method, so one route serves the GET, PUT, DELETE and
  // POST steps.
  ASSERT_TRUE(router_.Register("/fields", [](Request& r, ResponseWriter& w) {
    std::string out = r.Method() + " " + r.Target() + "\n";
    for (const auto& [name, value] : r.Headers().Fields()) {
      // Host is left out so that the expected texts need to list only the fields a step names.
      if (name != "Host") out += name + ": " + value + "\n";
    }
    (void)w.Write(out);
  }));
  Start();
  RawHttpConn c = Dial();
  // Large, yet with the 1500-byte query it comes to about 13500 bytes, still under the default
  // header limit of 16 KiB (16384), so the request is served and not answered 431.
  const std::string big(12000, 'b');  // past the room a connection keeps for a request's fields
  // n fields and the lines the handler writes of them; past 64 the connection gives their room back.
  const auto numbered = [](int n) {
    // first is what the client sends, second what the handler should print; building both in one
    // loop keeps them in step.
    std::pair<std::vector<std::pair<std::string, std::string>>, std::string> made;
    for (int i = 0; i < n; ++i) {
      made.first.emplace_back("X-Field-" + std::to_string(i), "value " + std::to_string(i));
      made.second += "X-Field-" + std::to_string(i) + ": value " + std::to_string(i) + "\n";
    }
    return made;
  };
  // One count below 64 fields and one above it, so both ways of treating the room for fields are
  // exercised.
  const auto [many, many_expected] = numbered(40);
  const auto [more, more_expected] = numbered(100);
  // One request and the exact text the handler must answer with.
  struct Step {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string expected;
  };
  // The order matters: small requests follow large ones, so leftovers would show. The third step
  // sends no fields right after a 12000-byte one and must yield just "GET /fields" and a newline;
  // the last sends one field after a hundred.
  const Step steps[] = {
      {"GET", "/fields?a=1", {{"X-Small", "s"}}, "GET /fields?a=1\nX-Small: s\n"},
      {"PUT", "/fields?" + std::string(1500, 'q'), {{"X-Big", big}},
       "PUT /fields?" + std::string(1500, 'q') + "\nX-Big: " + big + "\n"},
      {"GET", "/fields", {}, "GET /fields\n"},
      {"DELETE", "/fields", many, "DELETE /fields\n" + many_expected},
      {"GET", "/fields?b", {{"X-Small", "t"}}, "GET /fields?b\nX-Small: t\n"},
      {"POST", "/fields", more, "POST /fields\n" + more_expected},
      {"GET", "/fields", {{"X-Small", "u"}}, "GET /fields\nX-Small: u\n"},
  };
  for (const Step& step : steps) {
    // The target is cut to 20 characters to keep the 1500-byte query out of failure messages.
    SCOPED_TRACE(step.method + " " + step.target.substr(0, 20));
    ASSERT_TRUE(c.SendRequest(step.method, step.target, step.fields));
    auto answer = c.ReadResponse();
    ASSERT_TRUE(answer) << answer.error().Text();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, step.expected);
  }
}

TEST_F(ServerTest, RouterAnswersOverTheWire) {
  Start();
  auto missing = Fetch(addr_, "GET", "/nope");
  ASSERT_TRUE(missing) << missing.error().Text();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "404 page not found\n");
  EXPECT_EQ(missing->Header("Content-Type"), "text/plain; charset=utf-8");

  auto wrong = Fetch(addr_, "DELETE", "/hello");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 405);
  // Registering GET also serves HEAD, so both are listed although the route names only GET.
  EXPECT_EQ(wrong->Header("Allow"), "GET, HEAD");
  EXPECT_EQ(wrong->body, "Method Not Allowed\n");

  // The empty segment and the "." are cleaned out of the path, so "/items//a/./files/x" becomes
  // "/items/a/files/x"; the redirect keeps the query.
  auto unclean = Fetch(addr_, "GET", "/items//a/./files/x?q=1");
  ASSERT_TRUE(unclean);
  EXPECT_EQ(unclean->status, 301);
  EXPECT_EQ(unclean->Header("Location"), "/items/a/files/x?q=1");

  // Escapes are decoded after the path is split: %20 becomes a blank in the id, and %2F becomes a
  // slash within the rest, giving "x/y/z". The query's three escaped bytes are the UTF-8 form of
  // one character.
  auto values = Fetch(addr_, "GET", "/items/a%20b/files/x/y%2Fz?q=%E4%BD%A0");
  ASSERT_TRUE(values);
  EXPECT_EQ(values->status, 200);
  EXPECT_EQ(values->body, "a b|x/y/z|你|GET /items/{id}/files/{rest...}");
}

TEST_F(ServerTest, RequestBodies) {
  ServerOptions options;
  // Smaller than the route's default limit of 1 MiB, so this server-wide bound is the one that
  // takes effect.
  options.max_body_bytes = 64;
  Start(options);
  auto plain = Fetch(addr_, "POST", "/echo", {}, "payload");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body, "payload");

  RawHttpConn chunked = Dial();
  // Two chunks of 3 and 2 bytes, then the zero-size chunk that ends the body; the handler sees
  // only the joined "abcde".
  ASSERT_TRUE(
      chunked.Send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                   "chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
  auto r = chunked.ReadResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "abcde");

  // Expect: 100-continue gets the interim answer before the client sends the body.
  RawHttpConn expect = Dial();
  ASSERT_TRUE(
      expect.Send("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  // Only a header is read, because an interim answer has no body. It is sent when Echo calls
  // ReadBody, so it must arrive while the four body bytes are still unsent.
  auto interim = expect.ReadHeader();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(expect.Send("body"));
  auto final_answer = expect.ReadResponse();
  ASSERT_TRUE(final_answer);
  EXPECT_EQ(final_answer->body, "body");

  // One byte past the limit of 64, which pins the boundary.
  auto too_big = Fetch(addr_, "POST", "/echo", {}, std::string(65, 'x'));
  ASSERT_TRUE(too_big) << too_big.error().Text();
  EXPECT_EQ(too_big->status, 413);
}

TEST_F(ServerTest, MalformedAndOversizedRequestsAreRefused) {
  Start();
  RawHttpConn big = Dial();
  // 20000 bytes in one field exceed the default header limit of 16384.
  ASSERT_TRUE(big.SendRequest("GET", "/hello", {{"X-Big", std::string(20000, 'a')}}));
  auto r = big.ReadResponse();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status, 431);
  EXPECT_TRUE(big.WaitClosed());

  RawHttpConn garbage = Dial();
  // Three words, as a request line has, but the last one is not an HTTP version.
  ASSERT_TRUE(garbage.Send("NOT A REQUEST\r\n\r\n"));
  auto g = garbage.ReadResponse();
  ASSERT_TRUE(g) << g.error().Text();
  EXPECT_EQ(g->status, 400);

  RawHttpConn no_host = Dial();
  // HTTP/1.1 makes the Host header mandatory, so an otherwise valid request without one is
  // malformed.
  ASSERT_TRUE(no_host.Send("GET /hello HTTP/1.1\r\n\r\n"));
  auto h = no_host.ReadResponse();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->status, 400);
  EXPECT_EQ(h->body, "400 Bad Request: missing required Host header");
}

// Handler and client go in lockstep: the handler writes one event and waits on the channel until
// the client has read it. A server that held back output would stall both sides.
TEST_F(ServerTest, FlushedChunksArriveOneByOne) {
  // Room for 4 values while at most 3 are sent, so TrySend below cannot fail for lack of space.
  base::Channel<int> seen(4);  // the client tells the handler it has read a chunk
  ASSERT_TRUE(router_.Register("GET /stream", [&](Request& r, ResponseWriter& w) {
    w.Headers().Set("Content-Type", "text/event-stream");
    for (int i = 1; i <= 3; ++i) {
      (void)w.Write("event " + std::to_string(i) + "\n");
      w.Flush();
      // Without a real flush the client never sees this chunk and never answers.
      if (!seen.Receive(r.Context())) return;
    }
  }));
  Start();
  RawHttpConn c = Dial();
  ASSERT_TRUE(c.SendRequest("GET", "/stream"));
  auto head = c.ReadHeader();
  ASSERT_TRUE(head) << head.error().Text();
  EXPECT_EQ(head->status, 200);
  // The header went out with the first flush, before the total length was known, so the body has
  // to be chunked and carry no Content-Length.
  EXPECT_TRUE(head->chunked);
  EXPECT_FALSE(head->HasHeader("Content-Length"));
  EXPECT_EQ(head->Header("Content-Type"), "text/event-stream");
  for (int i = 1; i <= 3; ++i) {
    auto chunk = c.ReadChunk();
    ASSERT_TRUE(chunk) << chunk.error().Text();
    EXPECT_EQ(*chunk, "event " + std::to_string(i) + "\n");
    // Releases the handler to write the next event.
    ASSERT_TRUE(seen.TrySend(i));
  }
  auto last = c.ReadChunk();
  ASSERT_TRUE(last);
  // The empty chunk is the end marker. Without it the client could not tell a finished stream from
  // one that was cut off.
  EXPECT_EQ(*last, "");
  // The stream ended cleanly: the connection serves the next request.
  ASSERT_TRUE(c.SendRequest("GET", "/hello"));
  auto next = c.ReadResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "hello world");
}

// Brings four connections into different states before Close: a handler waiting on its context, a
// handler writing to a client that never reads, an idle keep-alive connection and one that has
// sent nothing.
TEST_F(ServerTest, CloseEndsEverythingAtOnce) {
  std::promise<std::string> waiter_ended;
  std::promise<void> flooding;
  std::promise<std::string> flood_ended;
  ASSERT_TRUE(router_.Register("GET /wait", [&](Request& r, ResponseWriter& w) {
    // Sends the header early, so that the client's ReadHeader proves this handler is running
    // before Close is called.
    w.Flush();
    r.Context().Wait();
    waiter_ended.set_value(r.Context().Err()->Text());
  }));
  ASSERT_TRUE(router_.Register("GET /flood", [&](Request&, ResponseWriter& w) {
    const std::string block(256 << 10, 'x');
    bool told = false;
    // Has no exit but a failed write. The client never reads, so the socket buffers fill, Write
    // blocks, and only the end of the connection lets it return.
    for (;;) {
      auto st = w.Write(block);
      w.Flush();
      if (!st) {
        flood_ended.set_value(st.error().Text());
        return;
      }
      // A promise takes a value only once; a second set_value would throw out of the handler.
      if (!told) {
        flooding.set_value();
        told = true;
      }
    }
  }));
  Start();

  RawHttpConn streaming = Dial();
  ASSERT_TRUE(streaming.SendRequest("GET", "/wait"));
  ASSERT_TRUE(streaming.ReadHeader());

  RawHttpConn stalled = Dial();  // never reads: the handler ends up blocked in a write
  ASSERT_TRUE(stalled.SendRequest("GET", "/flood"));
  auto flooding_started = flooding.get_future();
  // Shows that the first block has been written, so the flood handler is certainly running when
  // Close comes.
  ASSERT_TRUE(Ready(flooding_started));

  RawHttpConn idle = Dial();
  ASSERT_TRUE(idle.SendRequest("GET", "/hello"));
  ASSERT_TRUE(idle.ReadResponse());

  RawHttpConn silent = Dial();  // connected, nothing sent yet

  server_->Close();  // returns only once every connection thread has been joined

  // Taking the future after the value was set is fine, because the promise keeps the value until
  // then.
  auto waiter = waiter_ended.get_future();
  ASSERT_TRUE(Ready(waiter));
  EXPECT_EQ(waiter.get(), "context canceled");
  auto flood = flood_ended.get_future();
  ASSERT_TRUE(Ready(flood));
  // Checks only that the write failed with some message; the wording is left open.
  EXPECT_FALSE(flood.get().empty());
  EXPECT_TRUE(idle.WaitClosed());
  EXPECT_TRUE(silent.WaitClosed());
  EXPECT_TRUE(streaming.WaitClosed());

  // Joined here rather than in Stop, because serve_result_ may be read only after the thread has
  // ended. Stop later finds it no longer joinable.
  serve_thread_.join();
  ASSERT_TRUE(serve_result_);
  EXPECT_TRUE(base::Is(*serve_result_, kErrServerClosed));
  EXPECT_EQ(serve_result_->Text(), "http: Server closed");
  server_->Close();  // a second Close is harmless
  // With the listener closed, nothing accepts on the old address and a new connection fails.
  EXPECT_FALSE(RawHttpConn::Dial(addr_));
}

TEST_F(ServerTest, HalfSentHeaderTimesOut) {
  ServerOptions options;
  options.read_header_timeout = 300ms;
  Start(options);
  RawHttpConn half = Dial();
  // Ends after the Host line without the blank line that completes a header, so the server is left
  // waiting for more.
  ASSERT_TRUE(half.Send("GET /hello HTTP/1.1\r\nHost: x\r\n"));
  EXPECT_TRUE(half.WaitClosed());

  // A connection that sends nothing at all is closed the same way.
  RawHttpConn silent = Dial();
  // The limit for a first request counts from the start of the connection, so no byte is needed to
  // set it running.
  EXPECT_TRUE(silent.WaitClosed());

  // An idle keep-alive connection is not: the time-out starts with a request's first byte.
  RawHttpConn kept = Dial();
  ASSERT_TRUE(kept.SendRequest("GET", "/hello"));
  ASSERT_TRUE(kept.ReadResponse());
  // Twice the header limit of 300 ms but far below the default idle limit of two minutes, so only
  // a header limit wrongly applied between requests could close the connection.
  std::this_thread::sleep_for(600ms);
  ASSERT_TRUE(kept.SendRequest("GET", "/hello"));
  auto again = kept.ReadResponse();
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(again->body, "hello world");
}

TEST_F(ServerTest, ClientHangUpEndsTheRequestContext) {
  std::promise<void> started;
  std::promise<std::string> ended;
  ASSERT_TRUE(router_.Register("GET /hang", [&](Request& r, ResponseWriter&) {
    started.set_value();
    r.Context().Wait();  // no write will ever tell this handler the client left
    ended.set_value(r.Context().Err()->Text());
  }));
  Start();
  RawHttpConn c = Dial();
  ASSERT_TRUE(c.SendRequest("GET", "/hang"));
  auto s = started.get_future();
  // Hanging up before the handler has started would test something else, so the close waits for
  // its signal.
  ASSERT_TRUE(Ready(s));
  c.Close();
  auto e = ended.get_future();
  ASSERT_TRUE(Ready(e));
  EXPECT_EQ(e.get(), "context canceled");
}

TEST_F(ServerTest, HandlerExceptionsBecome500) {
  std::vector<std::string> reported;
  std::mutex mu;
  // Nothing is flushed here, so the 201 and "partial" are still held by the server when the
  // exception comes and can be replaced by a plain 500.
  ASSERT_TRUE(router_.Register("GET /throw", [](Request&, ResponseWriter& w) {
    w.WriteHeader(201);
    (void)w.Write("partial");
    throw std::runtime_error("boom");
  }));
  // The flush puts status 200 and the first chunk on the wire, so the answer can no longer be
  // changed to a 500.
  ASSERT_TRUE(router_.Register("GET /throw-late", [](Request&, ResponseWriter& w) {
    (void)w.Write("started");
    w.Flush();
    // Not derived from std::exception, so there is no text to take from it; it is reported as
    // "unknown exception".
    throw 42;
  }));
  ServerOptions options;
  // Called on the threads of the requests, not on the test's, hence the mutex around the list.
  options.on_handler_exception = [&](const Request& r, std::string_view what) {
    std::lock_guard lock(mu);
    reported.push_back(r.Path() + ": " + std::string(what));
  };
  Start(options);
  auto r = Fetch(addr_, "GET", "/throw");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "Internal Server Error\n");

  // Already streaming: the connection is cut, so the client sees an incomplete response.
  auto late = Fetch(addr_, "GET", "/throw-late");
  // The final empty chunk never arrives, so Fetch reports an error instead of returning a
  // shortened body.
  EXPECT_FALSE(late);

  auto after = Fetch(addr_, "GET", "/hello");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
  std::lock_guard lock(mu);
  EXPECT_EQ(reported, (std::vector<std::string>{"/throw: boom", "/throw-late: unknown exception"}));
}

TEST_F(ServerTest, HijackHandsOverTheConnection) {
  std::promise<std::string> ended;
  ASSERT_TRUE(router_.Register("GET /upgrade", [&](Request&, ResponseWriter& w) {
    // From here on the handler speaks to the socket directly, and the server no longer frames what
    // is written.
    auto conn = w.Hijack();
    if (!conn) {
      ended.set_value("hijack failed: " + conn.error().Text());
      return;
    }
    (void)conn->Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: echo\r\nConnection: Upgrade\r\n\r\n");
    char buf[64];
    for (;;) {
      auto n = conn->Read(buf, sizeof buf);
      // Ends on a read error as well as on 0, the end of the stream, so the handler finishes
      // whichever way the connection goes away.
      if (!n || *n == 0) break;
      if (!conn->Write("pong:" + std::string(buf, *n))) break;
    }
    ended.set_value("read ended");
  }));
  Start();
  RawHttpConn c = Dial();
  // The first payload travels with the request: the server has read it already and must hand it on.
  ASSERT_TRUE(c.Send("GET /upgrade HTTP/1.1\r\nHost: x\r\nUpgrade: echo\r\nConnection: Upgrade\r\n\r\nping"));
  auto head = c.ReadHeader();
  ASSERT_TRUE(head) << head.error().Text();
  EXPECT_EQ(head->status, 101);
  // Nothing marks the end of a message on a taken-over connection, so the client asks for exactly
  // the 9 bytes of "pong:ping".
  auto echo = c.ReadBody(9);
  ASSERT_TRUE(echo);
  EXPECT_EQ(*echo, "pong:ping");
  ASSERT_TRUE(c.Send("more"));
  auto echo2 = c.ReadBody(9);
  ASSERT_TRUE(echo2);
  EXPECT_EQ(*echo2, "pong:more");

  // Close reaches the taken-over connection too: the handler's blocked read ends.
  server_->Close();
  auto e = ended.get_future();
  ASSERT_TRUE(Ready(e));
  // Reaching this value means the blocked Read returned and the handler left its loop; a failed
  // Hijack would have put its error text here.
  EXPECT_EQ(e.get(), "read ended");
  EXPECT_TRUE(c.WaitClosed());
}

// Each round makes one thread call Shutdown in a tight loop while the handler reads and then
// closes the same connection. Repeating it gives the two calls many chances to overlap.
TEST_F(ServerTest, ShutdownFromAnotherThreadIsSafeWhileTheOwnerCloses) {
  std::atomic<int> closed{0};
  ASSERT_TRUE(router_.Register("GET /upgrade", [&](Request&, ResponseWriter& w) {
    auto conn = w.Hijack();
    if (!conn) return;
    std::atomic<bool> stop{false};
    // A watchdog that wakes the connection's blocked calls, as a WebSocket keep-alive does.
    std::thread waker([&] {
      while (!stop.load()) conn->Shutdown();
    });
    char buf[16];
    (void)conn->Read(buf, sizeof buf);  // ends at the first Shutdown
    conn->Close();                      // the owner closes while the waker still calls Shutdown
    // Set only after Close, so that Shutdown calls can still be under way while the connection is
    // being closed.
    stop = true;
    // The waker uses conn and stop by reference, and both live on this handler's stack, so it must
    // end before the handler returns.
    waker.join();
    closed.fetch_add(1);
  }));
  Start();
  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) {
    RawHttpConn c = Dial();
    ASSERT_TRUE(c.Send("GET /upgrade HTTP/1.1\r\nHost: x\r\nUpgrade: x\r\nConnection: Upgrade\r\n\r\n"));
    // Waits for each connection to end before opening the next, so the rounds run one by one.
    EXPECT_TRUE(c.WaitClosed());
  }
  // The client can see the socket closed before the handler has counted. Stop joins the connection
  // threads, so the total is final when it is compared.
  Stop();
  EXPECT_EQ(closed.load(), kRounds);
}

// Builds its own servers instead of using the fixture, since most of the steps concern Listen and
// Serve before, without or after normal serving.
TEST(ServerListen, AddressesAndErrors) {
  auto ok = [](Request&, ResponseWriter& w) { (void)w.Write("ok"); };
  Server first(ok);
  auto addr = first.Listen("127.0.0.1", "0");
  ASSERT_TRUE(addr) << addr.error().Text();
  EXPECT_EQ(first.Addr(), *addr);
  std::string port = addr->substr(addr->rfind(':') + 1);
  EXPECT_NE(port, "0");

  Server second(ok);
  // The first server still holds this port, so binding it again must fail.
  auto in_use = second.Listen("127.0.0.1", port);
  ASSERT_FALSE(in_use);
  // Only the prefix is compared; the text after "bind: " comes from the system.
  EXPECT_EQ(in_use.error().Text().rfind("listen tcp 127.0.0.1:" + port + ": bind: ", 0), 0u)
      << in_use.error().Text();

  // An IPv6 host needs brackets. Joined plainly, "::1" and "0" give "::1:0", where host and port
  // cannot be told apart. The earlier failure left this server without a listener, so the address
  // itself is what gets refused.
  auto colons = second.Listen("::1", "0");
  ASSERT_FALSE(colons);
  EXPECT_EQ(colons.error().Text(), "listen tcp ::1:0: address ::1:0: too many colons in address");

  EXPECT_FALSE(first.Listen("127.0.0.1", "0"));  // already listening

  // Every interface: one dual-stack socket, reachable over IPv4.
  Server any(ok);
  auto any_addr = any.Listen("", "0");
  ASSERT_TRUE(any_addr) << any_addr.error().Text();
  std::thread serve_any([&] { (void)any.Serve(); });
  // The bound address names no particular host, so just its port is used, together with the IPv4
  // loopback address.
  auto via_v4 = Fetch("127.0.0.1:" + any_addr->substr(any_addr->rfind(':') + 1), "GET", "/");
  any.Close();
  // Joined before the assertion, since an ASSERT that returned with the thread still joinable
  // would terminate the process.
  serve_any.join();
  ASSERT_TRUE(via_v4) << via_v4.error().Text();
  EXPECT_EQ(via_v4->body, "ok");

  Server v6(ok);
  auto v6_addr = v6.Listen("[::1]", "0");
  // A machine without IPv6 loopback cannot bind this address, so a failure here skips the block
  // and is not an error.
  if (v6_addr) {
    EXPECT_EQ(v6_addr->rfind("[::1]:", 0), 0u) << *v6_addr;
    std::thread serve_v6([&] { (void)v6.Serve(); });
    auto r = Fetch(*v6_addr, "GET", "/");
    v6.Close();
    serve_v6.join();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->body, "ok");
  }

  Server unused(ok);
  // Serving without a listener is an error of its own, distinct from the one that reports a
  // regular close.
  EXPECT_FALSE(base::Is(unused.Serve(), kErrServerClosed));  // no listener yet
  unused.Close();
  unused.Close();
  // After Close the answer changes to kErrServerClosed although nothing was ever served, so an
  // owner whose Close comes before Serve still sees a normal end.
  EXPECT_TRUE(base::Is(unused.Serve(), kErrServerClosed));
  EXPECT_FALSE(unused.Listen("127.0.0.1", "0"));
}

// curl as a real peer: it rejects broken chunk framing and reads the stream as a browser would.
TEST_F(ServerTest, CurlReadsStreamsAndHead) {
  // Skipping happens before Start, so TearDown finds no server and does nothing.
  if (::access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  ASSERT_TRUE(router_.Register("GET /events", [](Request&, ResponseWriter& w) {
    w.Headers().Set("Content-Type", "text/event-stream");
    for (int i = 1; i <= 3; ++i) {
      (void)w.Write("data: " + std::to_string(i) + "\n\n");
      w.Flush();
    }
  }));
  Start();
  // Returns the command's output, with a mark appended when it did not exit cleanly, so one string
  // shows both what arrived and whether curl was content.
  auto run = [](const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    // pclose returns a wait status, not the plain exit code: a curl that exits with 28 shows as
    // 7168, which is 28 times 256. The checks look only for the "[exit" mark.
    if (rc != 0) out += "\n[exit " + std::to_string(rc) + "]";
    return out;
  };
  std::string stream = run("/usr/bin/curl -sS -N -i --max-time 20 http://" + addr_ + "/events 2>&1");
  EXPECT_NE(stream.find("HTTP/1.1 200 OK"), std::string::npos) << stream;
  EXPECT_NE(stream.find("Transfer-Encoding: chunked"), std::string::npos) << stream;
  // Starts at the blank line after the header, so it shows that the events follow it directly and
  // in order, with no chunk sizes left between them.
  EXPECT_NE(stream.find("\r\n\r\ndata: 1\n\ndata: 2\n\ndata: 3\n\n"), std::string::npos) << stream;
  EXPECT_EQ(stream.find("[exit"), std::string::npos) << stream;

  std::string head = run("/usr/bin/curl -sS -I --max-time 20 http://" + addr_ + "/hello 2>&1");
  EXPECT_NE(head.find("Content-Length: 11"), std::string::npos) << head;
  // A HEAD answer that carried a body or lacked its end would make curl complain or run into its
  // time limit, and the exit mark would show it.
  EXPECT_EQ(head.find("[exit"), std::string::npos) << head;
}

TEST_F(ServerTest, IdleAndSilentConnectionsAreLetGoWhileOthersAreServed) {
  std::atomic<int> calls{0};
  ASSERT_TRUE(router_.Register("POST /count", [&](Request& r, ResponseWriter& w) {
    // Counts before the body is read, so even a handler whose read failed would be noticed.
    calls.fetch_add(1);
    Echo(r, w);
  }));
  ServerOptions options;
  options.idle_timeout = 1s;
  options.body_read_timeout = 1s;
  Start(options);

  RawHttpConn idle = Dial();
  ASSERT_TRUE(idle.SendRequest("GET", "/hello"));
  ASSERT_TRUE(idle.ReadResponse());
  RawHttpConn silent_body = Dial();  // announces 10 bytes and sends none
  ASSERT_TRUE(silent_body.Send("POST /count HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n"));
  const auto started = std::chrono::steady_clock::now();
  // Makes sure both connections have been accepted, so the fetches that follow really run beside
  // them.
  ASSERT_TRUE(WaitUntil([&] { return server_->Connections() == 2; }));

  for (int i = 0; i < 3; ++i) {
    auto health = Fetch(addr_, "GET", "/hello");
    ASSERT_TRUE(health) << health.error().Text();
    EXPECT_EQ(health->status, 200);
  }
  // Here WaitClosed is expected to give up: 300 ms is well inside the idle limit of one second.
  EXPECT_FALSE(idle.WaitClosed(300ms)) << "closed before its idle time-out";

  EXPECT_TRUE(idle.WaitClosed(5s));
  EXPECT_TRUE(silent_body.WaitClosed(5s));
  // The clock was read just after both requests were sent, so their limits may have begun slightly
  // earlier; 900 ms instead of 1 s allows for that.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
  // A closed socket does not yet mean that the thread is gone. A connection counts until its
  // thread ends, so the number is polled rather than read once.
  EXPECT_TRUE(WaitUntil([&] { return server_->Connections() == 0; })) << "their threads ended";
  EXPECT_EQ(calls.load(), 0) << "a request whose body never came reached a handler";
}

TEST_F(ServerTest, ABodyThatStallsFailsItsReadAfterTheBodyTimeOut) {
  ServerOptions options;
  options.body_read_timeout = 300ms;
  Start(options);
  RawHttpConn c = Dial();
  const auto started = std::chrono::steady_clock::now();
  // Three of the ten announced bytes do arrive. That is enough for the handler to start, so the
  // time-out appears as an error of its ReadBody and not as a silent close.
  ASSERT_TRUE(c.Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc"));
  auto answer = c.ReadResponse();
  ASSERT_TRUE(answer) << answer.error().Text();
  // A little under the limit of 300 ms, because timers and clock readings need not agree to the
  // millisecond.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(answer->body, "read request body: i/o timeout\n");
  // Seven announced bytes are still owed, so the server cannot tell where a next request would
  // begin and has to end the connection.
  EXPECT_EQ(answer->Header("Connection"), "close");
  EXPECT_TRUE(c.WaitClosed());
}

// The read limits are for requests: a response streams, and a taken-over connection waits, for as
// long as its handler wants.
TEST_F(ServerTest, TimeLimitsBindNeitherStreamsNorTakenOverConnections) {
  ASSERT_TRUE(router_.Register("GET /slow", [](Request& r, ResponseWriter& w) {
    for (const char* part : {"1", "2", "3"}) {
      (void)w.Write(part);
      w.Flush();
      // Three waits of 400 ms stretch the response to about 1.2 s, six times each configured
      // limit. A false result means the request has ended, and the stream then stops early.
      if (!r.Context().WaitFor(400ms)) return;
    }
  }));
  ASSERT_TRUE(router_.Register("GET /upgrade", [](Request&, ResponseWriter& w) {
    auto conn = w.Hijack();
    if (!conn) return;
    (void)conn->Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: echo\r\nConnection: Upgrade\r\n\r\n");
    char buf[16];
    auto n = conn->Read(buf, sizeof buf);
    if (n && *n > 0) (void)conn->Write("pong:" + std::string(buf, *n));
  }));
  ServerOptions options;
  options.read_header_timeout = 200ms;
  options.idle_timeout = 200ms;
  options.body_read_timeout = 200ms;
  Start(options);

  RawHttpConn stream = Dial();
  ASSERT_TRUE(stream.SendRequest("GET", "/slow"));
  ASSERT_TRUE(stream.ReadHeader());
  std::string got;
  for (;;) {
    auto chunk = stream.ReadChunk();
    ASSERT_TRUE(chunk) << chunk.error().Text();
    // An empty chunk ends the stream. A connection cut by a time limit would instead fail the
    // assertion above.
    if (chunk->empty()) break;
    got += *chunk;
  }
  EXPECT_EQ(got, "123");

  RawHttpConn upgraded = Dial();
  ASSERT_TRUE(upgraded.Send("GET /upgrade HTTP/1.1\r\nHost: x\r\nUpgrade: echo\r\nConnection: Upgrade\r\n\r\n"));
  auto head = upgraded.ReadHeader();
  ASSERT_TRUE(head) << head.error().Text();
  EXPECT_EQ(head->status, 101);
  std::this_thread::sleep_for(500ms);  // longer than every read limit: the peer is merely slow
  ASSERT_TRUE(upgraded.Send("ping"));
  auto echo = upgraded.ReadBody(9);
  ASSERT_TRUE(echo) << echo.error().Text();
  EXPECT_EQ(*echo, "pong:ping");
}

// A 50 MB body sent to a route that takes none: the answer comes, and the server never holds the
// body (the whole test process grows by less than a few MB).
TEST_F(ServerTest, ABodyNobodyAsksForIsNeverHeld) {
  // Registered for GET alone, so the POST below is answered 405 by the router and no handler asks
  // for the body.
  ASSERT_TRUE(router_.Register("GET /health", [](Request&, ResponseWriter& w) { (void)w.Write("ok"); }));
  Start();
  constexpr size_t kBody = size_t{50} << 20;
  ResetPeakRSS();
  // Taken right after the reset, so the later peak minus this value is the growth during the
  // request.
  const long before = PeakRSSKiB();
  ASSERT_GT(before, 0);

  RawHttpConn c = Dial();
  // The body goes out on a second thread so that the answer can be read while it is still being
  // sent; the server may reply and close long before 50 MiB have left.
  std::thread sender([&] {
    if (!c.Send("POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n")) return;
    const std::string block(64 << 10, 'x');
    for (size_t sent = 0; sent < kBody; sent += block.size()) {
      if (!c.Send(block)) return;  // the server closed after its answer
    }
  });
  auto answer = c.ReadResponse();
  // Joined before the first assertion that could return, since a thread still joinable at that
  // point would terminate the process.
  sender.join();
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->status, 405);
  // The rest of the body is far beyond the 256 KiB the server is willing to drop, so it gives up
  // the connection instead.
  EXPECT_EQ(answer->Header("Connection"), "close");
  // The difference is in KiB, so 4 << 10 stands for 4 MiB; holding the body would add 51200 KiB.
  EXPECT_LT(PeakRSSKiB() - before, 4 << 10) << "KiB";
}

TEST_F(ServerTest, BodiesAreReadWhenTheHandlerAsksUpToTheRoutesLimit) {
  ASSERT_TRUE(router_.RegisterWithBodyLimit("POST /upload", 1 << 20, Echo));
  Start();
  const std::string mib(1 << 20, 'm');

  auto limit = Fetch(addr_, "POST", "/upload", {}, mib);
  ASSERT_TRUE(limit) << limit.error().Text();
  EXPECT_EQ(limit->status, 200);
  EXPECT_EQ(limit->body.size(), mib.size());

  // Twice the limit, with the length announced in the header.
  auto twice = Fetch(addr_, "POST", "/upload", {}, mib + mib);
  ASSERT_TRUE(twice) << twice.error().Text();
  EXPECT_EQ(twice->status, 413);
  EXPECT_EQ(twice->body, "http: request body too large\n");

  // A route without a limit of its own takes 1 MiB.
  auto over_default = Fetch(addr_, "POST", "/echo", {}, mib + "x");
  ASSERT_TRUE(over_default) << over_default.error().Text();
  EXPECT_EQ(over_default->status, 413);

  // Chunked, the limit is found while reading; the rest is never read, so the connection ends.
  RawHttpConn chunked = Dial();
  ASSERT_TRUE(chunked.Send("POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
  std::thread sender([&] {
    // Chunk sizes are written in hexadecimal: "10000" announces the 0x10000 (65536) bytes that
    // follow. Sixteen such chunks fill the route's 1 MiB, so the limit is passed halfway through
    // the 32.
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
    for (int i = 0; i < 32; ++i) {
      // A failed send is expected here, because the server may close while chunks are still on
      // their way.
      if (!chunked.Send(chunk)) return;
    }
    (void)chunked.Send("0\r\n\r\n");
  });
  auto chunked_answer = chunked.ReadResponse();
  sender.join();
  ASSERT_TRUE(chunked_answer) << chunked_answer.error().Text();
  EXPECT_EQ(chunked_answer->status, 413);
  EXPECT_EQ(chunked_answer->Header("Connection"), "close");
}

// Answers with the body read in pieces of at most 1000 bytes: "bytes checksum", or the status of
// the read's error. No piece may be longer than asked.
void SumInPieces(Request& r, ResponseWriter& w) {
  std::string piece(1000, '\0');
  uint64_t bytes = 0, sum = 0;
  for (;;) {
    // The string serves as the buffer: its size is the most that may be returned, and the result
    // says how many bytes at its front are new.
    auto n = r.ReadBodyPiece(piece);
    if (!n) {
      WritePlainError(w, base::Is(n.error(), kErrBodyTooLarge) ? 413 : 400, n.error().Text());
      return;
    }
    // Zero marks the end of the body, so an empty body answers "0 0".
    if (*n == 0) break;
    // Checked before the bytes are summed, because the loop below would otherwise index past the
    // buffer.
    if (*n > piece.size()) {
      WritePlainError(w, 500, "a piece past its buffer");
      return;
    }
    bytes += *n;
    // The sum depends on the order of the bytes, so lost, repeated or swapped pieces change it:
    // "ab" gives 97 * 31 + 98 = 3105. It wraps around on overflow, which is well defined for
    // unsigned types. The cast keeps bytes above 127 from turning negative.
    for (size_t i = 0; i < *n; ++i) sum = sum * 31 + static_cast<unsigned char>(piece[i]);
  }
  (void)w.Write(std::to_string(bytes) + " " + std::to_string(sum));
}

// Computes the answer SumInPieces must give for this body. Both must keep the same formula and the
// same "bytes sum" layout.
std::string SumOf(std::string_view body) {
  uint64_t sum = 0;
  for (char c : body) sum = sum * 31 + static_cast<unsigned char>(c);
  return std::to_string(body.size()) + " " + std::to_string(sum);
}

TEST_F(ServerTest, ABodyReadInPiecesKeepsTheRoutesLimitAndTheConnection) {
  ASSERT_TRUE(router_.RegisterWithBodyLimit("POST /pieces", 100000, SumInPieces));
  Start();
  std::string body;
  // The alphabet repeats every 26 bytes, and neither 1000 nor 4096 is a multiple of 26, so
  // neighbouring pieces or chunks differ and a mix-up shows in the sum.
  for (int i = 0; i < 100000; ++i) body += static_cast<char>('a' + i % 26);
  std::string chunked;
  for (size_t at = 0; at < body.size(); at += 4096) {
    const std::string chunk = body.substr(at, 4096);
    char size[16];
    // Writes the size in lower-case hexadecimal as the chunk line needs it: 4096 becomes "1000",
    // and the last chunk of 100000 - 24 * 4096 = 1696 bytes becomes "6a0". Pieces of 1000 bytes
    // often straddle these chunks.
    std::snprintf(size, sizeof size, "%zx", chunk.size());
    chunked += std::string(size) + "\r\n" + chunk + "\r\n";
  }
  // The last two cases pass the limit by one byte but end differently. A Content-Length of 100001
  // is refused before reading, and the body is small enough to drop; the chunked excess shows up
  // only while reading, and the connection ends.
  const struct {
    const char* name;
    std::string request;
    int status;
    std::string answer;
    bool keeps_connection;
  } cases[] = {
      {"with a length", "POST /pieces HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + body, 200, SumOf(body),
       true},
      {"chunked", "POST /pieces HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked + "0\r\n\r\n", 200,
       SumOf(body), true},
      {"empty", "POST /pieces HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 200, SumOf(""), true},
      // Refused before any of it was read, the body is short enough to drop.
      {"a length past the limit", "POST /pieces HTTP/1.1\r\nHost: x\r\nContent-Length: 100001\r\n\r\n" + body + "z", 413,
       "http: request body too large\n", true},
      {"chunked past the limit",
       "POST /pieces HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked + "1\r\nz\r\n0\r\n\r\n", 413,
       "http: request body too large\n", false},
  };
  for (const auto& c : cases) {
    RawHttpConn conn = Dial();
    // Sent from a second thread, because a request of about 100 KB may not fit the socket buffers
    // and Send could block while the answer waits to be read.
    std::thread sender([&] { (void)conn.Send(c.request); });
    auto answer = conn.ReadResponse();
    sender.join();
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().Text();
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_EQ(answer->body, c.answer) << c.name;
    if (!c.keeps_connection) {
      EXPECT_EQ(answer->Header("Connection"), "close") << c.name;
      continue;
    }
    // A further request on the same connection shows that the body was consumed exactly; bytes
    // left over would be taken for the start of this request.
    ASSERT_TRUE(conn.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n")) << c.name;
    auto next = conn.ReadResponse();
    ASSERT_TRUE(next) << c.name << ": " << next.error().Text();
    EXPECT_EQ(next->body, "hello world") << c.name;
  }
}

// A 50 MB body pulled in pieces is never held whole (the whole test process grows by less than a
// few MB).
TEST_F(ServerTest, ABodyReadInPiecesIsNeverHeldWhole) {
  constexpr size_t kBody = size_t{50} << 20;
  // The route's limit equals the size of the body, so this also shows that a body of exactly the
  // limit is accepted.
  ASSERT_TRUE(router_.RegisterWithBodyLimit("POST /pieces", kBody, SumInPieces));
  Start();
  ResetPeakRSS();
  const long before = PeakRSSKiB();
  ASSERT_GT(before, 0);

  RawHttpConn c = Dial();
  const std::string block(64 << 10, 'x');
  std::thread sender([&] {
    if (!c.Send("POST /pieces HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n")) return;
    for (size_t sent = 0; sent < kBody; sent += block.size()) {
      if (!c.Send(block)) return;
    }
  });
  auto answer = c.ReadResponse();
  sender.join();
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->status, 200);
  // The answer reads "52428800 SUM"; everything up to the first blank is the byte count.
  EXPECT_EQ(answer->body.substr(0, answer->body.find(' ')), std::to_string(kBody));
  EXPECT_LT(PeakRSSKiB() - before, 4 << 10) << "KiB";
}

// What a handler leaves of a body is read and dropped so the connection goes on, up to 256 KiB;
// past that, or when the client still waits for "100 Continue", the connection ends instead.
TEST_F(ServerTest, AnUnreadBodyIsDiscardedOrEndsTheConnection) {
  Start();
  // One request and whether its connection must survive the answer. The /hello route takes no
  // POST, so each case gets a 405 with its body untouched by a handler.
  struct Case {
    const char* name;
    std::string request;
    bool keeps;
  };
  const Case cases[] = {
      {"short body", "POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'),
       true},
      {"short chunked body",
       "POST /hello HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", true},
      {"body past 256 KiB",
       "POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 'b'), false},
      {"body still waiting for 100 Continue",
       "POST /hello HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpConn conn = Dial();
    std::thread sender([&] { (void)conn.Send(c.request); });
    auto answer = conn.ReadResponse();
    sender.join();
    ASSERT_TRUE(answer) << answer.error().Text();
    EXPECT_EQ(answer->status, 405);
    if (!c.keeps) {
      EXPECT_EQ(answer->Header("Connection"), "close");
      EXPECT_TRUE(conn.WaitClosed());
      continue;
    }
    // HTTP/1.1 connections persist by default, so the absence of the header is what tells the
    // client it may go on.
    EXPECT_FALSE(answer->HasHeader("Connection"));
    ASSERT_TRUE(conn.SendRequest("GET", "/hello"));
    auto next = conn.ReadResponse();
    ASSERT_TRUE(next) << next.error().Text();
    EXPECT_EQ(next->body, "hello world");
  }
}

TEST_F(ServerTest, ConnectionsBeyondTheBoundAreRefusedUntilOneCloses) {
  ServerOptions options;
  options.max_connections = 4;
  Start(options);
  std::vector<RawHttpConn> open;
  for (int i = 0; i < 4; ++i) {
    open.push_back(Dial());
    // Each connection sends a request and so counts as having spoken. Silent ones would be closed
    // to make room, and the fifth would not be refused.
    ASSERT_TRUE(open.back().SendRequest("GET", "/hello"));
    ASSERT_TRUE(open.back().ReadResponse());
  }
  // Repeated to show that a refused connection takes up no place and leaves the bound as it was.
  for (int attempt = 0; attempt < 3; ++attempt) {
    RawHttpConn fifth = Dial();
    ASSERT_TRUE(fifth.SendRequest("GET", "/hello"));
    auto refused = fifth.ReadResponse();
    ASSERT_TRUE(refused) << refused.error().Text();
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->Header("Content-Type"), "application/json");
    EXPECT_EQ(refused->body, "{\"error\":\"too many connections\"}\n");
    EXPECT_TRUE(fifth.WaitClosed());
  }
  EXPECT_EQ(server_->Connections(), 4u);
  ASSERT_TRUE(open[0].SendRequest("GET", "/hello"));
  auto still = open[0].ReadResponse();
  ASSERT_TRUE(still) << still.error().Text();
  EXPECT_EQ(still->status, 200);

  open.pop_back();
  // The place becomes free only when the server's thread for that connection ends, some time after
  // the client has closed; dialling sooner could still bring a 503.
  ASSERT_TRUE(WaitUntil([&] { return server_->Connections() == 3; }));
  RawHttpConn fifth = Dial();
  ASSERT_TRUE(fifth.SendRequest("GET", "/hello"));
  auto served = fifth.ReadResponse();
  ASSERT_TRUE(served) << served.error().Text();
  EXPECT_EQ(served->status, 200);
}

// At the bound, a connection whose client has sent nothing yet makes room for a new one, the one
// that waited longest first; connections that have spoken keep their place.
TEST_F(ServerTest, AtTheBoundTheIdlestSilentConnectionMakesRoom) {
  ServerOptions options;
  options.max_connections = 3;
  Start(options);
  RawHttpConn spoken = Dial();
  ASSERT_TRUE(spoken.SendRequest("GET", "/hello"));
  ASSERT_TRUE(spoken.ReadResponse());
  RawHttpConn older_silent = Dial();
  // Waiting for the count after each dial fixes the order in which the server accepts the two
  // silent connections, and so which of them is the older.
  ASSERT_TRUE(WaitUntil([&] { return server_->Connections() == 2; }));
  RawHttpConn newer_silent = Dial();
  ASSERT_TRUE(WaitUntil([&] { return server_->Connections() == 3; }));

  // Keeps the new connections open, so they go on holding the places they were given.
  std::vector<RawHttpConn> newcomers;
  // The first newcomer must displace the older silent connection and the second the newer one.
  // Each newcomer sends a request at once and so cannot be displaced itself.
  for (RawHttpConn* closed : {&older_silent, &newer_silent}) {
    newcomers.push_back(Dial());
    ASSERT_TRUE(newcomers.back().SendRequest("GET", "/hello"));
    auto served = newcomers.back().ReadResponse();
    ASSERT_TRUE(served) << served.error().Text();
    EXPECT_EQ(served->status, 200);
    EXPECT_TRUE(closed->WaitClosed());
  }
  // Two went and two came, so the count is still at the bound.
  EXPECT_EQ(server_->Connections(), 3u);

  RawHttpConn refused = Dial();
  ASSERT_TRUE(refused.SendRequest("GET", "/hello"));
  auto answer = refused.ReadResponse();
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->status, 503) << "every connection has spoken";
  ASSERT_TRUE(spoken.SendRequest("GET", "/hello"));
  auto still = spoken.ReadResponse();
  ASSERT_TRUE(still) << still.error().Text();
  EXPECT_EQ(still->status, 200);
}

// With the descriptor table full, accepting fails again and again: one warning, no busy loop, and
// the waiting client is served once descriptors are free.
TEST_F(ServerTest, RunningOutOfDescriptorsIsLoggedOnceAndOutlived) {
  // Shared with the server's logger so that the test can read the lines while the server is still
  // writing them.
  auto sink = std::make_shared<testsupport::CapturingSink>();
  ServerOptions options;
  options.logger = logging::NewLogger("info", "text", sink);
  Start(options);
  // UBSan checks a dynamic type the first time it meets it, with a pipe the full table would refuse.
  logging::NewLogger("info", "text", std::make_shared<testsupport::CapturingSink>()).Info("first");

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  int highest = 0;
  // The names in this directory are the numbers of the open descriptors. The descriptor used for
  // the listing may be among them, which can only raise the result.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  }
  rlimit low = old;
  // The limit is one more than the highest number allowed, so everything already open stays below
  // it and only a few dozen descriptors are needed to fill the table. Only the soft limit changes,
  // so the old value can be restored.
  low.rlim_cur = static_cast<rlim_t>(highest + 64);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  // Duplicates standard input until the system refuses, which leaves no free descriptor.
  for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
  ::close(fillers.back());  // room for the client's socket alone
  // Its number will be reused by the client's socket, so it must leave the list or the clean-up
  // below would close that socket.
  fillers.pop_back();

  // Takes the last free descriptor. The kernel completes the connection in the listen queue, so
  // dialling and sending succeed although the server cannot accept yet.
  auto client = RawHttpConn::Dial(addr_);
  ASSERT_TRUE(client) << client.error().Text();
  ASSERT_TRUE(client->SendRequest("GET", "/hello"));
  // Kept in a variable and asserted later, because an early return here would leave the whole
  // process without descriptors.
  const bool logged = WaitUntil([&] { return !sink->Lines().empty(); });
  std::this_thread::sleep_for(300ms);  // several more failed accepts
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_TRUE(logged);

  // The request has waited in the socket since before the descriptors were freed; an answer shows
  // that accepting went on after the failures.
  auto answer = client->ReadResponse();
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->body, "hello world");
  const auto lines = sink->Lines();
  // Several accepts failed during the pause, yet the episode may be logged only once. Exactly one
  // line also shows that recovery logs nothing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("level=WARN msg=\"HTTP 服务无法接受新连接：文件描述符已用尽\" addr=" + addr_ +
                          " error=\"accept: Too many open files\""),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace velmar::httpserver
