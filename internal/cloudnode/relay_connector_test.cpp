// The relay connector against a loopback relay stand-in (our own WebSocket server), over a real
// credential file, with a manual clock for the reconnect waits.
#include "internal/cloudnode/relay_connector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/cloudnode/credential_file.h"
#include "internal/cloudnode/tokens.h"
#include "internal/platform/memory_credential_store.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/relay_standin.h"
#include "tests/support/state_wait.h"
#include "tests/support/temp_dir.h"

namespace velmar::cloudnode {
namespace {

using namespace std::chrono_literals;
using testsupport::RelayDial;
using testsupport::RelayStandIn;
using testsupport::RelayStandInMode;

// The number fills the last twelve digits with leading zeros, so 7 ends in "000000000007" and the
// text keeps the UUID form. The buffer holds its 36 characters and the closing NUL.
std::string requestID(int n) {
  char id[37];
  std::snprintf(id, sizeof id, "6f1c2a4e-8b3d-4c5e-9f70-%012d", n);
  return id;
}

// The defaults make a well-formed request; a test passes another version or type to break the
// frame rules on purpose.
std::string frame(const std::string& id, std::string_view method, std::string_view path,
                  std::string_view body = "", int version = 1, std::string_view type = "request") {
  base::Json json = {
      {"version", version}, {"type", type}, {"request_id", id}, {"method", method}, {"path", path}};
  // An empty body leaves the member out altogether, while "{}" travels as "e30=".
  if (!body.empty()) json["body"] = base::Base64Encode(body);
  return base::EncodeJson(json);
}

struct Answer {
  std::string RequestID;
  int Status = 0;
  std::string ContentType;
  std::string Body;
};

// Checks the form shared by all answers and hands back the varying parts. It uses EXPECT because
// gtest's ASSERT needs a void function; text that does not parse gives an empty Answer with status
// 0, which the caller's own checks then report.
Answer parseAnswer(const std::string& text) {
  EXPECT_TRUE(text.ends_with("}\n")) << text;
  auto json = base::ParseJson(text);
  EXPECT_TRUE(json) << text;
  if (!json) return {};
  std::vector<std::string> keys;
  for (const auto& [key, value] : json->items()) keys.push_back(key);
  // The expected list is not alphabetical, so this compares the order of the keys in the text as
  // well as their presence.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"version", "type", "request_id", "status", "content_type", "body"}));
  EXPECT_EQ((*json)["version"], 1);
  EXPECT_EQ((*json)["type"], "response");
  auto body = base::Base64Decode((*json)["body"].get<std::string>());
  EXPECT_TRUE(body);
  return {(*json)["request_id"].get<std::string>(), (*json)["status"].get<int>(),
          (*json)["content_type"].get<std::string>(), body.value_or("")};
}

std::string errorBody(std::string_view message) {
  return base::EncodeJson(base::Json{{"error", std::string(message)}});
}

class ConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto standin = RelayStandIn::Start();
    ASSERT_TRUE(standin) << standin.error().Text();
    standin_ = std::move(*standin);
    manager_ = Manager::NewManager({.CredentialPath = credentialPath(),
                                    .DefaultServerURL = standin_->URL(),
                                    .Credentials = secrets_,
                                    .Clock = &clock_});
  }

  // Joins the thread even after a failed assertion; destroying a std::thread that is still
  // joinable would terminate the whole test program.
  void TearDown() override { stop(); }

  std::string credentialPath() const { return dir_.File("cloud-node.json"); }

  // Binds the node behind the manager's back by writing the credential to the path and secret
  // store the manager was given. A test may therefore call it while Run is already looping.
  void bind() {
    CredentialFile file(credentialPath(), secrets_);
    ASSERT_TRUE(file.saveCredential(ctx_, {.ServerURL = standin_->URL(),
                                           .NodeSecret = secret_,
                                           .Company = {.ID = "company-1", .Name = "测试公司"},
                                           .Node = {.ID = "node-1", .CompanyID = "company-1"},
                                           .CreatedAt = clock_.Now()}));
  }

  void start() {
    // The handler passed in looks up handler_ at each call, without a lock, so tests set it before
    // they start the connector. The logger takes the sink_ of this moment; a sink replaced later
    // counts from the next start().
    connector_.emplace(
        ConnectorOptions{.Manager = manager_,
                         .Handler = [this](const base::Context& ctx,
                                           const RelayRequest& request) { return handler_(ctx, request); },
                         .Logger = logging::NewLogger("debug", "text", sink_),
                         .Clock = &clock_});
    run_ = std::thread([this] {
      connector_->Run(ctx_);
      returned_ = true;
    });
  }

  // Cancels before joining, since Run returns only when its context ends. A second call, as from
  // TearDown after a test's own stop(), finds the thread no longer joinable and skips the join.
  void stop() {
    cancel_();
    if (run_.joinable()) run_.join();
  }

  // Bound, started, and connection 0 accepted.
  void connect() {
    bind();
    start();
    auto dial = standin_->WaitForDial(0);
    ASSERT_TRUE(dial) << dial.error().Text();
  }

  // Sends a frame on connection index and gives the answer that comes as message n.
  Answer ask(size_t index, const std::string& text, size_t n) {
    // n counts the connection's messages from 1, so the answer is at n - 1. This pairs question
    // and answer only while no other request can be answered in between.
    EXPECT_TRUE(standin_->Send(index, text));
    auto dial = standin_->WaitForMessages(index, n);
    EXPECT_TRUE(dial) << dial.error().Text();
    if (!dial) return {};
    return parseAnswer(dial->Messages[n - 1]);
  }

  // The connector waits; the clock moves by d.
  void advanceWhenWaiting(base::Duration d) {
    // The clock moves only once the connector has begun its wait, so that d counts towards that
    // wait instead of passing before it.
    ASSERT_TRUE(clock_.WaitForWaiters(1, testsupport::kStateWait));
    clock_.Advance(d);
  }

  // Stands before the manager and the connector, which keep its address, so it is destroyed after
  // them.
  base::ManualClock clock_{base::Time::ParseRFC3339("2026-03-01T10:00:00Z").value()};
  // The two references below point into this pair: assigning a new pair renews ctx_ and cancel_
  // together.
  std::pair<base::Context, base::CancelFunc> lifecycle_ = base::WithCancel(base::Context::Background());
  const base::Context& ctx_ = lifecycle_.first;
  const base::CancelFunc& cancel_ = lifecycle_.second;
  testsupport::TempDir dir_;
  std::shared_ptr<platform::MemoryCredentialStore> secrets_ =
      std::make_shared<platform::MemoryCredentialStore>();
  // A fresh value for each test, so finding it in the log can only mean that the secret was
  // written there.
  const std::string secret_ = randomToken(kNodeSecretPrefix);
  std::shared_ptr<testsupport::CapturingSink> sink_ = std::make_shared<testsupport::CapturingSink>();
  std::unique_ptr<RelayStandIn> standin_;
  std::shared_ptr<Manager> manager_;
  // Echoes method and path, which lets a test see that the request arrived unchanged.
  RelayHandler handler_ = [](const base::Context&, const RelayRequest& request) {
    return RelayResponse{
        .Status = 200, .ContentType = "text/plain", .Body = request.Method + " " + request.Path};
  };
  std::optional<Connector> connector_;
  std::thread run_;
  // Set on the connector's thread once Run is back and read by the test after stop() has joined
  // it.
  std::atomic<bool> returned_ = false;
};

TEST_F(ConnectorTest, AnUnboundNodeIsLookedForEverySecondAndConnectsOnceBound) {
  start();
  for (int second = 0; second < 3; ++second) advanceWhenWaiting(1s);
  // Waiting for the next wait to begin means the look before it is finished; the checks for no
  // dial and no log text then cover four complete looks.
  ASSERT_TRUE(clock_.WaitForWaiters(1, testsupport::kStateWait));
  EXPECT_TRUE(standin_->Dials().empty());
  EXPECT_EQ(sink_->Text(), "");
  EXPECT_EQ(manager_->CurrentStatus(ctx_)->State, "disconnected");

  // Written while the connector waits, so the look after the next second is the first to find it.
  bind();
  clock_.Advance(1s);
  auto dial = standin_->WaitForDial(0);
  ASSERT_TRUE(dial) << dial.error().Text();
  EXPECT_EQ(dial->RequestHeaders.Get("Authorization"), "Bearer " + secret_);
  EXPECT_EQ(dial->RequestHeaders.Get("Sec-WebSocket-Protocol"), "orlavanta-node.v1");
  // Without compression the handshake offers no extension, and the header is missing altogether.
  EXPECT_FALSE(dial->RequestHeaders.Has("Sec-WebSocket-Extensions"));

  // Answered: the read loop runs, so the flag is on.
  EXPECT_EQ(ask(0, frame(requestID(1), "GET", "/api/mobile/directory"), 1).Status, 200);
  auto online = manager_->CurrentStatus(ctx_);
  ASSERT_TRUE(online);
  EXPECT_TRUE(online->Online);
  EXPECT_EQ(online->Message, "本机已连接云端，手机可以通过公网访问秘书。");

  // The cloud closes: the flag goes off before the wait, and the next dial follows 1 s later.
  ASSERT_TRUE(standin_->Close(0));
  // The connector has reached its reconnect wait, so the change of the flag is already behind it
  // and the status can be read without a race.
  ASSERT_TRUE(clock_.WaitForWaiters(1, testsupport::kStateWait));
  auto offline = manager_->CurrentStatus(ctx_);
  ASSERT_TRUE(offline);
  EXPECT_FALSE(offline->Online);
  EXPECT_EQ(offline->Message, "本机已绑定云端公司，正在建立公网连接。");
  clock_.Advance(1s);
  EXPECT_TRUE(standin_->WaitForDial(1));

  const std::string log = sink_->Text();
  EXPECT_NE(log.find("本地节点已连接云端"), std::string::npos) << log;
  EXPECT_NE(log.find("云端节点连接已断开，稍后重连"), std::string::npos) << log;
  EXPECT_NE(log.find("company_id=company-1 node_id=node-1"), std::string::npos) << log;
  EXPECT_EQ(log.find(secret_), std::string::npos) << log;
  // Also looks for the secret without its first four characters, so a log line that cut off the
  // beginning would still be caught.
  EXPECT_EQ(log.find(secret_.substr(4)), std::string::npos) << log;
}

TEST_F(ConnectorTest, AnUnreadableCredentialIsLoggedAndLookedAtAgain) {
  { std::ofstream(credentialPath()) << "{not json"; }
  start();
  advanceWhenWaiting(1s);
  // The second look has ended by now, and the connector is waiting again instead of giving up.
  ASSERT_TRUE(clock_.WaitForWaiters(1, testsupport::kStateWait));
  EXPECT_NE(sink_->Text().find("读取云端节点凭据失败，稍后重试"), std::string::npos) << sink_->Text();
  EXPECT_TRUE(standin_->Dials().empty());
  // Replaces the broken file with a good one; the next look picks it up without a restart.
  bind();
  clock_.Advance(1s);
  EXPECT_TRUE(standin_->WaitForDial(0));
}

TEST_F(ConnectorTest, OnlyTheAllowedMethodsAndPathsReachTheHandler) {
  // Atomic because the handler runs in the connector's request tasks while the test thread reads
  // the count.
  std::atomic<int> calls = 0;
  handler_ = [&calls](const base::Context&, const RelayRequest& request) {
    ++calls;
    return RelayResponse{
        .Status = 200, .ContentType = "text/plain", .Body = request.Method + " " + request.Path};
  };
  connect();
  struct Case {
    std::string_view method;
    std::string path;
    std::string body;
    bool allowed;
  };
  const std::string conversation = "/api/mobile/conversations/c1/targets/";
  // Allowed rows stand beside near misses: a slash at the end, a query, "get" in lower case or a
  // body on a GET each turn a 200 into a 404. The body counts both ways: the messages path accepts
  // none, the transcriptions path refuses none.
  const Case cases[] = {
      {"GET", "/api/mobile/directory", "", true},
      {"GET", "/api/mobile/directory", "{}", false},
      {"GET", "/api/mobile/directory/", "", false},
      {"get", "/api/mobile/directory", "", false},
      {"GET", "/api/mobile/directory?page=1", "", false},
      {"GET", "/api/mobile/secretary", "", true},
      {"POST", "/api/mobile/secretary", "", false},
      {"POST", "/api/mobile/secretary/messages", "", true},
      {"POST", "/api/mobile/secretary/messages", R"({"content":"hi"})", true},
      {"POST", "/api/mobile/secretary/transcriptions", R"({"audio":""})", true},
      {"POST", "/api/mobile/secretary/transcriptions", "", false},
      {"GET", "/api/mobile/secretary/avatar", "", true},
      {"GET", conversation + "group", "", true},
      {"GET", conversation + "group", "{}", false},
      {"POST", conversation + "group/messages", R"({"content":"hi"})", true},
      {"GET", conversation + "group/messages", "", false},
      {"POST", conversation + "group", "{}", false},
      {"GET", conversation + "a%2Fb", "", false},
      {"GET", conversation + "..", "", false},
      {"GET", conversation + " . ", "", false},
      {"GET", conversation + "t#x", "", false},
      {"GET", "/api/mobile/conversations/c1/targets", "", false},
      {"GET", conversation, "", false},
      {"GET", "/api/mobile/conversations/c1/members/t1", "", false},
      {"GET", "/api/mobile/employees/e1/avatar", "", true},
      {"GET", "/api/mobile/employees/e1/avatar/large", "", false},
      {"GET", "/api/mobile/employees/e1/configuration", "", true},
      {"PATCH", "/api/mobile/employees/e1/configuration", R"({"model":"m"})", true},
      {"PATCH", "/api/mobile/employees/e1/avatar", "{}", false},
      {"DELETE", "/api/mobile/employees/e1/configuration", "", false},
      {"GET", "/api/conversations", "", false},
  };
  int allowed = 0;
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " body=" + c.body);
    // One number serves as request id and as message position. That holds because each request,
    // refused or not, gets exactly one answer before the next is sent.
    const std::string id = requestID(static_cast<int>(++n));
    Answer answer = ask(0, frame(id, c.method, c.path, c.body), n);
    EXPECT_EQ(answer.RequestID, id);
    if (c.allowed) {
      ++allowed;
      EXPECT_EQ(answer.Status, 200);
      EXPECT_EQ(answer.ContentType, "text/plain");
      EXPECT_EQ(answer.Body, std::string(c.method) + " " + c.path);
    } else {
      EXPECT_EQ(answer.Status, 404);
      EXPECT_EQ(answer.ContentType, "application/json");
      EXPECT_EQ(answer.Body, errorBody("云端请求的本地能力不存在"));
    }
  }
  // Equal counts show that refused requests were answered without calling the handler.
  EXPECT_EQ(calls.load(), allowed);
  // Still the first dial and not ended: a 404 leaves the connection in use.
  EXPECT_EQ(standin_->Dials().size(), 1u);
  EXPECT_FALSE(standin_->Dials()[0].Ended);
}

TEST_F(ConnectorTest, AFrameBreakingTheRulesEndsTheConnectionAndTheNextDialFollowsASecondLater) {
  connect();
  const std::string id = requestID(1);
  const std::string messages = "/api/mobile/secretary/messages";
  const std::string transcriptions = "/api/mobile/secretary/transcriptions";
  struct Case {
    std::string name;
    std::string text;
    int close_code;  // 0: answered, the connection stays
    std::string reason;
  };
  const std::string invalid = "云端中继请求协议无效";
  // Code 1007 marks text that does not decode, 1008 a decoded request with bad values; a missing
  // request_id decodes as empty and so gives 1008. Body limits count decoded bytes: 3 MiB is 4 MiB
  // of base64, still under the message limit. The last row is all spaces, which would be 1007 if
  // its size were not judged first.
  const Case cases[] = {
      {"version 2", frame(id, "GET", "/api/mobile/directory", "", 2), 1008, invalid},
      {"type Request", frame(id, "GET", "/api/mobile/directory", "", 1, "Request"), 1008, invalid},
      {"not a UUID", frame("request-1", "GET", "/api/mobile/directory"), 1008, invalid},
      {"no request_id", R"({"version":1,"type":"request","method":"GET","path":"/api/mobile/directory"})",
       1008, invalid},
      {"65,537 bytes to the messages", frame(id, "POST", messages, std::string(65537, 'a')), 1008, invalid},
      {"65,536 bytes to the messages", frame(id, "POST", messages, std::string(65536, 'a')), 0, ""},
      {"a transcription of 3 MiB", frame(id, "POST", transcriptions, std::string(3145728, 'a')), 0, ""},
      {"a transcription of 3 MiB + 1", frame(id, "POST", transcriptions, std::string(3145729, 'a')), 1008,
       invalid},
      {"32-digit id", frame("6f1c2a4e8b3d4c5e9f70000000000001", "GET", "/api/mobile/directory"), 0, ""},
      {"braced id", frame("{" + id + "}", "GET", "/api/mobile/directory"), 0, ""},
      {"urn id", frame("urn:uuid:" + id, "GET", "/api/mobile/directory"), 0, ""},
      {"not JSON", "GET /api/mobile/directory", 1007, ""},
      {"a JSON array", "[1]", 1007, ""},
      {"a version of text", R"({"version":"1","type":"request","request_id":")" + id + R"("})", 1007, ""},
      {"a body that is no base64",
       R"({"version":1,"type":"request","request_id":")" + id +
           R"(","method":"POST","path":"/api/mobile/secretary/messages","body":"!!"})",
       1007, ""},
      {"8 MiB + 1", std::string(8 * 1024 * 1024 + 1, ' '), 1009, ""},
  };
  // The index of the connection in use; it goes up each time a row ends one.
  size_t connection = 0;
  // Answers received on the present connection. The first five rows end connections 0 to 4; the
  // next two are answered on connection 5 as messages 1 and 2, and the row after them ends it with
  // the count at 2.
  size_t answers = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(standin_->Send(connection, c.text));
    if (c.close_code == 0) {
      auto dial = standin_->WaitForMessages(connection, ++answers);
      ASSERT_TRUE(dial) << dial.error().Text();
      EXPECT_EQ(parseAnswer(dial->Messages.back()).Status, 200);
      continue;
    }
    auto ended = standin_->WaitForEnd(connection);
    ASSERT_TRUE(ended) << ended.error().Text();
    EXPECT_EQ(ended->CloseCode, c.close_code);
    if (!c.reason.empty()) {
      EXPECT_EQ(ended->CloseReason, c.reason);
    }
    // The breaking frame itself gets no answer, so the count stays at what the earlier rows
    // received.
    EXPECT_EQ(ended->Messages.size(), answers);
    // An established connection ended: 1 s, and no sooner.
    ASSERT_TRUE(clock_.WaitForWaiters(1, testsupport::kStateWait));
    clock_.Advance(999ms);
    // Connections count from 0, so connection + 1 dials means that no new one was made after 999
    // ms.
    EXPECT_EQ(standin_->Dials().size(), connection + 1);
    clock_.Advance(1ms);
    ASSERT_TRUE(standin_->WaitForDial(++connection));
    answers = 0;
  }
}

TEST_F(ConnectorTest, FailedAttemptsWaitLongerEachTimeUpToThirtySeconds) {
  // Two ways to fail before a connection is established: the server selects no subprotocol, or it
  // refuses the handshake with HTTP 401. Both must follow the same waits.
  for (RelayStandInMode mode : {RelayStandInMode::kNoSubprotocol, RelayStandInMode::kRefuse}) {
    SCOPED_TRACE(mode == RelayStandInMode::kRefuse ? "refused with 401" : "no subprotocol");
    auto standin = RelayStandIn::Start(mode);
    ASSERT_TRUE(standin);
    standin_ = std::move(*standin);
    // The last round's stop() cancelled the old context, and Run would return at once with it.
    // ctx_ and cancel_ follow the new pair.
    lifecycle_ = base::WithCancel(base::Context::Background());
    // A new sink keeps the last round's lines out of this round's log checks; start() builds the
    // logger from it.
    sink_ = std::make_shared<testsupport::CapturingSink>();
    std::filesystem::remove(credentialPath());
    connect();
    // The second 30 s shows that the wait stays at its limit instead of growing on or starting
    // over.
    const std::chrono::seconds waits[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
    for (size_t attempt = 0; attempt < std::size(waits); ++attempt) {
      SCOPED_TRACE(attempt);
      if (mode == RelayStandInMode::kNoSubprotocol) {
        auto ended = standin_->WaitForEnd(attempt);
        ASSERT_TRUE(ended) << ended.error().Text();
        EXPECT_EQ(ended->CloseCode, 1008);
        EXPECT_EQ(ended->CloseReason, "云端中继子协议无效");
      }
      ASSERT_TRUE(clock_.WaitForWaiters(1, testsupport::kStateWait));
      EXPECT_FALSE(manager_->relayIsOnline());
      // Stops 1 ms short of the wait. For attempt 3 that is 7.999 s with four dials made; the last
      // millisecond brings the fifth, which has index 4.
      clock_.Advance(waits[attempt] - 1ms);
      EXPECT_EQ(standin_->Dials().size(), attempt + 1);
      clock_.Advance(1ms);
      ASSERT_TRUE(standin_->WaitForDial(attempt + 1));
    }
    const std::string log = sink_->Text();
    EXPECT_NE(log.find(mode == RelayStandInMode::kRefuse ? "云端拒绝节点连接: HTTP 401" : "云端中继协议无效"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(secret_), std::string::npos) << log;
    stop();
  }
}

// A handler that holds each request until the test lets it go, by request id.
class HeldRequests {
 public:
  // Counts itself in, sleeps until its id is released or its context ends, and counts itself out.
  // The end of a context does not signal the condition variable, so a cancelled handler needs
  // Poke() to notice it.
  RelayResponse Hold(const base::Context& ctx, const RelayRequest& request) {
    std::unique_lock lock(mu_);
    ++running_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_.contains(request.RequestID) || ctx.Done(); });
    --running_;
    changed_.notify_all();
    return {.Status = 200, .ContentType = "text/plain", .Body = request.RequestID};
  }
  // A released id stays in the map, so releasing it again does no harm and releasing it early lets
  // the request through on arrival.
  void Release(const std::string& id) {
    std::lock_guard lock(mu_);
    released_.insert({id, true});
    changed_.notify_all();
  }
  // Waits for exactly n, not at least n, so it can follow the count down as well as up.
  bool WaitForRunning(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, testsupport::kStateWait, [&] { return running_ == n; });
  }
  // Wakes waiting handlers to look at their contexts again.
  void Poke() {
    // Holding the lock keeps the wake-up from falling between a handler's look at its context and
    // its going to sleep, where it would be lost.
    std::lock_guard lock(mu_);
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, bool> released_;
  // Handlers inside Hold at this moment; guarded by mu_, like released_.
  int running_ = 0;
};

TEST_F(ConnectorTest, SixteenRequestsRunAtOnceAndAnswersLeaveInCompletionOrder) {
  HeldRequests held;
  handler_ = [&held](const base::Context& ctx, const RelayRequest& request) {
    return held.Hold(ctx, request);
  };
  connect();
  for (int n = 1; n <= 16; ++n)
    ASSERT_TRUE(standin_->Send(0, frame(requestID(n), "GET", "/api/mobile/directory")));
  // All sixteen must be inside the handler first, otherwise the next request might still find a
  // free place.
  ASSERT_TRUE(held.WaitForRunning(16));

  // The refusal is message 1 although sixteen requests came before it, because none of those has
  // an answer yet.
  Answer refused = ask(0, frame(requestID(17), "GET", "/api/mobile/directory"), 1);
  EXPECT_EQ(refused.RequestID, requestID(17));
  EXPECT_EQ(refused.Status, 429);
  EXPECT_EQ(refused.Body, errorBody("本地节点正在处理过多请求"));

  held.Release(requestID(9));
  auto dial = standin_->WaitForMessages(0, 2);
  ASSERT_TRUE(dial);
  EXPECT_EQ(parseAnswer(dial->Messages[1]).RequestID, requestID(9));
  // Request 9 has left the handler, so the next request can take its place and bring the count
  // back to sixteen.
  ASSERT_TRUE(held.WaitForRunning(15));
  ASSERT_TRUE(standin_->Send(0, frame(requestID(18), "GET", "/api/mobile/directory")));
  ASSERT_TRUE(held.WaitForRunning(16));

  // Neither the order of arrival nor of the ids. Each answer is awaited before the next release,
  // which makes the order certain; messages 1 and 2 are already used, so i = 0 looks for message 3
  // at index 2.
  const int order[] = {3, 18, 1};
  for (size_t i = 0; i < std::size(order); ++i) {
    held.Release(requestID(order[i]));
    auto answered = standin_->WaitForMessages(0, 3 + i);
    ASSERT_TRUE(answered);
    EXPECT_EQ(parseAnswer(answered->Messages[2 + i]).RequestID, requestID(order[i]));
  }
  // Lets the remaining requests finish; ids 1, 3 and 9 are released a second time without effect.
  for (int n = 1; n <= 16; ++n) held.Release(requestID(n));
  auto all = standin_->WaitForMessages(0, 18);
  ASSERT_TRUE(all);
  // Sixteen first requests, the refused one and request 18 make eighteen answers, none lost or
  // doubled.
  EXPECT_EQ(all->Messages.size(), 18u);
}

TEST_F(ConnectorTest, TheHandlersAnswersAreCheckedBeforeTheyLeave) {
  // Changed by the test only between requests: ask() returns after the answer has come, so the
  // handler is not reading them then.
  RelayResponse next;
  bool throws = false;
  handler_ = [&](const base::Context&, const RelayRequest&) {
    if (throws) throw std::runtime_error("handler broke");
    return next;
  };
  connect();
  struct Case {
    std::string name;
    RelayResponse returned;
    bool throws;
    Answer want;
  };
  // Exactly the limit, 6,291,456 bytes, counted before base64 makes 8 MiB of it.
  const std::string big(6 * 1024 * 1024, 'b');
  // The statuses sit on both sides of each bound: 0 and 600 are replaced, 100 and 599 pass. The
  // request id in the wanted answers stays empty, as the loop compares against the id it sent.
  const Case cases[] = {
      {"within the limit",
       {.Status = 200, .ContentType = "image/png", .Body = big},
       false,
       {"", 200, "image/png", big}},
      {"one byte over",
       {.Status = 200, .ContentType = "image/png", .Body = big + "b"},
       false,
       {"", 413, "application/json", errorBody("本地节点响应内容过大")}},
      {"status 0", {.Status = 0}, false, {"", 500, "application/json", errorBody("本地节点返回了无效状态")}},
      {"status 600",
       {.Status = 600},
       false,
       {"", 500, "application/json", errorBody("本地节点返回了无效状态")}},
      {"status 100", {.Status = 100, .ContentType = "text/plain"}, false, {"", 100, "text/plain", ""}},
      {"status 599", {.Status = 599, .ContentType = "text/plain"}, false, {"", 599, "text/plain", ""}},
      {"a throw", {}, true, {"", 500, "application/json", errorBody("本地节点暂时无法处理请求")}},
      {"nothing written", {.Status = 204}, false, {"", 204, "application/octet-stream", ""}},
      {"another request id",
       {.RequestID = requestID(99), .Status = 201},
       false,
       {"", 201, "application/octet-stream", ""}},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next = c.returned;
    throws = c.throws;
    const std::string id = requestID(static_cast<int>(++n));
    Answer answer = ask(0, frame(id, "GET", "/api/mobile/directory"), n);
    // Holds for the row whose handler returns id 99 too: the request's own id replaces it.
    EXPECT_EQ(answer.RequestID, id);
    EXPECT_EQ(answer.Status, c.want.Status);
    EXPECT_EQ(answer.ContentType, c.want.ContentType);
    EXPECT_EQ(answer.Body.size(), c.want.Body.size());
    // A plain comparison inside EXPECT_TRUE, so a mismatch does not print two bodies of 6 MiB.
    EXPECT_TRUE(answer.Body == c.want.Body);
  }
  // Index 7 is the eighth row, the 204 with nothing written. The raw text shows that its body is
  // sent as an empty string rather than as null or left out.
  const std::string text = standin_->Dials()[0].Messages[7];
  EXPECT_NE(text.find(R"("content_type":"application/octet-stream","body":""})"), std::string::npos) << text;
}

TEST_F(ConnectorTest, ShutdownDuringAWaitReturnsWithoutAnotherAttempt) {
  // Set before the first dial, so that attempt already fails and leads to a reconnect wait.
  standin_->SetMode(RelayStandInMode::kRefuse);
  connect();
  // The connector is inside its wait when stop() comes. The clock is not moved again, so only the
  // cancelled context can end that wait.
  ASSERT_TRUE(clock_.WaitForWaiters(1, testsupport::kStateWait));
  stop();
  EXPECT_TRUE(returned_);
  EXPECT_EQ(standin_->Dials().size(), 1u);
}

TEST_F(ConnectorTest, ShutdownDuringAReadCancelsTheRequestsAndReturnsOnceTheyReturned) {
  HeldRequests held;
  std::atomic<bool> handler_returned = false;
  handler_ = [&](const base::Context& ctx, const RelayRequest& request) {
    // Wakes the held handler when its context ends. Without it the handler would sleep on, Run
    // would keep waiting for the task and stop() would not return.
    auto cancelled = ctx.OnDone([&held] { held.Poke(); });
    RelayResponse response = held.Hold(ctx, request);
    handler_returned = true;
    return response;
  };
  connect();
  ASSERT_TRUE(standin_->Send(0, frame(requestID(1), "GET", "/api/mobile/directory")));
  ASSERT_TRUE(held.WaitForRunning(1));
  stop();
  // Read after the join, so true here means that Run waited for the handler before it returned.
  EXPECT_TRUE(handler_returned);
  EXPECT_FALSE(manager_->relayIsOnline());
  auto ended = standin_->WaitForEnd(0);
  ASSERT_TRUE(ended);
  // The handler did return a response, but too late: nothing was sent on the ended connection.
  EXPECT_TRUE(ended->Messages.empty());
  EXPECT_EQ(standin_->Dials().size(), 1u);
}

// Only the scheme changes; host and port stay as they are, with or without TLS.
TEST(RelayURL, TheSchemeBecomesTheWebSocketOne) {
  EXPECT_EQ(nodeRelayURL("https://cloud.example:8443"), "wss://cloud.example:8443/v1/node/connect");
  EXPECT_EQ(nodeRelayURL("http://127.0.0.1:9000"), "ws://127.0.0.1:9000/v1/node/connect");
}

}  // namespace
}  // namespace velmar::cloudnode
