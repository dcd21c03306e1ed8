// The HTTP and SSE transports against a small MCP server of the test on a loopback socket, which
// records every request it gets and answers as each test asks.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "internal/base/json.h"
#include "internal/mcp/load_tools.h"
#include "internal/toolapi/execution.h"
#include "tests/support/loopback_server.h"
#include "tests/support/openai_server.h"

namespace velmar::mcp {
namespace {

using testsupport::RecordedRequest;

// An MCP server over HTTP ("POST /mcp") and SSE ("GET /sse", posts to "/messages?session=N").
class TestMcpServer {
 public:
  // Where the answer to a post on /messages appears: as an event on the session's stream after a
  // bare 202, or in the body of the post's own response.
  enum class SseReply { kOnStream, kInResponse };

  TestMcpServer() {
    auto server = testsupport::LoopbackServer::Start([this](httpserver::Request& r, httpserver::ResponseWriter& w) {
      Serve(r, w);
    });
    EXPECT_TRUE(server);
    server_ = std::move(*server);
  }
  // The handler reaches the mutex, the queues and the request list through this, so the server is
  // closed while they still exist.
  ~TestMcpServer() { server_->Close(); }

  std::string URL(std::string_view path) const { return server_->URL(path); }
  // Returns a copy taken under the lock, so a test can look through it while server threads go on
  // recording.
  std::vector<RecordedRequest> Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // The JSON-RPC messages posted, as "METHOD id=N".
  std::vector<std::string> Posted() const {
    std::vector<std::string> out;
    for (const RecordedRequest& r : Requests()) {
      // The GETs that open SSE streams carry no message and are left out.
      if (r.method != "POST") continue;
      const base::Json body = r.JsonBody();
      out.push_back(body["method"].get<std::string>() + " id=" + body["id"].dump());
    }
    return out;
  }

  // Set by the test, read by the server's threads.
  std::atomic<int> refuse_call_status = 0;   // answer tools/call with this status and a body with blanks
  std::atomic<int> refuse_stream_status = 0;  // answer the stream's GET with this status
  std::atomic<bool> error_reply = false;      // answer tools/call with a JSON-RPC error
  std::atomic<SseReply> sse_reply = SseReply::kOnStream;

 private:
  // Every method other than the two named here, "initialize" among them, is answered with the
  // protocol version.
  static base::Json Result(const base::Json& request) {
    const std::string method = request["method"].get<std::string>();
    if (method == "tools/list") {
      return base::Json::parse(R"({"tools":[{"name":"lookup","description":"Looks up","inputSchema":{"type":"object"}}]})");
    }
    if (method == "tools/call") {
      // The arguments come back in the text, so a call with q = "x" yields: found {"q":"x"}.
      return base::Json{{"content", {{{"type", "text"}, {"text", "found " + request["params"]["arguments"].dump()}}}}};
    }
    return base::Json{{"protocolVersion", "2024-11-05"}};
  }

  std::string Reply(const base::Json& request) const {
    base::Json reply{{"jsonrpc", "2.0"}, {"id", request["id"]}};
    // Only tools/call fails, so a load still succeeds while error_reply is set.
    if (error_reply && request["method"] == "tools/call") {
      reply["error"] = {{"code", -32602}, {"message", "unknown record"}};
    } else {
      reply["result"] = Result(request);
    }
    return reply.dump();
  }

  void Serve(httpserver::Request& r, httpserver::ResponseWriter& w) {
    RecordedRequest recorded{.method = r.Method(), .target = r.Target(), .headers = r.Headers().Fields(),
                             .body = r.ReadBody().value_or("")};
    {
      // Recording comes before any answer, so a request whose reply the client has seen is already
      // in the list.
      std::lock_guard lock(mu_);
      requests_.push_back(recorded);
    }
    if (r.Method() == "GET" && r.Path() == "/sse") return Stream(r, w);
    const base::Json request = recorded.JsonBody();
    const bool call = request.value("method", "") == "tools/call";
    // The status is copied once, so the test and the answer use the same value even if the test
    // changes it meanwhile. The refusal comes before anything is pushed, so an SSE client finds it
    // in the post's response.
    if (const int status = refuse_call_status; call && status != 0) {
      w.WriteHeader(status);
      (void)w.Write("  server broke \n");
      return;
    }
    if (r.Path() == "/messages" && sse_reply == SseReply::kOnStream) {
      // The real reply is the last of four events. The client must first pass over a notification
      // without an id, a ping whose data is not JSON, and a response to an id it did not use. The
      // third event has no name, which in SSE means "message".
      Push(r.Query("session"), {"event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\n\n",
                                "event: ping\ndata: not json\n\n",
                                "data: {\"jsonrpc\":\"2.0\",\"id\":77,\"result\":{}}\n\n",
                                "event: message\ndata: " + Reply(request) + "\n\n"});
      // The events are queued before this status is sent, so the reply may reach the client before
      // the post is answered.
      w.WriteHeader(202);
      return;
    }
    // The plain transport gets its JSON labelled "text/plain", which shows that it reads the reply
    // without regard to the content type.
    w.Headers().Set("Content-Type", r.Path() == "/messages" ? "application/json; charset=utf-8" : "text/plain");
    (void)w.Write(Reply(request));
  }

  void Push(const std::string& session, std::vector<std::string> events) {
    std::lock_guard lock(mu_);
    // All events of one call are queued under a single lock, so those of another post to the same
    // session cannot come between them.
    for (std::string& e : events) streams_[session].push_back(std::move(e));
    // Streams of different sessions wait on the same condition, so all are woken and each looks at
    // its own queue.
    changed_.notify_all();
  }

  void Stream(httpserver::Request& r, httpserver::ResponseWriter& w) {
    if (const int status = refuse_stream_status; status != 0) {
      w.WriteHeader(status);
      (void)w.Write("  stream closed for maintenance  ");
      return;
    }
    std::string session;
    {
      std::lock_guard lock(mu_);
      // Numbering starts at 1, so in a fresh fixture the load's stream is session 1 and the first
      // call's is session 2.
      session = std::to_string(++sessions_);
    }
    // The stream opens with a comment, an event of another name and an "endpoint" event with blank
    // data. The client must skip all three and take the address from the second "endpoint" event.
    w.Headers().Set("Content-Type", "text/event-stream");
    w.WriteHeader(200);
    (void)w.Write(": hello\n\nevent: greeting\ndata: /elsewhere\n\nevent: endpoint\ndata:  \n\nevent: endpoint\ndata: /messages?session=" +
                  session + "\n\n");
    // The client cannot post before it has the endpoint, so the opening must go out before the
    // loop starts to wait.
    w.Flush();
    std::unique_lock lock(mu_);
    while (!r.Context().Done()) {
      // The end of the request's context does not signal changed_, so the wait is cut to 50 ms and
      // the loop looks at the context again. A notification sent while nobody waits costs at most
      // that delay.
      changed_.wait_for(lock, std::chrono::milliseconds(50));
      // The reference stays valid while the lock is released below, because inserting other
      // sessions into a std::map does not move its elements.
      auto& pending = streams_[session];
      while (!pending.empty()) {
        std::string event = std::move(pending.front());
        pending.pop_front();
        // The event has left the queue by now, so the write can go on without the lock and a slow
        // client does not hold up Push or the recording of requests.
        lock.unlock();
        if (!w.Write(event)) return;
        w.Flush();
        lock.lock();
      }
    }
  }

  mutable std::mutex mu_;  // guards requests_, streams_, sessions_
  std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, std::deque<std::string>> streams_;
  int sessions_ = 0;
  std::unique_ptr<testsupport::LoopbackServer> server_;
};

class HttpTransports : public ::testing::Test {
 protected:
  base::Result<toolapi::ToolList> Load(domain::McpServerSettings server) {
    // With this name the server's "lookup" tool is loaded as "remote__lookup", the name Call uses.
    server.Name = "remote";
    server.Enabled = true;
    return LoadTools(base::Context::Background(), {server},
                     {.Environment = [this](const std::string& name) -> std::optional<std::string> {
                       // The lookup reads env_ whenever it is called, so a value changed after the
                       // load shows up in later requests.
                       auto it = env_.find(name);
                       return it == env_.end() ? std::nullopt : std::optional<std::string>(it->second);
                     }});
  }
  static base::Result<domain::ToolResult> Call(const toolapi::ToolList& loaded) {
    toolapi::Execution execution;
    execution.Call = {.ID = "c1", .Name = "remote__lookup", .Arguments = {{"q", "x"}}};
    execution.Conversation.ID = "conv1";
    return loaded.at(0)->Execute(base::Context::Background(), execution);
  }

  TestMcpServer mcp_;
  std::map<std::string, std::string> env_;
};

TEST_F(HttpTransports, HttpStartsEveryOperationWithItsOwnInitialize) {
  // The blanks and capitals also check that the type is normalized before a transport is chosen.
  auto loaded = Load({.Type = " Streamable_HTTP ", .URL = mcp_.URL("/mcp")});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ(loaded->front()->Spec().Name, "remote__lookup");
  auto called = Call(*loaded);
  ASSERT_TRUE(called.has_value()) << called.error().Text();
  EXPECT_EQ(called->Content, R"(found {"q":"x"})");

  // The load accounts for the first two messages and the call for the last two. The id stays 1
  // because each request has an exchange to itself.
  EXPECT_EQ(mcp_.Posted(), (std::vector<std::string>{"initialize id=1", "tools/list id=1", "initialize id=1", "tools/call id=1"}));
  const auto requests = mcp_.Requests();
  EXPECT_EQ(requests[0].JsonBody()["params"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  EXPECT_EQ(requests[3].JsonBody()["params"]["_meta"], base::Json::parse(R"({"velmar":{"conversationId":"conv1"}})"));
}

TEST_F(HttpTransports, HttpRefusalsAndErrorReplies) {
  // Only tools/call is refused, so the load itself succeeds and the refusal shows in the call.
  mcp_.refuse_call_status = 500;
  auto loaded = Load({.Type = "http", .URL = mcp_.URL("/mcp")});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  auto refused = Call(*loaded);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "mcp http tools/call failed: 500 Internal Server Error server broke");

  mcp_.refuse_call_status = 0;
  mcp_.error_reply = true;
  auto failed = Call(*loaded);
  ASSERT_FALSE(failed.has_value());
  // An error reply arrives with status 200, so it passes the status check and gets its text from
  // the reply; hence no "http" in it, unlike the refusal above.
  EXPECT_EQ(failed.error().Text(), "mcp tools/call failed: unknown record");
}

TEST_F(HttpTransports, ConfiguredHeadersGoOnTopOfTheFixedOnes) {
  env_ = {{"KEY_VAR", "k1"}, {"EMPTY_VAR", ""}, {"TOKEN_VAR", "t1"}};
  // The entries cover one case each: a value the bearer token replaces, a blank value that is
  // still sent, a name differing from a fixed one only in case, an empty name, and variables that
  // are set, unset, empty and unnamed.
  auto loaded = Load({.Type = "http",
                      .URL = mcp_.URL("/mcp"),
                      .BearerTokenEnv = "TOKEN_VAR",
                      .Headers = {{"Authorization", "Basic x"}, {"X-Blank", ""}, {"accept", "application/json, text/event-stream"}, {"", "lost"}},
                      .EnvHeaders = {{"X-Key", "KEY_VAR"}, {"X-Unset", "UNSET_VAR"}, {"X-Empty", "EMPTY_VAR"}, {"X-None", ""}}});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  const RecordedRequest first = mcp_.Requests().at(0);
  EXPECT_EQ(first.Header("Authorization"), "Bearer t1");
  EXPECT_EQ(first.Header("X-Key"), "k1");
  EXPECT_TRUE(first.HasHeader("X-Blank"));
  EXPECT_FALSE(first.HasHeader("X-Unset"));
  EXPECT_FALSE(first.HasHeader("X-Empty"));
  EXPECT_FALSE(first.HasHeader("X-None"));
  EXPECT_EQ(first.Header("Accept"), "application/json, text/event-stream") << "the configured Accept replaces the fixed one";

  env_["TOKEN_VAR"] = "t2";  // read again at each request
  ASSERT_TRUE(Call(*loaded).has_value());
  EXPECT_EQ(mcp_.Requests().back().Header("Authorization"), "Bearer t2");
}

TEST_F(HttpTransports, SseRepliesOnTheStreamPastOtherTraffic) {
  auto loaded = Load({.Type = "EventSource", .URL = mcp_.URL("/sse")});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  auto called = Call(*loaded);
  ASSERT_TRUE(called.has_value()) << called.error().Text();
  EXPECT_EQ(called->Content, R"(found {"q":"x"})");

  const auto requests = mcp_.Requests();
  // Two operations, the listing and the call, make three requests each: the GET that opens the
  // stream, the post of "initialize" and the post of the method. Index 4 is therefore the second
  // operation's first post.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].Header("Accept"), "text/event-stream");
  EXPECT_EQ(requests[1].target, "/messages?session=1") << "the endpoint event's path on the configured host";
  EXPECT_EQ(requests[1].Header("Accept"), "application/json, text/event-stream");
  EXPECT_EQ(requests[4].target, "/messages?session=2") << "every operation opens a stream of its own";
  // Ids count within one stream and start again at 1 on the next, while the plain transport uses 1
  // throughout.
  EXPECT_EQ(mcp_.Posted(), (std::vector<std::string>{"initialize id=1", "tools/list id=2", "initialize id=1", "tools/call id=2"}));
}

TEST_F(HttpTransports, SseReplyInThePostsResponseSkipsTheStream) {
  mcp_.sse_reply = TestMcpServer::SseReply::kInResponse;
  auto loaded = Load({.Type = "sse", .URL = mcp_.URL("/sse")});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  auto called = Call(*loaded);
  ASSERT_TRUE(called.has_value()) << called.error().Text();
  EXPECT_EQ(called->Content, R"(found {"q":"x"})");

  mcp_.error_reply = true;
  auto failed = Call(*loaded);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(), "mcp tools/call failed: unknown record");
}

TEST_F(HttpTransports, SseRefusals) {
  mcp_.refuse_call_status = 503;
  auto loaded = Load({.Type = "sse", .URL = mcp_.URL("/sse")});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  auto refused = Call(*loaded);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "mcp sse tools/call failed: 503 Service Unavailable server broke");

  // Now the GET itself is refused, so no message is posted and the error speaks of connecting
  // instead of naming a method.
  mcp_.refuse_stream_status = 502;
  auto unconnected = Load({.Type = "sse", .URL = mcp_.URL("/sse")});
  ASSERT_FALSE(unconnected.has_value());
  EXPECT_EQ(unconnected.error().Text(), "mcp sse connect failed: 502 Bad Gateway stream closed for maintenance");
}

}  // namespace
}  // namespace velmar::mcp
