// The run engine's test harness: a real state store in a temporary folder with one team
// conversation (participant p1, employee e1), the messaging gateway that stores chat messages,
// turns and "queued" runs as in production (its StartRun hook only records), the configured model
// client over the scriptable OpenAI-compatible server, an event bus, a model catalog that knows no
// model, and a Runtime wired with all of them and with recording notice and outbound hooks.
//
// SetUp fills the engine's options (options_); the engine itself is built from them at the first
// call of engine(). A test that wires the engine differently changes options_ before that.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/base/context.h"
#include "internal/events/memory_bus.h"
#include "internal/gateway/gateway_test_util.h"
#include "internal/gateway/service.h"
#include "internal/llm/configured/client.h"
#include "internal/modelcatalog/context_window.h"
#include "internal/observability/memory_service.h"
#include "internal/runtime/runtime.h"
#include "internal/store/sqlite_store.h"
#include "internal/toolapi/registry.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/openai_server.h"
#include "tests/support/temp_dir.h"

namespace velmar::runtime::testing {

using testsupport::OpenAIScript;

// A tool that answers every call with "ok".
class NoopTool final : public toolapi::Tool {
 public:
  explicit NoopTool(std::string name) : name_(std::move(name)) {}
  base::Result<domain::ToolResult> Execute(const base::Context&,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override {
    return {.Name = name_, .Description = name_ + " tool", .Parameters = {{"type", "object"}}};
  }

 private:
  std::string name_;
};

inline std::shared_ptr<const toolapi::Registry> RegistryOf(const std::vector<std::string>& names) {
  toolapi::ToolList list;
  for (const auto& name : names) list.push_back(std::make_shared<NoopTool>(name));
  return std::make_shared<const toolapi::StaticRegistry>(toolapi::NewStaticRegistry(list));
}

class RecordingNotices final : public runcontract::RunNoticeSink {
 public:
  base::Status RunFinished(const base::Context& ctx, const domain::Conversation& conversation,
                           const domain::Run& run) override {
    std::lock_guard lock(mu_);
    runs_.push_back(run);
    told_cancelled_ = told_cancelled_ || ctx.Done();
    EXPECT_EQ(conversation.ID, run.ConversationID);
    return base::Fail("notice store is down");  // the engine must not care
  }
  std::vector<domain::Run> Runs() const {
    std::lock_guard lock(mu_);
    return runs_;
  }
  // Whether a notice came with a context that had ended.
  bool ToldCancelled() const {
    std::lock_guard lock(mu_);
    return told_cancelled_;
  }

 private:
  mutable std::mutex mu_;  // guards runs_ and told_cancelled_
  std::vector<domain::Run> runs_;
  bool told_cancelled_ = false;
};

class RecordingOutbound final : public runcontract::AssistantOutbound {
 public:
  struct Delivery {
    std::string conversation_id, message_id, text;
  };
  base::Status DeliverAssistantMessage(const base::Context&, std::string_view conversation_id,
                                       std::string_view message_id, std::string_view text) override {
    std::lock_guard lock(mu_);
    deliveries_.push_back({std::string(conversation_id), std::string(message_id), std::string(text)});
    return base::Fail("channel offline");
  }
  std::vector<Delivery> Deliveries() const {
    std::lock_guard lock(mu_);
    return deliveries_;
  }

 private:
  mutable std::mutex mu_;  // guards deliveries_
  std::vector<Delivery> deliveries_;
};

// What the harness delivered: the gateway's result and the run input its StartRun hook received.
struct Delivered {
  gateway::UserMessageResult result;
  runcontract::RunInput input;
};

class RunHarness : public ::testing::Test {
 protected:
  static constexpr const char* kConversation = "conv-1";
  static constexpr const char* kAgent = "p1";

  void SetUp() override;
  void TearDown() override;

  // The employee's runtime configuration before the first run.
  void SetEmployee(const domain::EmployeeRuntimeConfig& config);

  // A chat message to p1 through the gateway.
  Delivered Deliver(std::string text = "你好");
  // Runtime::Run of the delivered input on a fresh context.
  base::Result<domain::Run> RunDelivered(const Delivered& delivered) {
    return engine().Run(ctx_, delivered.input);
  }

  // The engine over options_, built at the first call (from any thread); later changes of
  // options_ do not reach it.
  Runtime& engine();
  // A new engine over options_ in place of the current one, for a test that wires each of its runs
  // differently; the new engine loads the conversation's sessions afresh.
  void RebuildEngine();

  domain::Run StoredRun(const std::string& id);
  domain::ConversationTurn StoredTurn(const std::string& id);
  std::vector<domain::Event> RunEvents(const std::string& run_id);
  std::vector<std::string> Types(const std::vector<domain::Event>& events);
  std::vector<domain::Message> AgentMessages();
  // The events a subscription holds now.
  static std::vector<domain::Event> Drain(events::Subscription& subscription);
  // The log records with that message.
  std::vector<base::Json> LogLines(std::string_view message);

  // The bodies of the model requests so far.
  std::vector<base::Json> ModelRequests();

  base::Context ctx_;
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::OpenAIServer> server_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::shared_ptr<events::MemoryBus> bus_ = std::make_shared<events::MemoryBus>();
  gateway::testing::RunRecorder recorder_;
  std::unique_ptr<gateway::Service> gateway_;
  std::unique_ptr<modelcatalog::ContextWindowCatalog> catalog_;
  observability::MemoryService spans_;
  std::shared_ptr<testsupport::CapturingSink> log_ = std::make_shared<testsupport::CapturingSink>();
  std::shared_ptr<RecordingNotices> notices_ = std::make_shared<RecordingNotices>();
  std::shared_ptr<RecordingOutbound> outbound_ = std::make_shared<RecordingOutbound>();
  resources::SkillEnvironment skills_;
  // The jitter's bounds, as the retry loop asked for them; jitter_drawn_ tells of each.
  std::mutex jitter_mu_;
  std::condition_variable jitter_drawn_;
  std::vector<std::pair<base::Duration, base::Duration>> jitter_asked_;
  // A test that sets options_.Clock to it moves it past the engine's waits; it outlives the engine.
  base::ManualClock clock_{base::Time::Now()};
  RuntimeOptions options_;

 private:
  std::mutex engine_mu_;  // guards engine_
  std::unique_ptr<Runtime> engine_;
};

}  // namespace velmar::runtime::testing
