// The tool batch and the user's consent, through whole runs on the scriptable model server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "internal/permissions/service.h"
#include "internal/runtime/runtime_test_util.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/permission_required.h"

namespace velmar::runtime {
namespace {

using namespace std::chrono_literals;
using testing::Delivered;
using testing::OpenAIScript;

// Calls of "gate" wait until all of them have started, then end in the order given by `finish`.
struct Gate {
  std::mutex mu;  // guards started and next
  std::condition_variable cv;
  // How many calls must have arrived before one may end. Run one after another, the first call
  // would wait forever for the other two.
  int want = 3;
  int started = 0;
  // The call IDs in the order they may end. c1 is called first and ends last, so results kept in
  // finishing order would show up as c2, c3, c1. Each gate call's ID has to be listed, since
  // waiting calls index this with next.
  std::vector<std::string> finish = {"c2", "c3", "c1"};
  // The position in finish whose turn it is, and so also the number of gate calls that have ended.
  size_t next = 0;
};

// A test tool whose behaviour is a function of the call.
class FnTool final : public toolapi::Tool {
 public:
  using Fn = std::function<base::Result<domain::ToolResult>(const base::Context&, const toolapi::Execution&)>;
  // mode becomes the PermissionMode of the tool's spec: the tests use "none" for a tool that runs
  // unasked and "ask" for one the user must approve first.
  FnTool(std::string name, std::string mode, Fn fn) : name_(std::move(name)), mode_(std::move(mode)), fn_(std::move(fn)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& e) const override {
    // The calls of a batch run at the same time, so fn_ can be entered by several threads at once.
    // A function that touches the fixture's members has to lock them itself.
    return fn_(ctx, e);
  }
  toolapi::Spec Spec() const override {
    return {.Name = name_, .Description = name_ + " 工具", .Parameters = {{"type", "object"}}, .PermissionMode = mode_};
  }

 private:
  std::string name_, mode_;
  Fn fn_;
};

// The ToolCallID has to be copied from the call: the batch takes a result without one for no
// result at all.
domain::ToolResult Ok(const toolapi::Execution& e, std::string text = "ok") {
  return {.ToolCallID = e.Call.ID, .Name = e.Call.Name, .Content = std::move(text)};
}

// The resource the "outside" tool asks for. Grants are compared with it as whole values, so kind,
// path and access must all agree.
const domain::PermissionResource kOutside{.Kind = "filesystem", .Path = "/outside", .Access = "read"};

// Runs whole model answers against a set of small tools, each showing one behaviour: waiting for
// the others, asking, needing a resource, blocking, or returning nothing usable. A test scripts
// the model's answers, delivers a message and either runs it to the end, or starts it on a thread
// and acts on it from outside through permissions_ or a cancel.
class ToolBatchTest : public testing::RunHarness {
 protected:
  void SetUp() override {
    // The harness comes first, as options_ and store_ belong to it.
    RunHarness::SetUp();
    options_.Permissions = permissions_;
    permissions_->AttachStore(store_.get());
    Register({});
  }

  // The engine's first tool set: ToolsWith(extra).
  void Register(toolapi::ToolList extra) { options_.Tools = ToolsWith(std::move(extra)); }

  // The test's own tools, then extra.
  std::shared_ptr<const toolapi::Registry> ToolsWith(toolapi::ToolList extra) {
    toolapi::ToolList list = {
        std::make_shared<FnTool>("gate", "none",
                                 [this](const base::Context&, const toolapi::Execution& e) {
                                   std::unique_lock lock(gate_.mu);
                                   // Each arrival wakes the waiting calls, because the last one to
                                   // arrive is what makes their condition true.
                                   ++gate_.started;
                                   gate_.cv.notify_all();
                                   gate_.cv.wait(lock, [&] {
                                     return gate_.started >= gate_.want &&
                                            gate_.finish[gate_.next] == e.Call.ID;
                                   });
                                   // Passes the turn on; without the wake-up that follows, the
                                   // next call in finish would sleep on.
                                   ++gate_.next;
                                   gate_.cv.notify_all();
                                   return base::Result<domain::ToolResult>(Ok(e, "done " + e.Call.ID));
                                 }),
        std::make_shared<FnTool>("ask", "ask",
                                 [](const base::Context&, const toolapi::Execution& e) {
                                   return base::Result<domain::ToolResult>(Ok(e));
                                 }),
        std::make_shared<FnTool>(
            "outside", "none",
            [this](const base::Context&, const toolapi::Execution& e) -> base::Result<domain::ToolResult> {
              std::lock_guard lock(grants_mu_);
              // Recorded before the check, so that refused attempts are listed too.
              grants_seen_.push_back(e.PermissionGrants);
              if (std::ranges::find(e.PermissionGrants, kOutside) == e.PermissionGrants.end()) {
                // The request is wrapped in another error, so the runtime has to find it inside.
                // The blanks in the justification are there to be trimmed.
                return base::Fail(base::Error::Wrap(
                    "读取文件", toolapi::NewPermissionRequiredError({kOutside}, " 需要读取外部文件 ")));
              }
              return Ok(e, "read outside");
            }),
        std::make_shared<FnTool>("blocking", "none",
                                 [](const base::Context& ctx,
                                    const toolapi::Execution&) -> base::Result<domain::ToolResult> {
                                   std::mutex mu;
                                   std::condition_variable cv;
                                   // The callback takes the lock so that its notification cannot
                                   // fall between the waiter's check and its sleep. wake is
                                   // declared after mu and cv, and is therefore destroyed before
                                   // them.
                                   auto wake = ctx.OnDone([&] { std::lock_guard lock(mu); cv.notify_all(); });
                                   std::unique_lock lock(mu);
                                   cv.wait(lock, [&] { return ctx.Done(); });
                                   // Done() has just held, so there is an error to read. Its text
                                   // becomes the call's result.
                                   return base::Fail(*ctx.Err());
                                 }),
        std::make_shared<FnTool>("quick", "none",
                                 [](const base::Context&, const toolapi::Execution& e) {
                                   return base::Result<domain::ToolResult>(Ok(e));
                                 }),
        std::make_shared<FnTool>("silent", "none",
                                 [](const base::Context&, const toolapi::Execution&) {
                                   // Leaves out the ToolCallID, which makes the batch replace the
                                   // whole result, "?" included.
                                   return base::Result<domain::ToolResult>(domain::ToolResult{.Content = "?"});
                                 }),
    };
    list.insert(list.end(), extra.begin(), extra.end());
    return std::make_shared<const toolapi::StaticRegistry>(toolapi::NewStaticRegistry(list));
  }

  // One model answer calling each {id, name} in order.
  static OpenAIScript Calls(const std::vector<std::pair<std::string, std::string>>& calls) {
    OpenAIScript s;
    // Each call carries its position in the answer and empty arguments.
    for (size_t i = 0; i < calls.size(); ++i) s.ToolCall(static_cast<int>(i), calls[i].first, calls[i].second, "{}");
    s.Finish("tool_calls").Done();
    return s;
  }

  // Starts the delivered run on its own thread.
  void StartRun(const Delivered& d, base::Context ctx) {
    // d and ctx are copied into the thread, so the run does not depend on the test's local
    // variables. result_ is written there and may be read only after the join.
    runner_ = std::thread([this, d, ctx] { result_ = engine().Run(ctx, d.input); });
  }
  base::Result<domain::Run> JoinRun() {
    // Has to follow each StartRun before the next one, as in the tests that loop: assigning to a
    // std::thread that is still joinable ends the process.
    runner_.join();
    return result_;
  }

  // The requests waiting now, once there are n.
  std::vector<permissions::Pending> AwaitPending(size_t n) {
    // Polls, because the requests appear on the run's thread. After 10 seconds it records a
    // failure and returns an empty list, on which the callers' .at(0) throws instead of reading
    // past the end.
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      auto pending = permissions_->List();
      if (pending.size() >= n) return pending;
      std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "no " << n << " waiting requests";
    return {};
  }

  // The stored tool messages of one run; messages of other runs by the same agent are left out,
  // which matters where a test delivers more than one.
  std::vector<domain::Message> ToolRows(const std::string& run_id) {
    std::vector<domain::Message> rows;
    for (auto& m : AgentMessages()) {
      if (m.RunID == run_id && m.Role == "tool") rows.push_back(m);
    }
    return rows;
  }

  std::vector<domain::Event> EventsOf(const std::string& run_id, std::string_view type) {
    std::vector<domain::Event> found;
    for (auto& e : RunEvents(run_id)) {
      if (e.Type == type) found.push_back(e);
    }
    return found;
  }

  std::string ResultText(const std::string& run_id, size_t i) {
    auto rows = ToolRows(run_id);
    // A missing row gives a text that no test expects, so the comparison fails and says why
    // instead of reading out of range.
    return i < rows.size() ? rows[i].ToolResult->Content : "<missing>";
  }

  // The same object is given to the engine and used by the test, which is how a test can list and
  // answer the requests of a run in progress.
  std::shared_ptr<permissions::InteractiveService> permissions_ = std::make_shared<permissions::InteractiveService>();
  Gate gate_;
  std::mutex grants_mu_;  // guards grants_seen_
  // One entry for each attempt at "outside", in the order made: the grants that the attempt was
  // given.
  std::vector<std::vector<domain::PermissionResource>> grants_seen_;
  std::thread runner_;
  // Starts as a failure, so that a run that left no result cannot pass for a success.
  base::Result<domain::Run> result_ = base::Fail("not run");
};

TEST_F(ToolBatchTest, CallsRunTogetherAndTheirResultsKeepCallOrder) {
  // Three calls in one answer match gate_.want, so the run can finish only if all three are in
  // progress together.
  server_->Enqueue(Calls({{"c1", "gate"}, {"c2", "gate"}, {"c3", "gate"}}));
  server_->Enqueue(OpenAIScript::TextAnswer("好了"));
  const Delivered d = Deliver();
  auto run = RunDelivered(d);
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(gate_.next, 3u);

  std::vector<std::string> rows;
  for (const auto& m : ToolRows(d.result.RunID)) rows.push_back(m.ToolResult->ToolCallID);
  // Call order, although the gate let them end as c2, c3, c1.
  EXPECT_EQ(rows, (std::vector<std::string>{"c1", "c2", "c3"}));
  const auto events = RunEvents(d.result.RunID);
  // All three starts come before the first completion, and the completions form one block ahead of
  // the second model answer's events.
  EXPECT_EQ(Types(events), (std::vector<std::string>{"run.started", "tool.started", "tool.started", "tool.started",
                                                     "tool.completed", "tool.completed", "tool.completed",
                                                     "runtime.token_usage", "assistant.completed", "run.completed"}));
  // Index 4 is the first completion, after run.started and the three starts.
  EXPECT_EQ(events[4].Payload, (base::AnyJson{{"toolCallId", "c1"}, {"name", "gate"}, {"content", "done c1"},
                                              {"isError", false}}));
  EXPECT_EQ(events[5].Payload.Get()["toolCallId"], "c2");
  EXPECT_EQ(events[6].Payload.Get()["toolCallId"], "c3");
  // One request brought the calls, the second carried their results.
  EXPECT_EQ(ModelRequests().size(), 2u);
}

TEST_F(ToolBatchTest, ProblemsOfOneCallBecomeErrorResultsAndTheRunGoesOn) {
  // "x" exists in no tool set until the "register" tool puts it there in the middle of the run.
  const toolapi::ToolList late = {std::make_shared<testing::NoopTool>("x")};
  Register({std::make_shared<FnTool>("register", "none",
                                     [this, late](const base::Context&, const toolapi::Execution& e) {
                                       // Swaps the engine's tools while a batch is running. The
                                       // new set holds the test's own tools and "x", but no longer
                                       // "register" itself.
                                       engine().ReplaceTools(ToolsWith(late));
                                       return base::Result<domain::ToolResult>(Ok(e));
                                     })});
  server_->Enqueue(Calls({{"c1", "nope"}, {"c2", "silent"}, {"c3", "register"}}));
  // Asked for in the next answer, after the swap. The refusal then says that the agent has not
  // enabled "x", whereas "nope" is refused as not registered.
  server_->Enqueue(Calls({{"c4", "x"}}));
  server_->Enqueue(OpenAIScript::TextAnswer("好了"));
  const Delivered d = Deliver();
  auto run = RunDelivered(d);
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->Status, "completed");
  EXPECT_EQ(ResultText(d.result.RunID, 0), "工具 \"nope\" 未注册");
  EXPECT_EQ(ResultText(d.result.RunID, 1), "工具调用未返回结果");
  EXPECT_EQ(ResultText(d.result.RunID, 2), "ok");
  EXPECT_EQ(ResultText(d.result.RunID, 3), "Agent p1 未启用工具 \"x\"");
  // "nope", "silent" and "x" failed; "register" succeeded.
  EXPECT_EQ(EventsOf(d.result.RunID, "tool.failed").size(), 3u);
}

TEST_F(ToolBatchTest, LimitsStopTheRun) {
  struct Case {
    std::string name;
    Limits limits;
    std::vector<OpenAIScript> answers;
    std::string error;
    size_t tool_rows;
    size_t started;
  };
  // The second case has used 4 of 5 calls when 2 more arrive: 6 is too many, so neither starts and
  // the counts stay at 4. The third gets its fifth call, 4 + 1 = 5, and is stopped by the sixth.
  // In the first case the tool still runs, and it is the next round with the model that is
  // refused.
  const std::vector<Case> cases = {
      {"one iteration", {.MaxIterations = 1}, {Calls({{"c1", "quick"}})}, "max iterations reached", 1, 1},
      {"two calls past the limit",
       {.MaxToolCalls = 5},
       {Calls({{"a1", "quick"}, {"a2", "quick"}, {"a3", "quick"}, {"a4", "quick"}}),
        Calls({{"b1", "quick"}, {"b2", "quick"}})},
       "max tool calls reached", 4, 4},
      {"one call up to the limit",
       {.MaxToolCalls = 5},
       {Calls({{"a1", "quick"}, {"a2", "quick"}, {"a3", "quick"}, {"a4", "quick"}}), Calls({{"b1", "quick"}}),
        Calls({{"b2", "quick"}})},
       "max tool calls reached", 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options_.Limits = c.limits;
    // The limits are set in options_, so the engine is built anew for each case.
    RebuildEngine();
    for (const auto& answer : c.answers) server_->Enqueue(answer);
    const Delivered d = Deliver();
    auto run = RunDelivered(d);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().Text(), c.error);
    const domain::Run stored = StoredRun(d.result.RunID);
    EXPECT_EQ(stored.Status, "failed");
    EXPECT_EQ(stored.Error, c.error);
    // As many results as starts: the refused batch leaves neither behind.
    EXPECT_EQ(ToolRows(d.result.RunID).size(), c.tool_rows);
    EXPECT_EQ(EventsOf(d.result.RunID, "tool.started").size(), c.started);
  }
}

TEST_F(ToolBatchTest, CancellingARunningBatchStoresEveryResult) {
  server_->Enqueue(Calls({{"c1", "blocking"}, {"c2", "quick"}}));
  const Delivered d = Deliver();
  auto [ctx, cancel] = base::WithCancel(ctx_);
  StartRun(d, ctx);
  ASSERT_TRUE(server_->WaitForRequests(1));
  // The quick call has ended and the blocking one is running.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       LogLines("工具调用完成").empty() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(2ms);
  }
  // Cancelled any earlier, the quick call might not have run yet, and its "ok" below could not be
  // relied on.
  cancel();
  auto run = JoinRun();
  ASSERT_FALSE(run);
  EXPECT_EQ(StoredRun(d.result.RunID).Status, "cancelled");
  // The blocked call's result is the context's own error text, stored although the run's context
  // has ended.
  EXPECT_EQ(ResultText(d.result.RunID, 0), "context canceled");
  EXPECT_EQ(ResultText(d.result.RunID, 1), "ok");
  // One batch ends in two ways: the blocked call is announced as cancelled, the quick one as
  // completed. No model answer follows.
  EXPECT_EQ(Types(RunEvents(d.result.RunID)),
            (std::vector<std::string>{"run.started", "tool.started", "tool.started", "tool.cancelled", "tool.completed",
                                      "run.cancelled"}));
}

TEST_F(ToolBatchTest, AnAskToolWaitsForTheUsersAnswer) {
  server_->Enqueue(Calls({{"c1", "ask"}}));
  server_->Enqueue(OpenAIScript::TextAnswer("好了"));
  const Delivered d = Deliver();
  StartRun(d, ctx_);
  const auto pending = AwaitPending(1);
  ASSERT_EQ(pending.size(), 1u);
  const std::string id = pending[0].Request.ID;
  // While the user is being asked, both the run and its turn are stored as waiting.
  EXPECT_EQ(StoredRun(d.result.RunID).Status, "waiting_permission");
  EXPECT_EQ(StoredTurn(d.result.TurnID).Status, "waiting_permission");
  const auto required = EventsOf(d.result.RunID, "tool.permission_required");
  ASSERT_EQ(required.size(), 1u);
  // The tool asked for nothing itself, so the request names the tool as its resource and uses the
  // tool's description as the justification.
  EXPECT_EQ(required[0].Payload,
            (base::AnyJson{{"permissionId", id},
                           {"toolCallId", "c1"},
                           {"name", "ask"},
                           {"arguments", base::AnyJson::object()},
                           {"toolSpec", {{"name", "ask"}, {"description", "ask 工具"}, {"parameters", {{"type", "object"}}},
                                         {"permissionMode", "ask"}}},
                           {"resources", {{{"kind", "tool"}, {"tool", "ask"}}}},
                           {"justification", "ask 工具"}}));

  // No scope is given here, and the approval event below reports it as "once".
  ASSERT_TRUE(permissions_->Resolve(id, true, "用户允许本次执行", ""));
  auto run = JoinRun();
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->Status, "completed");
  EXPECT_EQ(ResultText(d.result.RunID, 0), "ok");
  EXPECT_EQ(Types(RunEvents(d.result.RunID)),
            (std::vector<std::string>{"run.started", "tool.started", "tool.permission_required",
                                      "tool.permission_approved", "tool.completed", "runtime.token_usage", "assistant.completed",
                                      "run.completed"}));
  EXPECT_EQ(EventsOf(d.result.RunID, "tool.permission_approved")[0].Payload,
            (base::AnyJson{{"permissionId", id}, {"toolCallId", "c1"}, {"name", "ask"},
                           {"reason", "用户允许本次执行"}, {"scope", "once"}}));
}

TEST_F(ToolBatchTest, ARunScopeApprovalHoldsForTheRunAndOnceAsksAgain) {
  // The same two calls in two answers for both scopes: approved for the run, the second call goes
  // through unasked; approved once, it asks again.
  for (const std::string scope : {"run", "once"}) {
    SCOPED_TRACE(scope);
    server_->Enqueue(Calls({{"c1", "ask"}}));
    server_->Enqueue(Calls({{"c2", "ask"}}));
    server_->Enqueue(OpenAIScript::TextAnswer("好了"));
    const Delivered d = Deliver();
    StartRun(d, ctx_);
    ASSERT_TRUE(permissions_->Resolve(AwaitPending(1).at(0).Request.ID, true, "", scope));
    if (scope == "once") {
      // The second call's own request. Left unanswered, it would keep the run waiting and JoinRun
      // with it.
      ASSERT_TRUE(permissions_->Resolve(AwaitPending(1).at(0).Request.ID, true, "", scope));
    }
    auto run = JoinRun();
    ASSERT_TRUE(run) << run.error().Text();
    EXPECT_EQ(EventsOf(d.result.RunID, "tool.permission_required").size(), scope == "run" ? 1u : 2u);
    EXPECT_EQ(ResultText(d.result.RunID, 1), "ok");
  }
}

// A tool of mode "ask" that asks for itself again (an MCP tool in a turn from outside the company)
// is asked about once: the approval of this call reaches the call.
TEST_F(ToolBatchTest, AnApprovedAskToolIsNotAskedAboutItselfAgain) {
  // The grant expected for an approved "ask" tool: the tool itself, named as a resource.
  const domain::PermissionResource itself{.Kind = "tool", .Tool = "asks_itself"};
  Register({std::make_shared<FnTool>(
      "asks_itself", "ask",
      [itself](const base::Context&, const toolapi::Execution& e) -> base::Result<domain::ToolResult> {
        // Without that grant the tool would raise a second request, and the count at the end would
        // be 2.
        if (std::ranges::find(e.PermissionGrants, itself) == e.PermissionGrants.end())
          return base::Fail(toolapi::NewPermissionRequiredError({itself}, "又问一次"));
        return Ok(e);
      })});
  server_->Enqueue(Calls({{"c1", "asks_itself"}}));
  server_->Enqueue(OpenAIScript::TextAnswer("好了"));
  const Delivered d = Deliver();
  StartRun(d, ctx_);
  ASSERT_TRUE(permissions_->Resolve(AwaitPending(1).at(0).Request.ID, true, "", "once"));
  // A second question would hold the run: it is refused, so that the run ends either way.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       StoredRun(d.result.RunID).Status != "completed" && std::chrono::steady_clock::now() < until;) {
    // Usually finds nothing to refuse; it is there so that a repeated question shows up as a
    // failed expectation and not as a hang.
    for (const permissions::Pending& again : permissions_->List())
      (void)permissions_->Resolve(again.Request.ID, false, "", "");
    std::this_thread::sleep_for(2ms);
  }
  auto run = JoinRun();
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(ResultText(d.result.RunID, 0), "ok");
  EXPECT_EQ(EventsOf(d.result.RunID, "tool.permission_required").size(), 1u);
}

TEST_F(ToolBatchTest, ARejectionIsTheModelsToolResult) {
  struct Case {
    std::string tool, reason, want;
  };
  // Without a reason the text depends on what was refused, the tool itself or a resource it asked
  // for. A reason given by the user is passed on word for word.
  for (const Case& c : std::vector<Case>{{"ask", "", "工具调用未被授权"},
                                         {"outside", "", "资源访问未被授权"},
                                         {"ask", "用户拒绝执行工具", "用户拒绝执行工具"}}) {
    SCOPED_TRACE(c.tool + c.reason);
    server_->Enqueue(Calls({{"c1", c.tool}}));
    server_->Enqueue(OpenAIScript::TextAnswer("好了"));
    const Delivered d = Deliver();
    StartRun(d, ctx_);
    ASSERT_TRUE(permissions_->Resolve(AwaitPending(1).at(0).Request.ID, false, c.reason, ""));
    auto run = JoinRun();
    // The run succeeds although the call was refused: the model gets the refusal as a result and
    // answers.
    ASSERT_TRUE(run) << run.error().Text();
    EXPECT_EQ(ResultText(d.result.RunID, 0), c.want);
    EXPECT_EQ(EventsOf(d.result.RunID, "tool.permission_rejected").size(), 1u);
    EXPECT_EQ(EventsOf(d.result.RunID, "tool.failed").size(), 1u);
  }
}

TEST_F(ToolBatchTest, FullAccessAsksNothing) {
  server_->Enqueue(Calls({{"c1", "ask"}, {"c2", "outside"}}));
  server_->Enqueue(OpenAIScript::TextAnswer("好了"));
  Delivered d = Deliver();
  // Set on the input of this one run, after delivery; the tools themselves are unchanged.
  d.input.ToolPermissionMode = "full_access";
  auto run = RunDelivered(d);
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_TRUE(EventsOf(d.result.RunID, "tool.permission_required").empty());
  EXPECT_EQ(ResultText(d.result.RunID, 0), "ok");
  // Full access skips the question but adds no grant, so the tool still fails and its wrapped
  // error becomes the result, with the wrapper's "读取文件" in front.
  EXPECT_EQ(ResultText(d.result.RunID, 1), "读取文件: 当前操作需要访问工作区边界外的资源");
}

TEST_F(ToolBatchTest, AGrantedResourceRequestRunsTheToolAgainOnlyThisOnce) {
  server_->Enqueue(Calls({{"c1", "outside"}}));
  server_->Enqueue(Calls({{"c2", "outside"}}));
  server_->Enqueue(OpenAIScript::TextAnswer("好了"));
  const Delivered d = Deliver();
  StartRun(d, ctx_);
  const auto first = AwaitPending(1).at(0).Request;
  EXPECT_EQ(first.Resources, std::vector<domain::PermissionResource>{kOutside});
  // The tool gave this text with a blank at each end.
  EXPECT_EQ(first.Justification, "需要读取外部文件");
  // The approval makes the runtime call the tool a second time, now with kOutside among its
  // grants.
  ASSERT_TRUE(permissions_->Resolve(first.ID, true, "", "once"));
  // Answers the request of c2, which comes up because the approval of c1 covered that call alone.
  ASSERT_TRUE(permissions_->Resolve(AwaitPending(1).at(0).Request.ID, false, "", ""));
  auto run = JoinRun();
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(ResultText(d.result.RunID, 0), "read outside");
  EXPECT_EQ(ResultText(d.result.RunID, 1), "资源访问未被授权");
  std::lock_guard lock(grants_mu_);
  // c1 is tried without the grant and again with it; c2 is tried once and then refused.
  ASSERT_EQ(grants_seen_.size(), 3u) << "attempts 1 and 2 of c1, attempt 1 of c2";
  EXPECT_EQ(grants_seen_[1], std::vector<domain::PermissionResource>{kOutside});
  // The grant given to c1 did not carry over to c2.
  EXPECT_TRUE(grants_seen_[2].empty());
}

TEST_F(ToolBatchTest, TwoWaitsOfABatchShowOneWait) {
  server_->Enqueue(Calls({{"c1", "ask"}, {"c2", "ask"}}));
  server_->Enqueue(OpenAIScript::TextAnswer("好了"));
  const Delivered d = Deliver();
  StartRun(d, ctx_);
  // Both requests are open at the same time, since the calls of a batch wait side by side.
  const auto pending = AwaitPending(2);
  ASSERT_EQ(pending.size(), 2u);
  ASSERT_TRUE(permissions_->Resolve(pending[0].Request.ID, true, "", ""));
  while (permissions_->List().size() != 1) std::this_thread::sleep_for(1ms);
  // The first answer must not set the run back to running while the second request is open.
  EXPECT_EQ(StoredRun(d.result.RunID).Status, "waiting_permission") << "the other call still waits";
  ASSERT_TRUE(permissions_->Resolve(pending[1].Request.ID, true, "", ""));
  auto run = JoinRun();
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->Status, "completed");
  EXPECT_EQ(EventsOf(d.result.RunID, "tool.permission_approved").size(), 2u);
}

TEST_F(ToolBatchTest, CancellingDuringAWaitCancelsTheRequest) {
  // One scripted answer is enough: the run is cancelled during its first batch and makes no second
  // request.
  server_->Enqueue(Calls({{"c1", "ask"}}));
  const Delivered d = Deliver();
  auto [ctx, cancel] = base::WithCancel(ctx_);
  StartRun(d, ctx);
  // Waiting for the request makes sure that the cancel arrives while the user is being asked.
  const std::string id = AwaitPending(1).at(0).Request.ID;
  cancel();
  auto run = JoinRun();
  ASSERT_FALSE(run);
  auto record = store_->GetPermissionRecord(ctx_, id);
  ASSERT_TRUE(record);
  // The request is closed in the store along with the run, so it does not stay open for an answer
  // that nothing waits for.
  EXPECT_EQ(record->Status, "cancelled");
  EXPECT_EQ(record->Reason, "运行已结束，本次权限申请已失效");
  EXPECT_EQ(ResultText(d.result.RunID, 0), "context canceled");
  EXPECT_EQ(StoredRun(d.result.RunID).Status, "cancelled");
  // There is neither an approval nor a rejection event: the wait ended without an answer, and the
  // call is announced as cancelled.
  EXPECT_EQ(Types(RunEvents(d.result.RunID)),
            (std::vector<std::string>{"run.started", "tool.started", "tool.permission_required", "tool.cancelled",
                                      "run.cancelled"}));
}

}  // namespace
}  // namespace velmar::runtime
