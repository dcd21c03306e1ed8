/*
 * Sets up a runtime engine for tests with its own store, gateway and local HTTP server that plays
 * the model provider. SetUp fills options_ with these shared parts, and engine() builds the
 * Runtime from them on first use, so a change to options_ belongs before that call or must be
 * followed by RebuildEngine. Deliver sends a user message through the gateway and returns the
 * start captured by recorder_. The remaining helpers read back what a run left in the store, the
 * log and the server's request list.
 */
#include "internal/runtime/runtime_test_util.h"

#include "internal/toolapi/execution.h"
#include "tests/support/test_store.h"

namespace velmar::runtime::testing {

// Copies the call's ID into the result so that the two can be paired; the call's other contents
// have no effect.
base::Result<domain::ToolResult> NoopTool::Execute(const base::Context&,
                                                   const toolapi::Execution& execution) const {
  return domain::ToolResult{.ToolCallID = execution.Call.ID, .Name = name_, .Content = "ok"};
}

void RunHarness::SetUp() {
  auto server = testsupport::OpenAIServer::Start();
  ASSERT_TRUE(server) << server.error().Text();
  server_ = std::move(*server);
  // The catalog URL set further down points at this route; the empty JSON object gives it no
  // entries.
  server_->Route("GET /api.json", [](httpserver::Request&, httpserver::ResponseWriter& w) { (void)w.Write("{}"); });

  store_ = testsupport::OpenTestStore(dir_);
  ASSERT_NE(store_, nullptr);
  // Needs the running server for BaseURL. The part of "local/chat" before the slash matches the
  // provider name.
  ASSERT_TRUE(store_->UpdateSettings(ctx_, [this](domain::Settings s) {
    s.Model.DefaultModel = "local/chat";
    s.Model.Providers = {{.Name = "local", .BaseURL = server_->BaseURL(), .APIKey = "sk-test"}};
    return base::Result<domain::Settings>(std::move(s));
  }));

  domain::Conversation c;
  c.ID = kConversation;
  c.Kind = "team";
  c.Title = "研发部";
  c.ThreadID = "thread-1";
  c.Team = {.TeamTemplateID = "dev", .Name = "研发部", .LeaderAgentType = "001"};
  c.Participants = {{.ID = kAgent, .EmployeeID = "e1", .Type = "004", .Name = "小林"}};
  c.WorkspacePath = dir_.File("workspace");
  c.CreatedAt = base::Time::Now().UTC();
  c.UpdatedAt = c.CreatedAt;
  ASSERT_TRUE(store_->CreateConversation(ctx_, c));
  SetEmployee({.SystemPrompt = "你是开发。", .Toolbox = {.Tools = {"*"}}});

  gateway_ = std::make_unique<gateway::Service>(gateway::ServiceDeps{
      .Stores = gateway::ServiceStores::Of(store_), .LiveEvents = bus_, .StartRun = recorder_.Hook()});

  modelcatalog::CatalogOptions catalog;
  catalog.url = server_->URL("/api.json");
  catalog_ = std::make_unique<modelcatalog::ContextWindowCatalog>(catalog);

  llm::configured::Options client;
  client.Store = store_.get();
  client.Observer = &spans_;
  // Every lookup comes back empty, so variables set on the host machine cannot change a test's
  // outcome.
  client.Env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  client.Logger = logging::NewLogger("error", "json", log_);

  skills_.HomeDir = [this] { return std::optional<std::string>(dir_.File("home")); };
  skills_.WorkingDir = [this] { return std::optional<std::string>(dir_.File("workspace")); };

  options_.Observer = &spans_;
  options_.LLM = std::make_shared<llm::configured::Client>(std::move(client));
  options_.Tools = RegistryOf({"read", "glob", "grep", "write", "bash"});
  options_.Stores = RuntimeStores::Of(store_);
  options_.Events = bus_;
  options_.LiveEvents = bus_;
  options_.EventLog = store_;
  options_.Notices = notices_;
  options_.Outbound = outbound_;
  options_.Catalog = catalog_.get();
  options_.SkillEnvironment = &skills_;
  options_.Logger = logging::NewLogger("debug", "json", log_);
  // Stores the requested bounds, then returns 3 ms whatever they are: a range of 500 to 1000 ms
  // still yields 3 ms. The lock ends before the notify, so a woken waiter can take the mutex at
  // once.
  options_.ModelTurn.RetryJitter = [this](base::Duration lower, base::Duration upper) {
    {
      std::lock_guard lock(jitter_mu_);
      jitter_asked_.emplace_back(lower, upper);
    }
    jitter_drawn_.notify_all();
    return base::Duration(std::chrono::milliseconds(3));
  };
}

// The lock lets concurrent first callers share one engine. The returned reference outlives the
// lock and dangles after RebuildEngine.
Runtime& RunHarness::engine() {
  std::lock_guard lock(engine_mu_);
  if (!engine_) engine_ = std::make_unique<Runtime>(options_);
  return *engine_;
}

// The new engine is constructed before the assignment destroys the old one, so both exist for a
// moment.
void RunHarness::RebuildEngine() {
  std::lock_guard lock(engine_mu_);
  engine_ = std::make_unique<Runtime>(options_);
}

// Runs even when an assertion stopped SetUp early, hence the null checks.
void RunHarness::TearDown() {
  if (gateway_) gateway_->Close();
  if (server_) server_->Close();
}

// The first call creates "e1", the ID the conversation's participant refers to; later calls
// replace its whole configuration.
void RunHarness::SetEmployee(const domain::EmployeeRuntimeConfig& config) {
  domain::Employee e{.ID = "e1", .Name = "小林", .Role = "employee"};
  e.RuntimeConfig = config;
  auto existing = store_->GetEmployee(ctx_, "e1");
  ASSERT_TRUE(existing ? store_->UpdateEmployee(ctx_, e) : store_->CreateEmployee(ctx_, e));
}

// Expects exactly one new start per message: with 2 recorded before, there must be 3 after.
// Otherwise the test is marked failed and an empty Delivered is returned, which also keeps back()
// off an empty list.
Delivered RunHarness::Deliver(std::string text) {
  const size_t before = recorder_.Count();
  auto result = gateway_->DeliverUserMessage(ctx_, kConversation, kAgent, "",
                                             {{.Type = "text", .Text = std::move(text)}}, "default");
  EXPECT_TRUE(result) << (result ? "" : result.error().Text());
  const auto starts = recorder_.Starts();
  EXPECT_EQ(starts.size(), before + 1);
  if (!result || starts.size() != before + 1) return {};
  return {*result, starts.back().input};
}

// A failed lookup marks the test failed without stopping it, and the caller gets a default Run.
domain::Run RunHarness::StoredRun(const std::string& id) {
  auto run = store_->GetRun(ctx_, id);
  EXPECT_TRUE(run) << id;
  return run ? *run : domain::Run{};
}

domain::ConversationTurn RunHarness::StoredTurn(const std::string& id) {
  auto turn = store_->GetConversationTurn(ctx_, id);
  EXPECT_TRUE(turn) << id;
  return turn ? *turn : domain::ConversationTurn{};
}

std::vector<domain::Event> RunHarness::RunEvents(const std::string& run_id) {
  auto events = store_->ListRunEvents(ctx_, run_id);
  EXPECT_TRUE(events);
  return events ? *events : std::vector<domain::Event>{};
}

std::vector<std::string> RunHarness::Types(const std::vector<domain::Event>& events) {
  std::vector<std::string> types;
  for (const auto& e : events) types.push_back(e.Type);
  return types;
}

std::vector<domain::Message> RunHarness::AgentMessages() {
  auto messages = store_->ListAgentMessages(ctx_, kConversation, kAgent);
  EXPECT_TRUE(messages);
  return messages ? *messages : std::vector<domain::Message>{};
}

// Stops at the first empty TryReceive, so events that arrive later are left for another call.
std::vector<domain::Event> RunHarness::Drain(events::Subscription& subscription) {
  std::vector<domain::Event> events;
  while (auto e = subscription.TryReceive()) events.push_back(std::move(*e));
  return events;
}

// Searches output from both the model client and the runtime, since their loggers share log_. A
// record without "msg" counts as having an empty one.
std::vector<base::Json> RunHarness::LogLines(std::string_view message) {
  std::vector<base::Json> lines;
  for (auto& record : log_->Records()) {
    if (record.is_object() && record.value("msg", "") == message) lines.push_back(record);
  }
  return lines;
}

// Matching on the ending ignores any base path, so "/v1/chat/completions" counts while the
// catalog's "/api.json" does not.
std::vector<base::Json> RunHarness::ModelRequests() {
  std::vector<base::Json> bodies;
  for (const auto& request : server_->Requests()) {
    if (request.target.ends_with("/chat/completions")) bodies.push_back(request.JsonBody());
  }
  return bodies;
}

}  // namespace velmar::runtime::testing
