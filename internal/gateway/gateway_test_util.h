// Test helpers of the gateway: a real store, inbox and event bus in a temporary folder, a recording
// StartRun hook, a scripted run engine and a manual clock that tests move past the gateway's pauses.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/base/context.h"
#include "internal/domain/conversation.h"
#include "internal/events/memory_bus.h"
#include "internal/gateway/service.h"
#include "internal/runtime/agent_inbox.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/errors.h"
#include "tests/support/state_wait.h"

namespace velmar::gateway::testing {

using store::testing::At;
using store::testing::RunSqliteCli;

using testsupport::Eventually;

// The run tracker as the gateway sees it: records each start and returns at once.
class RunRecorder {
 public:
  struct Start {
    domain::ID run_id;
    runcontract::RunInput input;
  };

  StartRunHook Hook() {
    return [this](const domain::ID& run_id, const runcontract::RunInput& input) {
      std::lock_guard lock(mu_);
      starts_.push_back({run_id, input});
    };
  }
  std::vector<Start> Starts() const {
    std::lock_guard lock(mu_);
    return starts_;
  }
  size_t Count() const { return Starts().size(); }

 private:
  mutable std::mutex mu_;  // guards starts_
  std::vector<Start> starts_;
};

// A run engine whose runs follow the test's script. Without one, a run ends "completed" with its
// turn, as the real engine stores them. It counts how many runs overlap.
class ScriptedRuntime final : public runcontract::RunEngine {
 public:
  using Script = std::function<base::Result<domain::Run>(const base::Context&, const runcontract::RunInput&)>;

  explicit ScriptedRuntime(std::shared_ptr<store::Store> store) : store_(std::move(store)) {}

  void SetScript(Script script) {
    std::lock_guard lock(mu_);
    script_ = std::move(script);
  }

  base::Result<domain::Run> Run(const base::Context& ctx, const runcontract::RunInput& input) override {
    const int running = ++running_;
    int seen = max_running_.load();
    while (running > seen && !max_running_.compare_exchange_weak(seen, running)) {
    }
    Script script;
    {
      std::lock_guard lock(mu_);
      inputs_.push_back(input);
      script = script_;
    }
    auto result = script ? script(ctx, input) : Finish(input, domain::kRunCompleted);
    --running_;
    return result;
  }

  // Ends the run and its turn with status, as the engine would.
  base::Result<domain::Run> Finish(const runcontract::RunInput& input, std::string_view status) {
    const base::Context ctx;
    VELMAR_ASSIGN_OR_RETURN(domain::Run run, store_->GetRun(ctx, input.RunID));
    run.Status = std::string(status);
    run.FinishedAt = base::Time::Now().UTC();
    VELMAR_TRY(store_->UpdateRun(ctx, run));
    VELMAR_ASSIGN_OR_RETURN(domain::ConversationTurn turn, store_->GetConversationTurn(ctx, input.TurnID));
    turn.Status = std::string(status);
    turn.FinishedAt = run.FinishedAt;
    VELMAR_TRY(store_->UpdateConversationTurn(ctx, turn));
    return run;
  }

  std::vector<runcontract::RunInput> Inputs() const {
    std::lock_guard lock(mu_);
    return inputs_;
  }
  int MaxRunning() const { return max_running_.load(); }

 private:
  std::shared_ptr<store::Store> store_;
  mutable std::mutex mu_;  // guards script_ and inputs_
  Script script_;
  std::vector<runcontract::RunInput> inputs_;
  std::atomic<int> running_{0};
  std::atomic<int> max_running_{0};
};

// The notice service as the gateway sees it: records every notice.
class NoticeRecorder final : public MessageNoticeSink {
 public:
  struct Notice {
    std::string kind;  // "agent", "company" or "group"
    domain::ID conversation_id, run_id, message_id;
    std::string sender_name, target_id, content;
    bool operator==(const Notice&) const = default;
  };

  base::Status AgentMessageDelivered(const base::Context&, const domain::Conversation& conversation,
                                     std::string_view run_id, std::string_view message_id,
                                     std::string_view sender_name, const domain::ConversationAgent& target,
                                     std::string_view content) override {
    return Record({"agent", conversation.ID, std::string(run_id), std::string(message_id), std::string(sender_name),
                   target.ID, std::string(content)});
  }
  base::Status CompanyMessageDelivered(const base::Context&, const domain::Conversation& conversation,
                                       std::string_view run_id, std::string_view message_id,
                                       std::string_view sender_name, const domain::ConversationAgent& target,
                                       std::string_view content) override {
    return Record({"company", conversation.ID, std::string(run_id), std::string(message_id),
                   std::string(sender_name), target.ID, std::string(content)});
  }
  base::Status GroupMessageDelivered(const base::Context&, const domain::Conversation& conversation,
                                     std::string_view run_id, std::string_view group_message_id,
                                     std::string_view sender_name, std::string_view content) override {
    return Record({"group", conversation.ID, std::string(run_id), std::string(group_message_id),
                   std::string(sender_name), "", std::string(content)});
  }

  std::vector<Notice> Notices() const {
    std::lock_guard lock(mu_);
    return notices_;
  }

 private:
  // A failing sink must not fail a delivery: every notice is refused after being recorded.
  base::Status Record(Notice notice) {
    std::lock_guard lock(mu_);
    notices_.push_back(std::move(notice));
    return base::Fail("notice store unavailable");
  }

  mutable std::mutex mu_;  // guards notices_
  std::vector<Notice> notices_;
};

// A fresh state.db with conversation "conv-1" (participants "a1", "a2", "a3"), the store's inbox and
// an event bus whose "conv-1" events the test reads.
class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::shared_ptr<store::Store> opened = store::testing::OpenStore(db_path_);
    ASSERT_NE(opened, nullptr);
    store_ = opened;
    conversation_ = store::testing::MakeConversation("conv-1");
    conversation_.Title = "研发部";
    conversation_.Participants = {{.ID = "a1", .Type = "001", .Name = "Lead", .JoinedAt = At(0)},
                                  {.ID = "a2", .Type = "002", .Name = "Dev", .JoinedAt = At(0)},
                                  {.ID = "a3", .Type = "003", .Name = "Test", .JoinedAt = At(0)}};
    ASSERT_TRUE(store_->CreateConversation(ctx_, conversation_));
    inbox_ = std::make_shared<runtime::StoreAgentInbox>(store_);
  }

  // The dependencies as start-up wires them, with the recorders as notice service and run tracker.
  ServiceDeps Deps() {
    return {.Stores = ServiceStores::Of(store_),
            .Events = bus_,
            .LiveEvents = bus_,
            .Inbox = inbox_,
            .Notices = notices_,
            .StartRun = recorder_.Hook()};
  }
  // Deps on clock_: the wake guards' pauses last until the test moves it (EndPause), and the
  // gateway's stamps are the clock's.
  ServiceDeps ManualClockDeps() {
    ServiceDeps deps = Deps();
    deps.Clock = &clock_;
    return deps;
  }

  // Once a pause waits on clock_, moves the clock by d, checking that the pause still waits a
  // millisecond before: it lasts d (or is cut short by Close meanwhile).
  void EndPause(base::Duration d) {
    ASSERT_TRUE(clock_.WaitForWaiters(1)) << "no pause waits";
    clock_.Advance(d - std::chrono::milliseconds(1));
    ASSERT_EQ(clock_.Waiters(), 1u) << "the pause is shorter";
    clock_.Advance(std::chrono::milliseconds(1));
  }

  // The sqlite3 program's answer, without its last line feed.
  std::string Sql(const std::string& sql) {
    std::string out = RunSqliteCli(db_path_, sql);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  int Count(const std::string& table, const std::string& where = "1") {
    return std::stoi(Sql("SELECT count(*) FROM " + table + " WHERE " + where + ";"));
  }
  // The JSON the store holds under path of the row that where selects.
  std::string Json(const std::string& table, const std::string& path, const std::string& where) {
    return Sql("SELECT json_extract(value_json, '" + path + "') FROM " + table + " WHERE " + where + ";");
  }
  static std::string Is(const std::string& id) { return "id = '" + id + "'"; }

  // Ends a run and its turn with status, as the run engine would.
  void FinishRun(const domain::ID& run_id, std::string_view status = domain::kRunCompleted) {
    auto run = store_->GetRun(ctx_, run_id);
    ASSERT_TRUE(run) << run.error().Text();
    auto finished = ScriptedRuntime(store_).Finish({.RunID = run_id, .TurnID = run->TurnID}, status);
    ASSERT_TRUE(finished) << finished.error().Text();
  }
  // FinishRun, then what the run tracker does once the engine has returned: starts the agent's next
  // queued turn. The engine ends the run before its turn, so a wake guard that delivers in between
  // finds the agent idle but its old turn still running, and leaves the new turn queued for this start.
  template <typename Gateway>
  void FinishRunAndStartNextTurn(Gateway& gateway, const domain::ID& run_id) {
    FinishRun(run_id);
    auto run = store_->GetRun(ctx_, run_id);
    ASSERT_TRUE(run) << run.error().Text();
    auto started = gateway.StartNextTurn(ctx_, run->ConversationID, run->AgentID);
    ASSERT_TRUE(started) << started.error().Text();
  }

  // A message built by a caller, created at t.
  static domain::Message Message(std::string id, std::string agent_id, base::Time t = At(10)) {
    return store::testing::MakeMessage(std::move(id), "conv-1", std::move(agent_id), domain::kRoleUser, "", t);
  }

  // The live events published for conv-1 so far.
  std::vector<domain::Event> LiveEvents() {
    std::vector<domain::Event> out;
    while (auto e = subscription_.TryReceive()) out.push_back(std::move(*e));
    return out;
  }

  // First in, last out: it outlives every service a test builds on it.
  base::ManualClock clock_{base::Time::Now().UTC()};
  store::testing::TempDir dir_;
  std::string db_path_ = dir_.File("state.db");
  base::Context ctx_;
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<runtime::StoreAgentInbox> inbox_;
  std::shared_ptr<events::MemoryBus> bus_ = std::make_shared<events::MemoryBus>();
  events::Subscription subscription_ = bus_->SubscribeConversation("conv-1");
  domain::Conversation conversation_;
  std::shared_ptr<NoticeRecorder> notices_ = std::make_shared<NoticeRecorder>();
  RunRecorder recorder_;
};

}  // namespace velmar::gateway::testing
