// The chairman's edits and commands through the running velmar program, with the scriptable model
// server behind a team of two ("p1" and "p2") and the sqlite3 program reading state.db: resending an
// interrupted message edited, the self-review and the manual context compression, what each refuses
// (with state.db unchanged), and that the agent's queue keeps moving after each of them.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/e2e/webui_calls.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using store::testing::At;
using testsupport::OpenAIScript;

// The whole body of the 409 answer, with its final newline, because the tests compare bodies by
// equality and not by search.
constexpr std::string_view kAgentWorking = "{\"error\":\"该员工正在工作，请稍后再试\"}\n";

// Fixture with one conversation, conv-1, seeded before the program starts. A derived fixture
// changes the start in two ways: SeedMore adds records, and extra_env_ adds variables. The child
// sits in an optional so that a test can drop it and call Serve again on the same state.db.
class CommandsProgram : public testing::ModelProgram {
 protected:
  // The order matters: the records have to be in state.db before Serve starts the program that
  // reads them, and a derived fixture must set its own fields before it calls this.
  void SetUp() override {
    StartModel();
    std::filesystem::create_directories(home_.path() / "workspace");
    Seed([this](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.WorkspacePath = home_.File("workspace");
      // The baseline for the effort checks: a self-review asking for "high" changes it, while a
      // compression leaves it at "medium".
      c.ReasoningEffort = "medium";
      // p1 has to stay first, since a self-review with an empty agent_id is expected to pick the
      // first participant.
      c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林"},
                        {.ID = "p2", .EmployeeID = "e2", .Type = "004", .Name = "小王"}};
      // ok gathers the result of each write. After the first failure the && skips the remaining
      // writes and SeedMore, and the lambda returns false.
      bool ok = s.CreateConversation({}, c).has_value();
      for (const auto& [id, name] : {std::pair{"e1", "小林"}, std::pair{"e2", "小王"}}) {
        domain::Employee e{.ID = id, .Name = name, .Role = "employee"};
        e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是开发。"};
        ok = ok && s.CreateEmployee({}, e);
      }
      return ok && SeedMore(s);
    });
    Serve();
  }

  // Further records of a test, written before the program starts.
  virtual bool SeedMore(store::SQLiteStore&) { return true; }

  // Kept apart from SetUp so that a test can start the program a second time. Because map::insert
  // leaves existing keys alone, extra_env_ can add a variable but cannot override one that
  // Offline() already set.
  void Serve() {
    std::map<std::string, std::string> env = Offline();
    env.insert(extra_env_.begin(), extra_env_.end());
    auto [child, health] = StartServing(env);
    // The child is stored before the health check, so that a failed start can still print its
    // output and TearDown still ends it.
    running_.emplace(std::move(child));
    ASSERT_TRUE(health.has_value()) << running_->Output();
  }

  // Stalled model answers are released first, so that no model call is left hanging when the child
  // is dropped. The null check covers a SetUp that stopped before there was a model server.
  void TearDown() override {
    if (model_) model_->ReleaseStalls();
    running_.reset();
    ModelProgram::TearDown();
  }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  testsupport::HttpResponse Call(std::string_view method, const std::string& target, const std::string& body = "") {
    return testing::Call(Addr(), method, target, body);
  }
  // For calls that must succeed. A wrong status is a non-fatal failure, and a body that does not
  // parse becomes a default Json, so the calling test runs on to its own checks.
  base::Json Post(const std::string& target, const std::string& body) {
    testsupport::HttpResponse resp = Call("POST", target, body);
    EXPECT_EQ(resp.status, 200) << target << " " << resp.body << running_->Output();
    auto json = base::ParseJson(resp.body);
    return json ? *json : base::Json();
  }

  // A text of an answer; empty when it is absent or not a text.
  static std::string Str(const base::Json& value) { return value.is_string() ? value.get<std::string>() : ""; }

  // Reads the status once, so it suits a state that is already settled; a run that is still moving
  // needs RunStatusBecomes. The table and ID go into the SQL unescaped and must be plain names.
  std::string Status(std::string_view table, const std::string& id) {
    return Sql("SELECT status FROM " + std::string(table) + " WHERE id = '" + id + "';");
  }
  // Needed because a run goes on after the HTTP answer that announced it. Callers compare the
  // returned text with the wanted status again, so a failure prints what was really there.
  std::string RunStatusBecomes(const std::string& id, std::string_view want) {
    return WaitSql("SELECT status FROM runs WHERE id = '" + id + "';", want);
  }
  // Sets a run's status, as the engine would have written it.
  void SetRunStatus(const std::string& id, std::string_view status) {
    // The status is held twice, in its own column and inside value_json. Both are set so that the
    // record says the same whichever of them the program reads.
    Sql("UPDATE runs SET status = '" + std::string(status) + "', value_json = json_set(value_json, '$.status', '" +
        std::string(status) + "') WHERE id = '" + id + "';");
  }

  // Every row of the conversations' history, for before-and-after comparisons.
  std::string Dump() {
    // Comparing value_json catches a change inside a record as well as an added or removed row;
    // events are compared by ID alone. The ORDER BY clauses make equal contents give equal text.
    return Sql(
        "SELECT id, value_json FROM conversations ORDER BY id; SELECT id, value_json FROM messages ORDER BY id;"
        "SELECT id, value_json FROM conversation_turns ORDER BY id; SELECT id, value_json FROM runs ORDER BY id;"
        "SELECT id FROM events ORDER BY id; SELECT * FROM conversation_items ORDER BY 1;");
  }

  // A chat message to p1 whose answer streams until the chairman stops it; its message answer,
  // once the run is "cancelled".
  base::Json InterruptedMessage(const std::string& extra_body = "") {
    // The script is queued before the message is posted, since the run may call the model at once.
    model_->Enqueue(OpenAIScript().Text("我先看看").Stall());
    // Counted beforehand so that the wait below is for one request more, however many the test has
    // already caused.
    const size_t requests = model_->RequestCount();
    // extra_body is spliced in behind the content and must therefore begin with a comma:
    // ,"reasoning_effort":"high" gives
    // {"agent_id":"p1","content":"原来的话","reasoning_effort":"high"}. Left empty, it still yields
    // valid JSON.
    base::Json sent = Post("/api/conversations/conv-1/messages", R"({"agent_id":"p1","content":"原来的话")" +
                                                                    extra_body + "}");
    // Makes sure the cancel meets a run that is inside its model call and not one that is still
    // queued.
    EXPECT_TRUE(model_->WaitForRequests(requests + 1, 30s)) << running_->Output();
    const std::string run_id = Str(sent["run"]["id"]);
    Post("/api/runs/" + run_id + "/cancel", "");
    EXPECT_EQ(RunStatusBecomes(run_id, "cancelled"), "cancelled") << running_->Output();
    // This answer dates from before the cancel: its IDs are good for later lookups, but its
    // statuses are out of date.
    return sent;
  }

  std::map<std::string, std::string> extra_env_;  // added to the program's environment
  std::optional<testsupport::ChildProcess> running_;
};

TEST_F(CommandsProgram, AnInterruptedMessageIsResentEditedAndItsTurnReplaced) {
  // "high" differs from the conversation's "medium", so the check on the new turn can tell an
  // effort carried over from the old turn from one taken from the conversation.
  const base::Json sent = InterruptedMessage(R"(,"reasoning_effort":"high","tool_permission_mode":"default")");
  const std::string old_turn = Str(sent["turn"]["id"]);
  const std::string old_message = Str(sent["message"]["id"]);
  const std::string old_run = Str(sent["run"]["id"]);
  // The rewrite request carries only content, so a sender name written straight into the old turn
  // can reach the new one only by being copied.
  Sql("UPDATE conversation_turns SET value_json = json_set(value_json, '$.source.senderName', '董事长') WHERE id = '" +
      old_turn + "';");
  // Without this, the later count of zero events for the old run would prove nothing, as there
  // might never have been any.
  ASSERT_NE(Sql("SELECT COUNT(*) FROM events WHERE run_id = '" + old_run + "';"), "0");

  // Opened before the rewrite so that the events it causes arrive on this connection.
  testsupport::RawHttpConn stream = testing::OpenConversationStream(Addr(), "conv-1");
  model_->Enqueue(OpenAIScript::TextAnswer("改好了"));
  const base::Json answer =
      Post("/api/conversations/conv-1/turns/" + old_turn + "/rewrite", R"({"content":"edited"})");
  const std::string turn_id = Str(answer["turn"]["id"]);
  // The new turn gets an ID of its own, "turn-" and 24 hex digits, and does not take over the old
  // one.
  EXPECT_TRUE(RE2::FullMatch(turn_id, "turn-[0-9a-f]{24}")) << answer.dump();
  EXPECT_EQ(answer["message"]["turnId"], turn_id);
  EXPECT_EQ(answer["turn"]["status"], "queued");
  EXPECT_EQ(answer["turn"]["agentId"], "p1");
  ASSERT_TRUE(answer.contains("run")) << answer.dump();
  const std::string run_id = Str(answer["run"]["id"]);

  // SQLite's || joins the four counts as text, in the order message, turn, runs, events. "0000"
  // means all are gone, while "1000" would mean that only the old message was left.
  const std::string gone = "SELECT (SELECT COUNT(*) FROM messages WHERE id = '" + old_message +
                           "') || (SELECT COUNT(*) FROM conversation_turns WHERE id = '" + old_turn +
                           "') || (SELECT COUNT(*) FROM runs WHERE json_extract(value_json, '$.turnId') = '" +
                           old_turn + "' OR id = '" + old_run + "') || (SELECT COUNT(*) FROM events WHERE run_id = '" + old_run +
                           "');";
  EXPECT_EQ(Sql(gone), "0000");
  // A NULL in any of the three places makes the whole joined value NULL, so one field that was not
  // carried over is enough to fail the comparison.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.reasoningEffort') || '|' || "
                "json_extract(value_json, '$.toolPermissionMode') || '|' || "
                "json_extract(value_json, '$.source.senderName') FROM conversation_turns WHERE id = '" + turn_id + "';"),
            "high|default|董事长");

  const std::string events = testing::ReadUntil(stream, "event: run.completed");
  // The search for the turn ID starts at this position, so a mention of it earlier in the stream
  // does not count.
  const size_t added = events.find("event: message.added");
  ASSERT_NE(added, std::string::npos) << events;
  EXPECT_NE(events.find(turn_id, added), std::string::npos) << events;
  EXPECT_EQ(RunStatusBecomes(run_id, "completed"), "completed") << running_->Output();
  EXPECT_EQ(Status("conversation_turns", turn_id), "completed");
}

TEST_F(CommandsProgram, ARewriteBehindARunningTurnWaitsItsTurn) {
  // The stalled answer keeps p1 busy, which is what forces the second message to wait.
  model_->Enqueue(OpenAIScript().Text("长任务").Stall());
  const base::Json first = Post("/api/conversations/conv-1/messages", R"({"agent_id":"p1","content":"一"})");
  ASSERT_TRUE(model_->WaitForRequests(1, 30s));
  const base::Json second = Post("/api/conversations/conv-1/messages", R"({"agent_id":"p1","content":"二"})");
  // An answer without "run" is the sign that the turn was stored but not started, because the
  // agent has another turn in progress.
  ASSERT_FALSE(second.contains("run"));
  const std::string waiting = Str(second["turn"]["id"]);
  // The chairman withdrew the waiting message.
  Sql("UPDATE conversation_turns SET status = 'cancelled', value_json = json_set(value_json, '$.status', "
      "'cancelled') WHERE id = '" + waiting + "';");

  // The withdrawn turn can be rewritten even though p1 is still working; the replacement joins the
  // queue and does not start beside the running turn.
  const base::Json answer = Post("/api/conversations/conv-1/turns/" + waiting + "/rewrite", R"({"content":"二改"})");
  EXPECT_FALSE(answer.contains("run")) << answer.dump();
  EXPECT_EQ(Status("conversation_turns", Str(answer["turn"]["id"])), "queued");

  // Once the running turn ends, the rewritten one starts.
  model_->Enqueue(OpenAIScript::TextAnswer("二改收到"));
  // The answer for the rewritten turn is already queued by now, as this cancel frees p1 and the
  // next model call may follow at once.
  Post("/api/runs/" + Str(first["run"]["id"]) + "/cancel", "");
  model_->ReleaseStalls();
  EXPECT_EQ(WaitSql("SELECT status FROM conversation_turns WHERE id = '" + Str(answer["turn"]["id"]) + "';",
                    "completed"),
            "completed")
      << running_->Output();
}

// Turns of p1, oldest first: a completed chat turn, a cancelled board turn, an interrupted chat turn
// and the latest one, interrupted too, whose run the cases set; and an interrupted chat turn of
// another conversation.
class RewriteRefusals : public CommandsProgram {
 protected:
  // The numbers are the order in time: in conv-1, done is 1, board 2, old 3 and active 4, so
  // turn-active is the latest. turn-other, at 5, belongs to conv-2 and does not count as a later
  // turn of conv-1.
  bool SeedMore(store::SQLiteStore& s) override {
    domain::Conversation other = store::testing::MakeConversation("conv-2");
    other.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林"}};
    domain::Conversation broken = store::testing::MakeConversation("conv-3");
    // conv-3 gets no turns: the refusal test needs only its row, whose value_json it then breaks.
    bool ok = s.CreateConversation({}, other) && s.CreateConversation({}, broken);
    ok = ok && Turn(s, "conv-1", "done", 1, "human", "completed") && Turn(s, "conv-1", "board", 2, "board", "cancelled") &&
         Turn(s, "conv-1", "old", 3, "human", "cancelled") && Turn(s, "conv-1", "active", 4, "human", "cancelled") &&
         Turn(s, "conv-2", "other", 5, "human", "cancelled");
    return ok;
  }

  // Turn "turn-<name>" of p1 with its trigger "msg-<name>" and its run "run-<name>", all in status.
  static bool Turn(store::SQLiteStore& s, const std::string& conversation_id, const std::string& name, int at,
                   std::string_view kind, std::string_view status) {
    // Built first because the turn below names this message's ID as its source.
    const domain::Message m = store::testing::MakeMessage("msg-" + name, conversation_id, "p1", "user", "", At(at));
    // A "human" turn gets the channel "chat", and another kind is its own channel, so "board"
    // gives board and board. With at = 3 the turn is created and started at At(3) and finished at
    // At(4).
    const domain::ConversationTurn turn{.ID = "turn-" + name,
                                        .ConversationID = conversation_id,
                                        .AgentID = "p1",
                                        .Source = {.Kind = std::string(kind),
                                                   .Channel = kind == "human" ? "chat" : std::string(kind),
                                                   .SourceMessageID = m.ID},
                                        .Status = std::string(status),
                                        .CreatedAt = At(at),
                                        .StartedAt = At(at),
                                        .FinishedAt = At(at + 1)};
    const domain::Run run{.ID = "run-" + name,
                          .ConversationID = conversation_id,
                          .AgentID = "p1",
                          .TurnID = turn.ID,
                          .Status = std::string(status),
                          .CreatedAt = At(at),
                          .StartedAt = At(at),
                          .FinishedAt = At(at + 1)};
    // The run is written after the turn it points to, and not at all if the turn and its message
    // could not be stored.
    return s.CreateConversationTurnWithMessage({}, turn, m) && s.CreateRun({}, run);
  }
};

// The cases run in order on one state.db, and a status set on run-active stays for those after it.
// "unknown turn" sets it to cancelled again, so "empty content" meets a turn whose run has ended
// and is refused for its content alone. Keep this in mind when adding or moving a case.
TEST_F(RewriteRefusals, EachRefusalAnswersItsTextAndChangesNothing) {
  const std::string kNotLatest = "{\"error\":\"仅能修改当前最新且已中断的用户消息\"}\n";
  const std::string kRunNotEnded = "{\"error\":\"该消息对应的运行尚未结束，暂不能修改\"}\n";
  const std::string kNotFound = "{\"error\":\"未找到对应的会话或轮次\"}\n";
  const struct {
    std::string name;
    std::string setup_sql;  // run before the request (and before the dump)
    std::string path;       // after /api/conversations/
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"completed turn", "", "conv-1/turns/turn-done/rewrite", R"({"content":"x"})", 409, kNotLatest},
      {"cancelled board turn", "", "conv-1/turns/turn-board/rewrite", R"({"content":"x"})", 409, kNotLatest},
      {"a later turn follows", "", "conv-1/turns/turn-old/rewrite", R"({"content":"x"})", 409, kNotLatest},
      {"run queued", "queued", "conv-1/turns/turn-active/rewrite", R"({"content":"x"})", 409, kRunNotEnded},
      {"run running", "running", "conv-1/turns/turn-active/rewrite", R"({"content":"x"})", 409, kRunNotEnded},
      {"run waiting_permission", "waiting_permission", "conv-1/turns/turn-active/rewrite", R"({"content":"x"})", 409,
       kRunNotEnded},
      {"run cancelling", "cancelling", "conv-1/turns/turn-active/rewrite", R"({"content":"x"})", 409, kRunNotEnded},
      {"unknown turn", "cancelled", "conv-1/turns/turn-nope/rewrite", R"({"content":"x"})", 404, kNotFound},
      {"turn of another conversation", "", "conv-1/turns/turn-other/rewrite", R"({"content":"x"})", 404, kNotFound},
      {"blank turn ID (the body is not read)", "", "conv-1/turns/%20%20/rewrite", "{", 400,
       "{\"error\":\"缺少会话或轮次 ID\"}\n"},
      {"empty content", "", "conv-1/turns/turn-active/rewrite", R"({"content":"  "})", 400,
       "{\"error\":\"请输入消息内容或添加附件\"}\n"},
      {"any other failure", "", "conv-3/turns/turn-x/rewrite", R"({"content":"x"})", 500,
       "{\"error\":\"修改消息失败，请稍后重试\"}\n"},
  };
  // The conversation the last case reads can no longer be decoded.
  Sql("UPDATE conversations SET value_json = '{' WHERE id = 'conv-3';");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // setup_sql holds a status for run-active, such as "queued", and not a statement. Left empty,
    // it keeps whatever status an earlier case set.
    if (!c.setup_sql.empty()) SetRunStatus("run-active", c.setup_sql);
    // Taken after the status change, so that a difference in the second dump can come only from
    // the request.
    const std::string before = Dump();
    testsupport::HttpResponse resp = Call("POST", "/api/conversations/" + c.path, c.body);
    EXPECT_EQ(resp.status, c.status);
    EXPECT_EQ(resp.body, c.answer);
    EXPECT_EQ(Dump(), before);
  }
  // Checked once for all cases: no refused rewrite may have led to a model call.
  EXPECT_EQ(model_->RequestCount(), 0u);
}

TEST_F(CommandsProgram, ASelfReviewReviewsTheFirstParticipantIntoItsFile) {
  testsupport::RawHttpConn stream = testing::OpenConversationStream(Addr(), "conv-1");
  model_->Enqueue(OpenAIScript::TextAnswer("自审结论：工具齐全。"));
  // The empty agent_id leaves the choice to the program, and "high" differs from the seeded
  // "medium" so that its effect on the conversation shows.
  const base::Json answer = Post("/api/conversations/conv-1/self-review",
                                 R"({"agent_id":"","reasoning_effort":"high","prompt":"看工具"})");
  const std::string run_id = Str(answer["run"]["id"]);
  EXPECT_TRUE(run_id.starts_with("run-")) << answer.dump();
  EXPECT_EQ(answer["run"]["agentId"], "p1");
  EXPECT_EQ(answer["run"]["conversationId"], "conv-1");
  EXPECT_EQ(answer["run"]["status"], "queued");

  const std::string events = testing::ReadUntil(stream, "event: self_review.completed");
  const size_t started = events.find("event: self_review.started");
  const size_t delta = events.find("event: self_review.delta");
  const size_t completed = events.find("event: self_review.completed");
  ASSERT_NE(completed, std::string::npos) << events << running_->Output();
  // A missing event cannot slip through: find then gives npos, the largest size_t. Without
  // "started" this comparison fails, and without "delta" the next one does.
  EXPECT_LT(started, delta);
  EXPECT_LT(delta, completed);
  // Searches only from the completed event on, and [^"]* keeps the match inside one JSON string,
  // so the file name must be the end of the path.
  EXPECT_TRUE(RE2::PartialMatch(events.substr(completed), R"re("path":"[^"]*self-review-conv-1\.md")re"))
      << events.substr(completed);
  EXPECT_EQ(RunStatusBecomes(run_id, "completed"), "completed");
  // Private like every state file beside config.yaml.
  const std::filesystem::path review = home_.path() / ".velmar" / "self-review-conv-1.md";
  ASSERT_TRUE(std::filesystem::exists(review));
  // The mask leaves the nine permission bits. 0600 is read and write for the owner and nothing for
  // group or others; a file made with 0644 would fail here.
  const int mode = static_cast<int>(std::filesystem::status(review).permissions() & std::filesystem::perms::all);
  EXPECT_EQ(mode, 0600) << std::oct << mode;

  // The effort asked for is written to the conversation too, in contrast to a compression, which
  // puts it on the turn alone.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.reasoningEffort') FROM conversations WHERE id = 'conv-1';"), "high");
  // json_extract gives a JSON true as 1, hence the "1" between the role and the text.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.role') || '|' || json_extract(value_json, '$.contextOnly') || '|' || "
                "json_extract(value_json, '$.content[0].text') FROM messages WHERE agent_id = 'p1';"),
            "system|1|<system message> 用户启动了会话自审。");
  const std::string turn = Sql("SELECT id FROM conversation_turns WHERE agent_id = 'p1';");
  EXPECT_TRUE(RE2::FullMatch(turn, "turn-[0-9a-f]{24}")) << turn;
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.source.kind') || '|' || json_extract(value_json, '$.source.channel') "
                "|| '|' || json_extract(value_json, '$.reasoningEffort') FROM conversation_turns;"),
            "system_action|self_review|high");
  // Fatal, because the next line reads the first request and there must be one.
  ASSERT_EQ(model_->RequestCount(), 1u);
  EXPECT_NE(model_->Requests()[0].body.find("看工具"), std::string::npos);
}

// The refusals come first, while conv-1 has no turns or messages. Several queries below have no
// WHERE clause and count on p2's compression having stored the only turn and the only message.
TEST_F(CommandsProgram, ACompressionIsStoredQueuedAndRunsToItsEnd) {
  const struct {
    std::string agent;
    std::string answer;
  } refusals[] = {
      {"", "{\"error\":\"请先选择需要压缩上下文的员工\"}\n"},
      {" group ", "{\"error\":\"请先选择需要压缩上下文的员工\"}\n"},
      {"p9", "{\"error\":\"当前会话中没有这个员工\"}\n"},
  };
  // An agent_id of " group " is answered like an empty one, in spite of the blanks around it,
  // while p9 is well formed but names no participant.
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.agent);
    const std::string before = Dump();
    testsupport::HttpResponse resp =
        Call("POST", "/api/conversations/conv-1/compress", R"({"agent_id":")" + c.agent + R"("})");
    EXPECT_EQ(resp.status, 400);
    EXPECT_EQ(resp.body, c.answer);
    EXPECT_EQ(Dump(), before);
  }

  testsupport::RawHttpConn stream = testing::OpenConversationStream(Addr(), "conv-1");
  // As the web UI sends it: no reasoning effort of its own.
  const base::Json answer = Post("/api/conversations/conv-1/compress", R"({"agent_id":"p2","reasoning_effort":""})");
  const std::string run_id = Str(answer["run"]["id"]);
  EXPECT_EQ(answer["run"]["agentId"], "p2");
  EXPECT_EQ(answer["run"]["status"], "queued");
  // The inner SELECT finds the single turn stored so far, so the comparison yields 1 only if the
  // run points to that turn.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.turnId') = (SELECT id FROM conversation_turns) FROM runs WHERE id = '" +
                run_id + "';"),
            "1");

  // Reads on to the end of the run, which comes after the compression's own completed event, so
  // that the order of all three events can be checked.
  const std::string events = testing::ReadUntil(stream, "event: run.completed");
  const size_t started = events.find("event: context_compression.started");
  const size_t completed = events.find("event: context_compression.completed");
  ASSERT_NE(events.find("event: run.completed"), std::string::npos) << events << running_->Output();
  EXPECT_LT(started, completed);
  EXPECT_LT(completed, events.find("event: run.completed"));
  EXPECT_EQ(RunStatusBecomes(run_id, "completed"), "completed");
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.reasoningEffort') FROM conversations WHERE id = 'conv-1';"),
            "medium");
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.source.kind') || '|' || json_extract(value_json, '$.source.channel') "
                "FROM conversation_turns;"),
            "system_action|context_compression");
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.content[0].text') FROM messages;"),
            "<system message> 用户启动了手动上下文压缩。");

  // An effort asked for goes on the turn; neither the endpoint nor the run changes the
  // conversation's.
  const base::Json low = Post("/api/conversations/conv-1/compress", R"({"agent_id":"p1","reasoning_effort":"low"})");
  // By now p2's turn is stored as well, so this query has to name the agent.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.reasoningEffort') FROM conversation_turns WHERE agent_id = 'p1';"),
            "low");
  // The run must have ended before the conversation is read again, or a late change by it would go
  // unnoticed.
  EXPECT_EQ(RunStatusBecomes(Str(low["run"]["id"]), "completed"), "completed");
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.reasoningEffort') FROM conversations WHERE id = 'conv-1';"),
            "medium");
}

// A provider that has not answered yet when the chairman stops the run: the cancel is what was
// asked for, so it is logged as information, not as an error.
TEST_F(CommandsProgram, AChairmansCancelBeforeTheModelAnswersIsNoError) {
  // With Stall() after some text the stream is already open. Here the server holds back even the
  // headers, so the cancel arrives while the run is still creating its model stream.
  OpenAIScript silent;
  silent.stall_before_headers = true;
  model_->Enqueue(silent);
  const base::Json sent = Post("/api/conversations/conv-1/messages", R"({"agent_id":"p1","content":"在吗"})");
  ASSERT_TRUE(model_->WaitForRequests(1)) << running_->Output();
  const std::string run_id = Str(sent["run"]["id"]);
  Post("/api/runs/" + run_id + "/cancel", "");
  EXPECT_EQ(RunStatusBecomes(run_id, "cancelled"), "cancelled") << running_->Output();
  // The cancelled status in state.db does not prove that the log line is out yet, so the output is
  // polled for it.
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
  bool ended = false;
  // The output is looked at before the clock, so it is searched at least once, and once more after
  // the last sleep.
  while (!(ended = running_->Output().find("Agent run 已取消") != std::string::npos) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(ended) << running_->Output();
  const std::string log = running_->Output();
  EXPECT_EQ(log.find("level=ERROR"), std::string::npos) << log;
  // [^\n]* cannot cross a line end, so the level, the message and the cancel error must all stand
  // in the same log line.
  EXPECT_TRUE(RE2::PartialMatch(log, "level=INFO msg=模型流创建失败 [^\n]*error=\"[^\n]*context canceled\"")) << log;
}

TEST_F(CommandsProgram, AWorkingAgentRefusesBothCommandsAndOthersDoNot) {
  model_->Enqueue(OpenAIScript::TextAnswer("好的"));
  const base::Json sent = Post("/api/conversations/conv-1/messages", R"({"agent_id":"p1","content":"hi"})");
  const std::string run_id = Str(sent["run"]["id"]);
  // The real run has to be over before its status is overwritten below, or the program's own
  // writes would mix with the test's.
  ASSERT_EQ(RunStatusBecomes(run_id, "completed"), "completed");

  for (std::string_view status : {"queued", "running", "waiting_permission", "cancelling"}) {
    SCOPED_TRACE(status);
    // Each working state is written into the finished run's record, which covers all four without
    // holding a model call open for each.
    SetRunStatus(run_id, status);
    const std::string before = Dump();
    // Both commands are sent against the same dump, so neither may leave a turn, message or run
    // behind when refused.
    for (const std::string command : {"self-review", "compress"}) {
      testsupport::HttpResponse resp =
          Call("POST", "/api/conversations/conv-1/" + command, R"({"agent_id":"p1"})");
      EXPECT_EQ(resp.status, 409) << command;
      EXPECT_EQ(resp.body, kAgentWorking) << command;
    }
    EXPECT_EQ(Dump(), before);
  }
  // Another participant's work is not held up by p1's.
  const base::Json other = Post("/api/conversations/conv-1/compress", R"({"agent_id":"p2"})");
  // p1's run still says "cancelling" from the last pass of the loop, so p2's compression completes
  // while p1 counts as working.
  EXPECT_EQ(RunStatusBecomes(Str(other["run"]["id"]), "completed"), "completed");
}

TEST_F(CommandsProgram, TwoSelfReviewsAtOnceStartOneJob) {
  // A fallback and not one queued answer, so that a second job, if one were started, would be
  // answered too and show up in the counts below.
  model_->SetFallback(OpenAIScript::TextAnswer("自审完成"));
  std::optional<testsupport::HttpResponse> answers[2];
  {
    // Each thread fills its own slot, and both jthreads join at the end of the block, so the two
    // answers are complete before they are read.
    std::jthread a([&] { answers[0] = Call("POST", "/api/conversations/conv-1/self-review", R"({"agent_id":"p1"})"); });
    std::jthread b([&] { answers[1] = Call("POST", "/api/conversations/conv-1/self-review", R"({"agent_id":"p1"})"); });
  }
  // Either request may win, so the statuses are compared without regard to order: 200 then 409 is
  // as good as 409 then 200.
  std::multiset<int> statuses{answers[0]->status, answers[1]->status};
  EXPECT_EQ(statuses, (std::multiset<int>{200, 409})) << answers[0]->body << answers[1]->body;
  EXPECT_EQ(WaitSql("SELECT COUNT(*) FROM runs WHERE status = 'completed';", "1"), "1") << running_->Output();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM conversation_turns;"), "1");
  EXPECT_EQ(model_->RequestCount(), 1u);
}

// Twelve exchanges of p1 already stored, so that a compression has something to summarise.
class LongHistory : public CommandsProgram {
 protected:
  // Stores 24 messages in rising time order: exchange 3, for example, has its question at At(30)
  // and its reply at At(31). No turns or runs are added, so the tests can still query those tables
  // without naming a row.
  bool SeedMore(store::SQLiteStore& s) override {
    for (int i = 0; i < 12; ++i) {
      const std::string n = std::to_string(i);
      domain::Message question = store::testing::MakeMessage("msg-q" + n, "conv-1", "p1", "user", "", At(10 * i));
      domain::Message reply = store::testing::MakeMessage("msg-a" + n, "conv-1", "p1", "assistant", "", At(10 * i + 1));
      if (!s.AddMessage({}, question) || !s.AddMessage({}, reply)) return false;
    }
    return true;
  }
};

TEST_F(LongHistory, ACompressionWithAnEffortOfItsOwnLeavesTheConversationsEffort) {
  ASSERT_EQ(Sql("SELECT json_extract(value_json, '$.reasoningEffort') FROM conversations WHERE id = 'conv-1';"),
            "medium");
  model_->Enqueue(OpenAIScript::TextAnswer("旧话摘要"));
  const base::Json answer = Post("/api/conversations/conv-1/compress", R"({"agent_id":"p1","reasoning_effort":"high"})");
  EXPECT_EQ(RunStatusBecomes(Str(answer["run"]["id"]), "completed"), "completed") << running_->Output();
  // One call shows that there was history to summarise and that it was summarised in a single
  // request.
  EXPECT_EQ(model_->RequestCount(), 1u) << "the summary's model call";
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.reasoningEffort') FROM conversation_turns;"), "high");
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.reasoningEffort') FROM conversations WHERE id = 'conv-1';"),
            "medium");
}

// Both commands go through one program in turn, so the second pass also shows that the first left
// p1 free.
TEST_F(LongHistory, ACancelledCommandEndsCancelledAndTheNextTurnStarts) {
  for (const std::string command : {"self-review", "compress"}) {
    SCOPED_TRACE(command);
    // In the first pass this is 0. The stalled command and the waiting message then make one call
    // each, so the second pass starts from 2 and waits for a third.
    const size_t requests = model_->RequestCount();
    model_->Enqueue(OpenAIScript().Text("处理中").Stall());
    const base::Json answer = Post("/api/conversations/conv-1/" + command, R"({"agent_id":"p1"})");
    const std::string run_id = Str(answer["run"]["id"]);
    ASSERT_TRUE(model_->WaitForRequests(requests + 1, 30s)) << running_->Output();

    // A message meanwhile waits for the command.
    const base::Json waiting = Post("/api/conversations/conv-1/messages", R"({"agent_id":"p1","content":"然后呢"})");
    EXPECT_FALSE(waiting.contains("run")) << waiting.dump();
    const std::string turn_id = Str(waiting["turn"]["id"]);
    EXPECT_EQ(Status("conversation_turns", turn_id), "queued");

    // Queued before the cancel, because the waiting message's turn may call the model as soon as
    // the command has ended.
    model_->Enqueue(OpenAIScript::TextAnswer("继续"));
    // The cancel alone ends the stalled call (the server's side stalls on until the test ends).
    Post("/api/runs/" + run_id + "/cancel", "");
    EXPECT_EQ(RunStatusBecomes(run_id, "cancelled"), "cancelled") << running_->Output();
    // The waiting turn was never posted again, so its completion shows that the end of the
    // cancelled command started it.
    EXPECT_EQ(WaitSql("SELECT status FROM conversation_turns WHERE id = '" + turn_id + "';", "completed"), "completed")
        << running_->Output();
  }
}

// The program while it stops: its shutdown holds before its first step until the test creates the
// gate file, so requests are still served while the run tracker refuses new jobs.
class StoppingProgram : public CommandsProgram {
 protected:
  // The binary and the gate variable are set first because the base SetUp starts the program with
  // them.
  void SetUp() override {
    program_ = VELMAR_HELD_SHUTDOWN_BINARY;
    extra_env_ = {{"VELMAR_TEST_SHUTDOWN_GATE", gate_}};
    CommandsProgram::SetUp();
  }

  // Only the path is made here, once the base class has built home_. The file itself must not
  // exist until the test wants the shutdown to go on.
  std::string gate_ = home_.File("shutdown-gate");
};

TEST_F(StoppingProgram, ASelfReviewAcceptedWhileStoppingDoesNotHoldTheAgentAfterARestart) {
  running_->Signal(SIGTERM);
  // Polls for at most 1500 times 20 ms, which is 30 seconds; the assertion after the loop tells a
  // held shutdown from a timeout.
  for (int i = 0; i < 1500 && running_->Output().find("shutdown held") == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(running_->Output().find("shutdown held"), std::string::npos) << running_->Output();

  // The request is still answered with 200 and a queued run, although the job is refused. What is
  // stored for it is checked next.
  const base::Json answer = Post("/api/conversations/conv-1/self-review", R"({"agent_id":"p1"})");
  EXPECT_EQ(answer["run"]["status"], "queued");
  // The turn is stored as already cancelled, with a text for the user, and no run row goes with
  // it. A turn left queued or a run left unfinished could keep p1 busy after the restart.
  EXPECT_EQ(Sql("SELECT status || '|' || json_extract(value_json, '$.error') FROM conversation_turns;"),
            "cancelled|上次运行因程序关闭已中断，请重新发送消息。");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM runs;"), "0");
  // The temporary stream is closed at the end of this statement, so the gate file is on disk
  // before the wait for the exit begins.
  std::ofstream(gate_) << "go";
  ASSERT_EQ(running_->Wait(30s), 0) << running_->Output();

  // The old process is dropped before the second start, which uses the ordinary binary on the same
  // state.db.
  running_.reset();
  program_ = VELMAR_BINARY;
  Serve();
  model_->Enqueue(OpenAIScript::TextAnswer("我回来了"));
  const base::Json sent = Post("/api/conversations/conv-1/messages", R"({"agent_id":"p1","content":"在吗"})");
  // A "run" in the answer means that the message started at once and did not have to wait behind
  // the self-review.
  ASSERT_TRUE(sent.contains("run")) << sent.dump();
  EXPECT_EQ(RunStatusBecomes(Str(sent["run"]["id"]), "completed"), "completed") << running_->Output();
  // The model server lived through the restart, so a count of one shows that the self-review never
  // reached the model, before or after it.
  EXPECT_EQ(model_->RequestCount(), 1u);
}

}  // namespace
}  // namespace velmar
