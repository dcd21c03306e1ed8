// The fixture of the manager's tests: a real state store, a real memory.db (read back with sqlite3)
// and the scriptable model server as the model, on a manual clock. Included by the test files of
// the manager only.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include "internal/base/json.h"
#include "internal/domain/turn.h"
#include "internal/llm/configured/client.h"
#include "internal/longmemory/manager.h"
#include "internal/longmemory/store.h"
#include "internal/longmemory/workspace.h"
#include "internal/observability/memory_service.h"
#include "internal/store/conversation_test_util.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/openai_server.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/state_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::longmemory::testing {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;

// The model's answer as the prompt asks for it.
inline std::string answerJSON(std::string raw_memory, std::string summary, std::string slug = "release-plan",
                              std::vector<std::string> human_ids = {}) {
  // The flag is fixed to false, so a test of an answer without memory has to build its own JSON.
  base::Json a = base::Json::object();
  a["no_memory"] = false;
  a["raw_memory"] = raw_memory;
  a["rollout_summary"] = summary;
  a["rollout_slug"] = slug;
  a["direct_human_message_ids"] = human_ids;
  return base::EncodeJson(a);
}

// Phase two's agent for the tests of phase one: leaves the staging folder as prepared.
class PreparedStagingRunner final : public extensions::InternalAgentRunner {
 public:
  // Reads neither argument and touches no file; it reports success after one iteration.
  extensions::InternalAgentRun RunInternalAgent(const base::Context&,
                                                const extensions::InternalAgentRequest&) override {
    return {.Result = {.Text = "无需修改", .Iterations = 1}};
  }
};

// SetUp prepares the server, store, settings and client but no manager. A test seeds its
// conversations, adjusts settings or runner_, and then calls Make; until then manager_ is null,
// and WaitIdle must not be called.
class ManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server comes first because the settings below need its address, and the store comes
    // before the client, which takes a pointer to it.
    auto server = testsupport::OpenAIServer::Start();
    ASSERT_TRUE(server) << server.error().Text();
    model_ = std::move(*server);
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_NE(store_, nullptr);
    SetSettings([this](domain::Settings& s) {
      // A model that takes a reasoning effort, so the request shows the one memory asks for.
      s.Model.DefaultModel = "openai/o3";
      s.Model.Providers = {{.Name = "openai", .BaseURL = model_->BaseURL(), .APIKey = "sk-test"}};
      s.Company.LongMemory.Enabled = true;
      s.Company.LongMemory.ExtractModelName = "";
    });
    llm::configured::Options client;
    // A raw pointer: store_ has to outlive the client, which the order of the fields below ensures
    // for the fixture's own references.
    client.Store = store_.get();
    // Each lookup finds nothing, so variables of the machine that runs the tests cannot reach the
    // client this way.
    client.Env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    client.Logger = logging::NewLogger("debug", "text", sink_);
    client_ = std::make_shared<llm::configured::Client>(std::move(client));
  }

  // The manager is closed before the server, so its work ends while the model can still answer. A
  // test that did not call Make has no manager to close.
  void TearDown() override {
    if (manager_) {
      EXPECT_TRUE(manager_->Close());
    }
    model_->Close();
  }

  // The change is applied to the stored settings, so fields it leaves alone keep their values. A
  // failed ASSERT here, as in the other helpers, returns from the helper alone; the calling test
  // goes on with the failure recorded.
  void SetSettings(const std::function<void(domain::Settings&)>& change) {
    ASSERT_TRUE(store_->UpdateSettings(ctx_, [&](domain::Settings s) {
      change(s);
      return base::Result<domain::Settings>(std::move(s));
    }));
  }

  void Make(Config config = {}) {
    auto made =
        Manager::NewManager(dir_.path().string(), Source::Of(store_), client_,
                            logging::NewLogger("debug", "text", sink_), std::move(config), clock_, &spans_);
    ASSERT_TRUE(made) << made.error().Text();
    manager_ = std::move(*made);
    // The runner is handed over here, so a test that wants another one sets runner_ before it
    // calls Make.
    manager_->SetInternalAgentRunner(runner_);
  }

  // The spans of phase one; phase two, which ends every scan, records its own.
  std::vector<observability::SpanRecord> ExtractionSpans() const {
    std::vector<observability::SpanRecord> extraction;
    for (auto& span : spans_.Spans()) {
      if (span.name == "memory.extract") extraction.push_back(span);
    }
    return extraction;
  }

  // Counted from the manual clock, not real time. With the clock at 12:00, Ago(2h) is 10:00; once
  // the test moves the clock to 13:00, the same call gives 11:00.
  base::Time Ago(base::Duration d) const { return clock_.Now().Add(-d); }

  void Conversation(const std::string& id, base::Time updated_at) {
    domain::Conversation c = store::testing::MakeConversation(id);
    // The folder follows from the ID, "c1" giving "/work/c1", so conversations with different IDs
    // belong to different projects.
    c.WorkspacePath = "/work/" + id;
    c.UpdatedAt = updated_at;
    ASSERT_TRUE(store_->CreateConversation(ctx_, c));
  }
  // A message of the chairman, with its turn.
  void Human(const std::string& conversation, const std::string& agent, const std::string& id,
             const std::string& text, base::Time at) {
    domain::ConversationTurn turn{.ID = "turn-" + id,
                                  .ConversationID = conversation,
                                  .AgentID = agent,
                                  .Status = "completed",
                                  .CreatedAt = at};
    // This source marks the turn as human. Add stores a message without a turn, so the role "user"
    // alone does not carry the mark.
    turn.Source.Kind = std::string(domain::kTurnSourceHuman);
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
        ctx_, turn, Message(conversation, agent, id, "user", text, at)));
  }
  void Add(const std::string& conversation, const std::string& agent, const std::string& id,
           const std::string& role, const std::string& text, base::Time at) {
    ASSERT_TRUE(store_->AddMessage(ctx_, Message(conversation, agent, id, role, text, at)));
  }
  static domain::Message Message(const std::string& conversation, const std::string& agent,
                                 const std::string& id, const std::string& role, const std::string& text,
                                 base::Time at) {
    domain::Message m;
    m.ID = id;
    m.ConversationID = conversation;
    m.AgentID = agent;
    m.Role = role;
    if (role == "tool") {
      // For a tool message the text goes into the result and Content stays empty. The call ID is
      // the same for each of them, so it cannot tell two results apart.
      m.ToolResult = domain::ToolResult{.ToolCallID = "call-1", .Name = "bash", .Content = text};
    } else {
      m.Content.push_back({.Type = "text", .Text = text});
    }
    m.CreatedAt = at;
    return m;
  }
  // One idle stream of one human message.
  void IdleStream(const std::string& conversation, base::Duration age, base::Time updated_at = {}) {
    // Without updated_at the conversation is as old as its message: IdleStream("c1", 7h) dates
    // both seven hours back, the message being "msg-c1". Passing a time sets the conversation's
    // age apart from the message's.
    Conversation(conversation, updated_at.IsZero() ? Ago(age) : updated_at);
    Human(conversation, "leader", "msg-" + conversation, "发布前先跑完整测试", Ago(age));
  }

  std::string MemoryDB() const { return (dir_.path() / "memories" / "memory.db").string(); }
  std::string Sql(const std::string& sql) const {
    // The trailing newlines are dropped so that a single value compares equal to a plain "1";
    // newlines between rows stay.
    std::string out = testsupport::RunSqliteCli(MemoryDB(), sql);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string WaitSql(const std::string& sql, std::string_view want) const {
    std::string got;
    (void)testsupport::Eventually(
        [&] {
          got = Sql(sql);
          return got == want;
        },
        testsupport::kStateWait, 20ms);
    return got;
  }

  bool WaitLogged(std::string_view text) const {
    // Searches the whole captured text, so a line logged before the call satisfies it at once.
    return testsupport::Eventually([&] { return sink_->Text().find(text) != std::string::npos; },
                                   testsupport::kStateWait, 10ms);
  }
  bool WaitIdle() const {
    // True as soon as one poll finds no extraction running, which also holds before one has
    // started.
    return testsupport::Eventually([&] { return !manager_->ExtractionRunning(); }, testsupport::kStateWait,
                                   10ms);
  }

  // Fields are destroyed in reverse order, so manager_ goes first and the things it was built from
  // follow. Keep dir_ above the store and spans_ above the manager, which holds a pointer to it.
  base::Context ctx_ = base::Context::Background();
  testsupport::TempDir dir_;
  base::ManualClock clock_{base::Time::Now().UTC()};
  std::unique_ptr<testsupport::OpenAIServer> model_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::shared_ptr<llm::Client> client_;
  std::shared_ptr<testsupport::CapturingSink> sink_ = std::make_shared<testsupport::CapturingSink>();
  observability::MemoryService spans_;
  // Phase two's agent for the tests of phase one: it leaves the staging folder as prepared, so each
  // scan that changed a rollout publishes the default files.
  std::shared_ptr<extensions::InternalAgentRunner> runner_ = std::make_shared<PreparedStagingRunner>();
  std::shared_ptr<Manager> manager_;
};

}  // namespace velmar::longmemory::testing
