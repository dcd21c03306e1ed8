// The client API under /v1 through the whole chain of the local API, over a real state.db and the
// real gateway; no run engine, so started runs stay "queued".
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "internal/assembly/local_api.h"
#include "internal/base/json.h"
#include "internal/gateway/gateway_test_util.h"
#include "tests/support/response_recorder.h"
#include "tests/support/test_store.h"

namespace velmar::api::conversations {
namespace {

using gateway::testing::At;

struct Answer {
  int status = 0;
  std::string body;
  base::Json json;  // null when the body is no JSON
};

// Each test gets its own database with two conversations: conv-1 with p1 and p2, and conv-empty
// without participants. Call passes a request straight to the handler, with no socket, and
// SeedTurn writes turns past the API, such as a completed one that could not arise here without an
// engine.
class ClientAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_NE(store_, nullptr);
    domain::Conversation c = store::testing::MakeConversation("conv-1");
    // The order counts: p1 comes first and is the one a message without an agent goes to.
    c.Participants = {{.ID = "p1", .Type = "004", .Name = "小林"}, {.ID = "p2", .Type = "004", .Name = "小王"}};
    ASSERT_TRUE(store_->CreateConversation(ctx_, c));
    domain::Conversation empty = store::testing::MakeConversation("conv-empty");
    empty.Participants.clear();
    // Makes conv-empty the more recently updated one, which the list test relies on for its order.
    empty.UpdatedAt = At(5);
    ASSERT_TRUE(store_->CreateConversation(ctx_, empty));
    server_ = assembly::LocalAPI::New({.Store = store_, .Bus = bus_, .Logger = logging::NewLogger("error", "text", &discarded_)});
    auto routes = server_->Routes();
    ASSERT_TRUE(routes);
    handler_ = std::move(*routes);
  }

  Answer Call(std::string_view method, const std::string& target, std::string body = "",
              std::string peer = "127.0.0.1:50000", std::optional<std::string> origin = {}) {
    auto r = httpserver::Request::New(std::string(method), target);
    EXPECT_TRUE(r) << target;
    // EXPECT_TRUE does not stop the function, so a target that does not parse returns here with
    // status 0, which no test expects.
    if (!r) return {};
    // The peer address decides whether a request counts as coming from this machine; the detail
    // capture cases depend on it.
    r->SetRemoteAddr(std::move(peer));
    r->Headers().Set("Host", "127.0.0.1:8765");
    if (origin) r->Headers().Set("Origin", *origin);
    if (!body.empty()) r->Headers().Set("Content-Type", "application/json");
    r->SetBody(std::move(body));
    testsupport::ResponseRecorder w;
    handler_(*r, w);
    // Plain-text bodies such as "404 page not found" do not parse and become null JSON, so those
    // tests compare body instead.
    return {w.Code(), w.Body(), base::ParseJson(w.Body()).value_or(base::Json())};
  }

  // A turn of agent with its trigger message "msg-" + id, created at At(seconds), as the gateway
  // stores one.
  void SeedTurn(const std::string& id, const std::string& agent, int seconds, std::string_view status) {
    domain::ConversationTurn turn = store::testing::MakeTurn(id, "conv-1", agent, At(seconds), status);
    // StartsReadsAndCancelsRuns expects this value in the run started from the turn.
    turn.Diagnostics.Capture = "summary";
    // Turn and message are stored together so that the message is linked to its turn, which POST
    // /v1/runs needs to find what to start.
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
        ctx_, turn,
        store::testing::MakeMessage("msg-" + id, "conv-1", agent, domain::kRoleUser, "", At(seconds))));
  }

  // Members are destroyed in reverse order: the handler and server go first, then the bus and
  // store, then the log buffer, and the directory last. Moving dir_ below store_ would drop the
  // directory while the store is still held.
  store::testing::TempDir dir_;
  base::Context ctx_;
  std::ostringstream discarded_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::shared_ptr<events::MemoryBus> bus_ = std::make_shared<events::MemoryBus>();
  std::unique_ptr<assembly::LocalAPI> server_;
  httpserver::Handler handler_;
};

TEST_F(ClientAPITest, ListsConversationsNewestFirst) {
  Answer list = Call("GET", "/v1/conversations");
  ASSERT_EQ(list.status, 200) << list.body;
  ASSERT_EQ(list.json["conversations"].size(), 2u);
  EXPECT_EQ(list.json["conversations"][0]["id"], "conv-empty");
  EXPECT_EQ(list.json["conversations"][1]["id"], "conv-1");
  EXPECT_EQ(list.json["conversations"][1]["participants"][0]["id"], "p1") << "the record's own form";

  // With both gone the list is empty; the raw body is compared because null, [] and a missing key
  // would all have size 0 through json.
  ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-1"));
  ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-empty"));
  EXPECT_EQ(Call("GET", "/v1/conversations").body, "{\"conversations\":null}\n");
}

TEST_F(ClientAPITest, CreatesTeamsWithAutomaticOrUniqueNames) {
  // No title is sent, so the team gets a numbered placeholder, here 2 existing conversations plus
  // 1, and the name source that AutomaticTeamNamer looks for.
  Answer automatic = Call("POST", "/v1/conversations", R"({"creationMode":"empty"})");
  ASSERT_EQ(automatic.status, 201) << automatic.body;
  EXPECT_EQ(automatic.json["conversation"]["nameSource"], "auto_pending");
  EXPECT_EQ(automatic.json["conversation"]["title"], "团队3") << "two conversations were there";

  // The same body is posted twice: the first takes the name in /work/a and the second meets it,
  // giving 409.
  const std::string named = R"({"title":"研发部","creationMode":"empty","workspacePath":"/work/a"})";
  EXPECT_EQ(Call("POST", "/v1/conversations", named).status, 201);
  Answer twice = Call("POST", "/v1/conversations", named);
  EXPECT_EQ(twice.status, 409);
  EXPECT_TRUE(twice.json["error"].get<std::string>().starts_with("团队名称已存在")) << twice.body;

  Answer bad_mode = Call("POST", "/v1/conversations", R"({"creationMode":"x"})");
  EXPECT_EQ(bad_mode.status, 400);
  EXPECT_EQ(bad_mode.json["error"], "请选择空团队或团队模版");
  EXPECT_EQ(Call("POST", "/v1/conversations", "{").status, 400) << "a body that does not decode";
}

TEST_F(ClientAPITest, ReadsAConversationPage) {
  struct Case {
    std::string query;
    int limit;
  };
  // 500 is capped at 100, text and 0 fall back to the default 50, and 7 is within range and kept.
  for (const Case& c : {Case{"?turnLimit=500", 100}, Case{"?turnLimit=abc", 50}, Case{"?turnLimit=0", 50},
                        Case{"", 50}, Case{"?turnLimit=7", 7}}) {
    Answer page = Call("GET", "/v1/conversations/conv-1" + c.query);
    ASSERT_EQ(page.status, 200) << c.query << page.body;
    EXPECT_EQ(page.json["pageInfo"]["turnLimit"], c.limit) << c.query;
    EXPECT_EQ(page.json["conversation"]["id"], "conv-1");
  }
  Answer missing = Call("GET", "/v1/conversations/conv-none");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{\"error\":\"not found\"}\n");
  // Here no route matches, so the answer is the plain-text 404; an unknown ID on a known route, as
  // above, gets the JSON form.
  for (const char* plain : {"/v1/conversations/conv-1/", "/v1/conversations/conv-1/turns", "/v1/conversations/"}) {
    Answer no_route = Call("GET", plain);
    EXPECT_EQ(no_route.status, 404) << plain;
    EXPECT_EQ(no_route.body, "404 page not found\n") << plain;
  }
}

TEST_F(ClientAPITest, PostsAMessageToTheFirstParticipant) {
  Answer idle = Call("POST", "/v1/conversations/conv-1/messages", R"({"text":"hi"})");
  ASSERT_EQ(idle.status, 201) << idle.body;
  EXPECT_EQ(idle.json["message"]["agentId"], "p1");
  EXPECT_EQ(idle.json["message"]["content"][0]["text"], "hi");
  const std::string turn_id = idle.json["turnId"].get<std::string>();
  // The turn ID is derived from the message ID, so a change to either form shows up here.
  EXPECT_EQ(turn_id, "turn-" + idle.json["message"]["id"].get<std::string>());
  EXPECT_EQ(idle.json["run"]["turnId"], turn_id);
  EXPECT_EQ(idle.json["run"]["agentId"], "p1");
  EXPECT_EQ(idle.json["run"]["status"], "queued");
  // The run must be in the store too, not just named in the answer.
  EXPECT_TRUE(store_->GetRun(ctx_, idle.json["run"]["id"].get<std::string>()));

  // p1 now has an active turn: the next message waits without a run.
  Answer busy = Call("POST", "/v1/conversations/conv-1/messages", R"({"text":"again"})");
  ASSERT_EQ(busy.status, 201) << busy.body;
  // The key itself must be missing, not null or empty; the waiting message still names a turn.
  EXPECT_FALSE(busy.json.contains("run")) << busy.body;
  EXPECT_FALSE(busy.json["turnId"].get<std::string>().empty());
}

TEST_F(ClientAPITest, MessageAndPendingInputRefusals) {
  struct Case {
    const char* name;
    std::string target;
    std::string body;
    std::string peer;
    std::optional<std::string> origin;
    int status;
    std::string error;
  };
  const std::string messages = "/v1/conversations/conv-1/messages";
  const std::string pending = "/v1/conversations/conv-1/pending-inputs";
  const std::string local = "127.0.0.1:50000";
  const Case cases[] = {
      {"no participants", "/v1/conversations/conv-empty/messages", R"({"text":"hi"})", local, {}, 400,
       "请先为团队创建一名员工"},
      {"unknown conversation", "/v1/conversations/conv-none/messages", R"({"text":"hi"})", local, {}, 404, "not found"},
      {"capture full", messages, R"({"text":"hi","diagnostics":{"capture":"full"}})", local, {}, 400, "诊断采集级别无效"},
      {"detail from another machine", messages, R"({"text":"hi","diagnostics":{"capture":"detail"}})", "192.0.2.7:40000",
       {}, 403, "请在本机应用中为本次运行开启详细诊断。"},
      {"blank steering text", pending, R"({"text":"  "})", local, {}, 400, "message text is required"},
      {"steering for the group", pending, R"({"text":"hi","agent_id":"group"})", local, {}, 400,
       "Agent is not in this conversation: group"},
      {"steering capture full", pending, R"({"text":"hi","diagnostics":{"capture":"full"}})", local, {}, 400,
       "诊断采集级别无效"},
      {"steering in an unknown conversation", "/v1/conversations/conv-none/pending-inputs", R"({"text":"hi"})", local,
       {}, 404, "not found"},
  };
  for (const Case& c : cases) {
    Answer answer = Call("POST", c.target, c.body, c.peer, c.origin);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
    EXPECT_EQ(answer.json["error"], c.error) << c.name;
  }
  // A refused message must leave no turn behind; one look after the loop covers the message rows
  // aimed at conv-1.
  auto turns = store_->ListConversationTurnPage(ctx_, "conv-1", {});
  ASSERT_TRUE(turns);
  EXPECT_TRUE(turns->Turns.empty()) << "nothing refused was delivered";
}

TEST_F(ClientAPITest, DetailFromThisMachineReachesTheTurn) {
  // The default peer is loopback, which is what lets detail through. The stored turn is read back
  // to show that the level was kept and not just accepted.
  Answer answer = Call("POST", "/v1/conversations/conv-1/messages", R"({"text":"hi","diagnostics":{"capture":"detail"}})");
  ASSERT_EQ(answer.status, 201) << answer.body;
  auto turn = store_->GetConversationTurn(ctx_, answer.json["turnId"].get<std::string>());
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->Diagnostics.Capture, "detail");
}

TEST_F(ClientAPITest, SteersAParticipant) {
  // The padded agent ID is accepted as p2, so it is trimmed before it is matched against the
  // participants.
  Answer answer = Call("POST", "/v1/conversations/conv-1/pending-inputs", R"({"text":"看这里","agent_id":" p2 "})");
  ASSERT_EQ(answer.status, 201) << answer.body;
  // Both keys must be present and empty; a missing key would read as null and fail the comparison.
  EXPECT_EQ(answer.json["turnId"], "");
  EXPECT_EQ(answer.json["runId"], "") << "p2 was idle";
  EXPECT_EQ(answer.json["message"]["agentId"], "p2");
  EXPECT_EQ(answer.json["message"]["content"][0]["text"], "看这里");
}

TEST_F(ClientAPITest, StartsReadsAndCancelsRuns) {
  // Three messages for three outcomes: msg-turn-q can be started, msg-turn-done belongs to a
  // finished turn, and loose has no turn at all.
  SeedTurn("turn-q", "p2", 1, domain::kRunQueued);
  SeedTurn("turn-done", "p1", 2, domain::kRunCompleted);
  ASSERT_TRUE(store_->AddMessage(ctx_, store::testing::MakeMessage("loose", "conv-1", "p1", domain::kRoleUser, "")));

  Answer no_turn = Call("POST", "/v1/runs", R"({"conversationId":"conv-1","messageId":"loose"})");
  EXPECT_EQ(no_turn.status, 400);
  EXPECT_EQ(no_turn.json["error"], "消息未关联会话轮次");
  Answer done = Call("POST", "/v1/runs", R"({"conversationId":"conv-1","messageId":"msg-turn-done"})");
  EXPECT_EQ(done.status, 400);
  EXPECT_EQ(done.json["error"], "会话轮次当前不可启动");

  // agentId is not a key of CreateRunRequest, so "x" is ignored instead of refused.
  Answer started = Call("POST", "/v1/runs", R"({"conversationId":"conv-1","messageId":"msg-turn-q","agentId":"x"})");
  ASSERT_EQ(started.status, 202) << started.body;
  const std::string run_id = started.json["runId"].get<std::string>();
  EXPECT_FALSE(run_id.empty());
  EXPECT_EQ(started.json["turnId"], "turn-q");
  EXPECT_EQ(started.json["status"], "queued");
  Answer again = Call("POST", "/v1/runs", R"({"conversationId":"conv-1","messageId":"msg-turn-q"})");
  // Comparing whole bodies covers the run ID, so a repeated start has to give the run made by the
  // first call.
  EXPECT_EQ(again.body, started.body) << "the turn's run, not a second one";

  Answer state = Call("GET", "/v1/runs/" + run_id + "/state");
  ASSERT_EQ(state.status, 200) << state.body;
  EXPECT_EQ(state.json["run"]["id"], run_id);
  EXPECT_EQ(state.json["run"]["diagnostics"], base::Json({{"capture", "summary"}}));
  EXPECT_EQ(state.json["run"]["traceOrigin"], base::Json::object());
  // An unset time is written as the first day of year 1; the run is still queued, so it has
  // neither started nor finished.
  EXPECT_EQ(state.json["run"]["startedAt"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(state.json["run"]["finishedAt"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(Call("GET", "/v1/runs/run-none/state").body, "{\"error\":\"not found\"}\n");

  // Not tracked: no engine took it.
  Answer cancel = Call("POST", "/v1/runs/" + run_id + "/cancel");
  EXPECT_EQ(cancel.status, 404);
  EXPECT_EQ(cancel.body, "{\"error\":\"not found\"}\n");
}

TEST_F(ClientAPITest, ListsARunsEventsOrNone) {
  ASSERT_TRUE(store_->CreateRun(ctx_, store::testing::MakeRun("run-1", "conv-1", "p1", "", "running", At(1))));
  // The run exists, so having no events is answered with null and not with a 404.
  EXPECT_EQ(Call("GET", "/v1/runs/run-1/events?stream=false").body, "{\"events\":null}\n");
  ASSERT_TRUE(store_->AppendEvent(
      ctx_, store::testing::MakeEvent("evt-1", "run-1", "conv-1", domain::kEventRunStarted, At(2), {{"n", 1}})));
  Answer events = Call("GET", "/v1/runs/run-1/events?stream=false");
  ASSERT_EQ(events.status, 200);
  ASSERT_EQ(events.json["events"].size(), 1u);
  EXPECT_EQ(events.json["events"][0]["id"], "evt-1");
  EXPECT_EQ(events.json["events"][0]["payload"], base::Json({{"n", 1}}));
  EXPECT_FALSE(events.json["events"][0].contains("sequence"));

  for (const char* plain : {"/v1/runs/run-1", "/v1/runs/run-1/", "/v1/runs/run-1/other", "/v1/runs/run-1/state/x"}) {
    EXPECT_EQ(Call("GET", plain).body, "404 page not found\n") << plain;
  }
  // The path exists for GET; another method gets the same plain 404 as an unknown path, not a 405.
  EXPECT_EQ(Call("POST", "/v1/runs/run-1/state").body, "404 page not found\n");
}

}  // namespace
}  // namespace velmar::api::conversations
