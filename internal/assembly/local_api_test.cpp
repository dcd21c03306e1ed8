// The local API's assembly over a real state.db and the real run engine, whose model is the scriptable
// OpenAI-compatible server: the gateway-bound tools in the engine's registry, and the start-up
// recovery that restarts an agent's queue before the first request.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "internal/assembly/local_api.h"
#include "internal/base/context.h"
#include "internal/events/memory_bus.h"
#include "internal/gateway/gateway_test_util.h"
#include "internal/llm/configured/client.h"
#include "internal/modelcatalog/context_window.h"
#include "internal/runtime/runtime.h"
#include "internal/store/sqlite_store.h"
#include "internal/tools/builtins.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/openai_server.h"
#include "tests/support/proc_table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"
#include "tests/support/tinyproxy.h"

namespace velmar::assembly {
namespace {

using gateway::testing::Eventually;
using testsupport::OpenAIScript;

// A tool that answers nothing useful; it stands for a built-in of the same name.
class NamedTool : public toolapi::Tool {
 public:
  explicit NamedTool(std::string name) : name_(std::move(name)) {}
  // Ignores its arguments and cannot fail; GatewayBoundTool inherits it, so calling either kind of
  // tool touches neither the gateway nor the store.
  base::Result<domain::ToolResult> Execute(const base::Context&, const toolapi::Execution&) const override {
    return domain::ToolResult{.Name = name_, .Content = "ok"};
  }
  toolapi::Spec Spec() const override { return {.Name = name_, .Description = name_}; }

 private:
  std::string name_;
};

// send_message as the server binds it: it knows the gateway.
class GatewayBoundTool final : public NamedTool {
 public:
  explicit GatewayBoundTool(std::shared_ptr<gateway::Service> gateway)
      : NamedTool("send_message"), gateway_(std::move(gateway)) {}
  // Returned raw because the tests only compare it with the server's own gateway, which shows that
  // the tool was bound to that very instance.
  const gateway::Service* Gateway() const { return gateway_.get(); }

 private:
  std::shared_ptr<gateway::Service> gateway_;
};

// A registry that is no StaticRegistry.
class OtherRegistry final : public toolapi::Registry {
 public:
  // Finds nothing under any name and lists nothing, so a test can tell this registry from another
  // only by comparing pointers.
  std::shared_ptr<const toolapi::Tool> Get(std::string_view) const override { return nullptr; }
  std::vector<toolapi::Spec> List() const override { return {}; }
};

// Builds everything below the local API: a scripted model server, a store with one conversation
// and one agent, and a run engine over both. It leaves server_ null on purpose. Each test first
// seeds turns, queues model answers or swaps the registry, and then constructs LocalAPI, since
// construction itself rewires the tools and recovers the queue.
class LocalAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testsupport::OpenAIServer::Start();
    ASSERT_TRUE(server) << server.error().Text();
    model_ = std::move(*server);
    // The context window catalogue fetches this path from the same loopback server; an empty JSON
    // object gives it a valid answer that names no models.
    model_->Route("GET /api.json", [](httpserver::Request&, httpserver::ResponseWriter& w) { (void)w.Write("{}"); });

    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_NE(store_, nullptr);
    // The default model is written as provider/model, so "local/chat" refers to the provider
    // "local" saved on the next line. Its base URL is the scripted server, which keeps the runs on
    // this machine.
    ASSERT_TRUE(store_->UpdateSettings(ctx_, [this](domain::Settings s) {
      s.Model.DefaultModel = "local/chat";
      s.Model.Providers = {{.Name = "local", .BaseURL = model_->BaseURL(), .APIKey = "sk-test"}};
      return base::Result<domain::Settings>(std::move(s));
    }));
    domain::Conversation c = store::testing::MakeConversation("conv-1");
    // Two identifiers are in play: deliveries and turns address the agent by its participant ID
    // "p1", while the employee record created below is "e1". The EmployeeID here joins them.
    c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林"}};
    c.WorkspacePath = dir_.File("workspace");
    ASSERT_TRUE(store_->CreateConversation(ctx_, c));
    domain::Employee e{.ID = "e1", .Name = "小林", .Role = "employee"};
    e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是开发。", .Toolbox = {.Tools = {"*"}}};
    ASSERT_TRUE(store_->CreateEmployee(ctx_, e));

    modelcatalog::CatalogOptions catalog;
    catalog.url = model_->URL("/api.json");
    catalog_ = std::make_unique<modelcatalog::ContextWindowCatalog>(catalog);
    // Both lookups stay inside the temporary directory, so skills installed on the machine that
    // runs the tests cannot change a run.
    skills_.HomeDir = [this] { return std::optional<std::string>(dir_.File("home")); };
    skills_.WorkingDir = [this] { return std::optional<std::string>(dir_.File("workspace")); };

    llm::configured::Options client;
    client.Store = store_.get();
    // Every environment lookup comes back empty, so keys or addresses exported in the developer's
    // shell cannot override the saved provider settings.
    client.Env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    // Created once and used twice: the engine takes both parts below, and Options() hands the same
    // record to LocalAPI. With two separate records, the gateway would fill one inbox while the
    // engine drained another.
    messaging_ = NewMessagingCore(store_);
    // One bus serves as both Events and LiveEvents, and the store doubles as the event log.
    // Catalog and SkillEnvironment are passed as raw pointers to fixture members, which therefore
    // have to outlive the engine.
    engine_ = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{
        .LLM = std::make_shared<llm::configured::Client>(std::move(client)),
        .Tools = std::make_shared<const toolapi::StaticRegistry>(toolapi::NewStaticRegistry(StandIns())),
        .Stores = runtime::RuntimeStores::Of(store_),
        .Events = bus_,
        .LiveEvents = bus_,
        .EventLog = store_,
        .Inbox = messaging_.Inbox,
        .Notices = messaging_.Notices,
        .Catalog = catalog_.get(),
        .SkillEnvironment = &skills_,
        .Logger = logging::NewLogger("error", "text", &discarded_)});
  }

  // The options of an assembly over the test's engine.
  LocalAPIOptions Options(GatewayToolFactory gateway_tools = nullptr) {
    // McpLoad keeps its defaults here; a test that needs a shorter server timeout changes the
    // returned record before passing it to LocalAPI::New.
    return {.Store = store_,
            .Bus = bus_,
            .Engine = engine_,
            .Messaging = messaging_,
            .GatewayTools = std::move(gateway_tools)};
  }

  void TearDown() override {
    // Runs are stopped before the model server closes, because a run still in flight may be
    // talking to it. The wait is bounded at 20 seconds, so a stuck run fails the test instead of
    // hanging it. server_ is null when a test or SetUp ended before constructing it.
    if (server_) {
      auto [bound, cancel] = base::WithTimeout(ctx_, std::chrono::seconds(20));
      EXPECT_TRUE(server_->ShutdownTrackedRuns(bound));
    }
    if (model_) model_->Close();
  }

  // Stand-ins for the built-ins up to the last board tool, in the built-ins' order.
  static toolapi::ToolList StandIns() {
    toolapi::ToolList list;
    // Names come from the real table, so a renamed or reordered built-in shows up here too. The
    // table must hold at least 28 rows, and adding a row before the last board tool means raising
    // this count.
    for (const tools::BuiltinTool& row : tools::BuiltinTable().first(28)) {
      list.push_back(std::make_shared<NamedTool>(std::string(row.Name)));
    }
    return list;
  }

  static GatewayToolFactory BindingSendMessage() {
    // The factory receives the gateway as an argument because the gateway does not exist yet when
    // the options are filled in; LocalAPI builds it and then asks for the tools.
    return [](const std::shared_ptr<gateway::Service>& gateway) {
      return toolapi::ToolList{std::make_shared<GatewayBoundTool>(gateway)};
    };
  }

  // A turn of p1 with its trigger message, created at At(seconds).
  void SeedTurn(const std::string& id, int seconds, std::string_view status) {
    domain::ConversationTurn turn = store::testing::MakeTurn(id, "conv-1", "p1", gateway::testing::At(seconds), status);
    // Any status but queued implies that the turn was claimed, so it also gets a start time one
    // second after its creation: a running turn seeded at 10 has StartedAt At(11).
    if (status != domain::kRunQueued) turn.StartedAt = gateway::testing::At(seconds + 1);
    // The turn and its trigger message go in through one store call, and the message ID is derived
    // from the turn's: "turn-a" gets "msg-turn-a".
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
        ctx_, turn,
        store::testing::MakeMessage("msg-" + id, "conv-1", "p1", domain::kRoleUser, "", gateway::testing::At(seconds))));
  }
  domain::ConversationTurn FinishedTurn(const std::string& id) {
    // Runs finish on the engine's own threads, so the store is polled until the status is final. A
    // timeout is a non-fatal failure, and the turn is then returned in whatever state it reached,
    // which lets the caller's own check print it.
    EXPECT_TRUE(Eventually([&] {
      auto turn = store_->GetConversationTurn(ctx_, id);
      return turn && domain::RunStatusFinal(turn->Status);
    })) << id;
    return *store_->GetConversationTurn(ctx_, id);
  }

  // Members are destroyed in reverse order, and the order matters: server_ goes first, then the
  // engine, and only later the catalogue, skills, log stream and store that the engine or its
  // model client reach through raw pointers. The temporary directory goes after the store whose
  // database it holds.
  base::Context ctx_;
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::OpenAIServer> model_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::shared_ptr<events::MemoryBus> bus_ = std::make_shared<events::MemoryBus>();
  std::unique_ptr<modelcatalog::ContextWindowCatalog> catalog_;
  resources::SkillEnvironment skills_;
  std::ostringstream discarded_;
  MessagingCore messaging_;
  std::shared_ptr<runtime::Runtime> engine_;
  std::unique_ptr<LocalAPI> server_;
};

TEST_F(LocalAPITest, TheGatewayBoundSendMessageTakesTheBuiltInsPlace) {
  server_ = LocalAPI::New(Options(BindingSendMessage()));

  const auto registry = engine_->Tools();
  std::vector<std::string> names;
  for (const toolapi::Spec& spec : registry->List()) names.push_back(spec.Name);
  // A second StandIns() list gives the expected names. Comparing whole vectors checks order and
  // count together, so a bound tool appended at the end, or a duplicate, would fail.
  std::vector<std::string> expected;
  for (const auto& tool : StandIns()) expected.push_back(tool->Spec().Name);
  EXPECT_EQ(names, expected) << "one send_message, in its place, and every other tool where it was";
  // Pins the position as well, so the comparison above cannot pass with send_message having moved
  // in the table; the size is already known to match.
  ASSERT_EQ(names[5], "send_message");
  auto bound = std::dynamic_pointer_cast<const GatewayBoundTool>(registry->Get("send_message"));
  ASSERT_NE(bound, nullptr) << "the unbound built-in was replaced";
  EXPECT_EQ(bound->Gateway(), server_->Gateway().get());
  for (std::string_view board_tool : {"team_task_list", "team_task_claim", "company_team_task_create"}) {
    EXPECT_EQ(std::dynamic_pointer_cast<const NamedTool>(registry->Get(board_tool)), nullptr)
        << board_tool << " is bound to the board in its place";
  }
  EXPECT_EQ(server_->Messaging().Inbox, messaging_.Inbox) << "the gateway fills the inbox the engine drains";
  EXPECT_EQ(server_->Messaging().Notices, messaging_.Notices)
      << "one notice service for the runs and the deliveries";
}

TEST_F(LocalAPITest, ARegistryOfAnotherKindIsLeftAsItIs) {
  const std::shared_ptr<const toolapi::Registry> other = std::make_shared<OtherRegistry>();
  // The swap has to come before LocalAPI::New, since that is where the tools are rebound. The
  // factory is supplied all the same, so the unchanged pointer below shows that the kind of
  // registry decided it, not a missing factory.
  engine_->ReplaceTools(other);
  server_ = LocalAPI::New(Options(BindingSendMessage()));
  EXPECT_EQ(engine_->Tools(), other);
}

TEST_F(LocalAPITest, WithoutAnEngineDeliveredRunsStayQueued) {
  // Engine, Messaging and GatewayTools are all left empty, so the gateway can accept and store a
  // message but has nothing to run it with.
  server_ = LocalAPI::New({.Store = store_, .Bus = bus_});
  auto delivered = server_->Gateway()->DeliverUserMessage(ctx_, "conv-1", "p1", "", {{.Type = "text", .Text = "在吗"}},
                                                          "default");
  ASSERT_TRUE(delivered) << delivered.error().Text();
  // No polling is needed: the run record is already in the store when the delivery returns.
  auto run = store_->GetRun(ctx_, delivered->RunID);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->Status, "queued");
}

TEST_F(LocalAPITest, RecoveryRestartsTheQueueOnTheRealEngineBeforeTheFirstRequest) {
  SeedTurn("turn-claimed", 10, domain::kRunRunning);  // claimed, then the process died before its run
  SeedTurn("turn-a", 20, domain::kRunQueued);
  // Answers are handed out in the order they are queued. Just two are scripted for three turns,
  // because the cancelled one must not reach the model: the first belongs to turn-a, the second to
  // the message delivered later.
  model_->Enqueue(OpenAIScript::TextAnswer("第一件办好了"));
  model_->Enqueue(OpenAIScript::TextAnswer("第二件也好了"));

  server_ = LocalAPI::New(Options());

  // Read once without waiting, because the abandoned turn is settled inside LocalAPI::New. The
  // queued turn runs in the background and needs FinishedTurn.
  EXPECT_EQ(store_->GetConversationTurn(ctx_, "turn-claimed")->Status, "cancelled");
  const domain::ConversationTurn a = FinishedTurn("turn-a");
  EXPECT_EQ(a.Status, "completed") << a.Error;

  // The gateway the server built starts runs through the same engine.
  auto delivered = server_->Gateway()->DeliverUserMessage(ctx_, "conv-1", "p1", "", {{.Type = "text", .Text = "再来"}},
                                                          "default");
  ASSERT_TRUE(delivered) << delivered.error().Text();
  // Waiting for the final status comes first; the answer is looked up in the agent's messages only
  // after that, when it has been stored.
  EXPECT_EQ(FinishedTurn(delivered->TurnID).Status, "completed");
  auto messages = store_->ListAgentMessages(ctx_, "conv-1", "p1");
  ASSERT_TRUE(messages);
  ASSERT_FALSE(messages->empty());
  // Seeing the second scripted answer last confirms that turn-a used up the first one and that the
  // claimed turn took none.
  EXPECT_EQ(messages->back().Content.at(0).Text, "第二件也好了");
}

TEST_F(LocalAPITest, AReminderBecomesAScheduleTurnOfItsAgent) {
  model_->Enqueue(OpenAIScript::TextAnswer("这就去办"));
  server_ = LocalAPI::New(Options());

  // The text is padded with spaces on purpose: the stored message below has them trimmed and
  // carries the system message prefix instead.
  ASSERT_TRUE(server_->Gateway()->DeliverScheduledMessageToAgent(ctx_, "conv-1", "p1", "  该交周报了  "));
  auto turns = store_->ListConversationTurnPage(ctx_, "conv-1", {});
  ASSERT_TRUE(turns);
  ASSERT_EQ(turns->Turns.size(), 1u);
  // This reference points into the page held by turns, and it shows the turn as it was when
  // listed; the later status comes from a fresh read in FinishedTurn.
  const domain::ConversationTurn& turn = turns->Turns[0].Turn;
  EXPECT_EQ(turn.Source.Kind, "schedule");
  EXPECT_EQ(turn.Source.Channel, "schedule");
  EXPECT_EQ(FinishedTurn(turn.ID).Status, "completed");
  auto messages = store_->ListAgentMessages(ctx_, "conv-1", "p1");
  ASSERT_TRUE(messages);
  // Two messages are the reminder itself at the front and the model's answer behind it.
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_EQ(messages->front().Content.at(0).Text, "<system message> 该交周报了");

  // An unknown participant is refused with an error that names it.
  const auto unknown = server_->Gateway()->DeliverScheduledMessageToAgent(ctx_, "conv-1", "nobody", "提醒");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "Agent nobody is not in the current discussion");
}

// A saved provider, and then a saved proxy, reach the next run without a restart.
TEST_F(LocalAPITest, SavedModelAndProxySettingsTakeEffectAtTheNextRun) {
  server_ = LocalAPI::New(Options());
  auto routes = server_->Routes();
  ASSERT_TRUE(routes);
  auto http = testsupport::LoopbackServer::Start(*routes);
  ASSERT_TRUE(http);
  // Returns the HTTP status, or 0 when the request itself failed, so comparing with 200 covers
  // both cases.
  auto put = [&](std::string_view route, const base::Json& body) {
    auto answer = testsupport::Fetch((*http)->Addr(), "PUT", route, {{"Content-Type", "application/json"}},
                                     base::EncodeJson(body));
    EXPECT_TRUE(answer);
    return answer ? answer->status : 0;
  };
  // Delivers a message and waits for its turn to end. Without the wait, the recorded requests
  // could be read too early, or the next settings change could overlap the run.
  auto deliver = [&](std::string_view text) {
    auto delivered = server_->Gateway()->DeliverUserMessage(ctx_, "conv-1", "p1", "", {{.Type = "text", .Text = std::string(text)}},
                                                            "default");
    EXPECT_TRUE(delivered) << delivered.error().Text();
    if (delivered) {
      EXPECT_EQ(FinishedTurn(delivered->TurnID).Status, "completed");
    }
  };

  ASSERT_EQ(put("/api/settings/model", {{"provider_name", "p"}, {"base_url", model_->BaseURL()},
                                        {"api_key", "sk-saved"}, {"model", "m"}, {"default_reasoning_effort", "high"}}),
            200);
  // The engine's defaults have already changed when the PUT returns, before any run: provider "p"
  // and model "m" combine to "p/m".
  EXPECT_EQ(engine_->modelDefaults().Model, "p/m");
  EXPECT_EQ(engine_->modelDefaults().ReasoningEffort, "high");
  model_->Enqueue(OpenAIScript::TextAnswer("好的"));
  deliver("换了模型");
  std::vector<testsupport::RecordedRequest> chats;
  // The scripted server also serves the catalogue path, so only the chat requests are kept before
  // counting.
  for (const auto& request : model_->Requests()) {
    if (request.target.ends_with("/chat/completions")) chats.push_back(request);
  }
  ASSERT_EQ(chats.size(), 1u);
  // The provider prefix is used for routing only: the request carries plain "m", and the saved key
  // has taken the place of the fixture's "sk-test".
  EXPECT_EQ(chats[0].JsonBody()["model"], "m");
  EXPECT_EQ(chats[0].Header("Authorization"), "Bearer sk-saved");

  // The proxy half needs an external program. Skipping here, not at the top, still runs the model
  // settings checks on machines without it.
  if (!testsupport::TinyProxy::Program()) GTEST_SKIP() << "tinyproxy is not installed";
  auto proxy = testsupport::TinyProxy::Start();
  ASSERT_TRUE(proxy) << proxy.error().Text();
  // The spaces around the URL and the empty no_proxy entry are deliberate: the save must accept
  // both, and the next run must still find the proxy.
  ASSERT_EQ(put("/api/settings/proxy", {{"http", " " + (*proxy)->URL() + " "}, {"no_proxy", {"", "localhost"}}}), 200);
  model_->Enqueue(OpenAIScript::TextAnswer("走代理"));
  deliver("再来一次");
  // A proxied plain HTTP request names its full URL, so finding the model's absolute address in
  // the proxy's log shows that the call went through it.
  EXPECT_NE((*proxy)->Log().find("POST " + model_->BaseURL() + "/chat/completions"), std::string::npos)
      << (*proxy)->Log();
}

}  // namespace
}  // namespace velmar::assembly

namespace velmar::assembly {
namespace {

// The MCP save recomposes the registry: built-ins, then the saved servers' tools, then the
// gateway-bound send_message again, as one new value; a run holding the old one keeps it whole.
TEST_F(LocalAPITest, SavingTheMcpServersRecomposesTheRegistry) {
  server_ = LocalAPI::New(Options(BindingSendMessage()));
  auto routes = server_->Routes();
  ASSERT_TRUE(routes);
  auto http = testsupport::LoopbackServer::Start(*routes);
  ASSERT_TRUE(http);
  auto put = [&](const std::string& body) {
    auto resp = testsupport::Fetch((*http)->Addr(), "PUT", "/api/settings/mcp", {{"Content-Type", "application/json"}}, body);
    EXPECT_TRUE(resp);
    // A failed fetch gives status 0 and an unreadable body gives null JSON, so the status
    // assertions report the problem first.
    return resp ? std::pair{resp->status, base::ParseJson(resp->body).value_or(base::Json())} : std::pair{0, base::Json()};
  };
  // Holds the old registry as a running agent would, so that it can be examined after the save has
  // replaced it.
  const auto before = engine_->Tools();

  const std::string script = std::string(VELMAR_MCP_TESTDATA) + "/scripted_server.sh";
  // The input is untidy on purpose. " scripted " is trimmed, the entry with an empty name is
  // dropped so that one of two servers remains, the missing type becomes "stdio", and the
  // permission mode "None" comes back as "ask".
  auto [status, saved] = put(base::EncodeJson(base::Json{
      {"servers",
       {{{"name", " scripted "}, {"command", script}, {"env", {{{"name", "LOG"}, {"value", dir_.File("mcp.log")}}}},
         {"enabled", true}, {"permissionMode", "None"}},
        {{"name", ""}, {"command", script}}}}}));
  ASSERT_EQ(status, 200) << saved;
  ASSERT_EQ(saved["settings"]["servers"].size(), 1u);
  EXPECT_EQ(saved["settings"]["servers"][0]["name"], "scripted");
  EXPECT_EQ(saved["settings"]["servers"][0]["type"], "stdio");
  EXPECT_EQ(saved["settings"]["servers"][0]["permissionMode"], "ask");
  auto stored = store_->GetSettings(ctx_);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->MCP.Servers.size(), 1u);

  const auto after = engine_->Tools();
  // A new pointer is required: changing the registry in place would alter the tool set under a run
  // that is already using it.
  ASSERT_NE(after, before);
  EXPECT_EQ(before->Get("scripted__t"), nullptr) << "the registry a run already holds is left as it was";
  auto mcp_tool = after->Get("scripted__t");
  ASSERT_NE(mcp_tool, nullptr);
  // The server's saved permission mode is passed on to each tool it offers, so the normalised
  // "ask" shows up here.
  EXPECT_EQ(mcp_tool->Spec().PermissionMode, "ask");
  auto bound = std::dynamic_pointer_cast<const GatewayBoundTool>(after->Get("send_message"));
  ASSERT_NE(bound, nullptr) << "send_message is bound to the gateway again";
  EXPECT_EQ(bound->Gateway(), server_->Gateway().get());
  EXPECT_NE(after->Get("read"), nullptr);

  // No "servers" member saves an empty list, and the MCP tools go.
  auto [cleared_status, cleared] = put("{}");
  ASSERT_EQ(cleared_status, 200) << cleared;
  // The reply must hold an empty array, not null or a missing member.
  EXPECT_EQ(cleared["settings"]["servers"], base::Json::array());
  EXPECT_EQ(engine_->Tools()->Get("scripted__t"), nullptr);
  EXPECT_NE(engine_->Tools()->Get("send_message"), nullptr);

  // A member of the wrong type is refused, unlike a missing one, which counts as an empty list.
  auto [bad_status, bad] = put(R"({"servers":"many"})");
  EXPECT_EQ(bad_status, 400) << bad;
  (*http)->Close();
}

}  // namespace
}  // namespace velmar::assembly

namespace velmar::assembly {
namespace {

// A server that never answers costs a save its bound, not the whole wait of the client: the save
// answers, and the MCP layer (the working server's tools too) is left out until the next one.
TEST_F(LocalAPITest, ASilentMcpServerHoldsTheSaveOnlyForItsBound) {
  LocalAPIOptions options = Options(BindingSendMessage());
  // One second keeps the test short; it has to be set before LocalAPI::New takes the options.
  options.McpLoad.ServerTimeout = std::chrono::seconds(1);
  server_ = LocalAPI::New(std::move(options));
  auto routes = server_->Routes();
  ASSERT_TRUE(routes);
  auto http = testsupport::LoopbackServer::Start(*routes);
  ASSERT_TRUE(http);

  // As an argument to sleep this is almost a full day, so the process cannot end by itself during
  // the test, and the odd value keeps it from matching an unrelated process.
  const std::string mark = "86398.75";  // finds the sleep among the machine's processes
  const std::string script = std::string(VELMAR_MCP_TESTDATA) + "/scripted_server.sh";
  const std::string body = base::EncodeJson(base::Json{
      {"servers",
       {{{"name", "scripted"}, {"command", script}, {"env", {{{"name", "LOG"}, {"value", dir_.File("mcp.log")}}}},
         {"enabled", true}},
        {{"name", "silent"}, {"command", "/bin/sleep"}, {"args", {mark}}, {"enabled", true}}}}});
  auto resp = testsupport::Fetch((*http)->Addr(), "PUT", "/api/settings/mcp", {{"Content-Type", "application/json"}}, body);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 200) << resp->body;
  // Both servers are saved even though one never answered: loading their tools and storing their
  // settings succeed or fail separately.
  EXPECT_EQ(base::ParseJson(resp->body).value_or(base::Json())["settings"]["servers"].size(), 2u) << resp->body;

  const auto after = engine_->Tools();
  // Checks every listed tool by its source, so a tool of the silent server under any name would be
  // caught as well.
  for (const toolapi::Spec& spec : after->List()) EXPECT_NE(spec.Source, "mcp") << spec.Name;
  EXPECT_EQ(after->Get("scripted__t"), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<const GatewayBoundTool>(after->Get("send_message")), nullptr);
  // Checked once without polling, so the program must already be gone when the save has answered.
  EXPECT_TRUE(testsupport::ProcessesWithArgument(mark).empty()) << "the silent program is stopped";
  (*http)->Close();
}

}  // namespace
}  // namespace velmar::assembly

namespace velmar::assembly {
namespace {

// A dismissal drops the engine's cached session of the team: the team's next run is built from the
// store, without the dismissed member, by agents made afresh.
TEST_F(LocalAPITest, ADismissalDropsTheTeamsCachedSession) {
  // The second member is written straight to the store before the server exists, as a participant
  // here and as an employee below; the dismissal needs both halves.
  ASSERT_TRUE(store_->UpdateConversationParticipants(ctx_, "conv-1", [](domain::Conversation c) {
    c.Participants.push_back({.ID = "p2", .EmployeeID = "e2", .Type = "004", .Name = "小王"});
    return base::Result<domain::Conversation>(std::move(c));
  }));
  ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = "e2", .ParticipantID = "p2", .ConversationID = "conv-1",
                                            .Name = "小王", .Role = "employee", .Status = "active"}));
  server_ = LocalAPI::New(Options());
  auto routes = server_->Routes();
  ASSERT_TRUE(routes);
  auto http = testsupport::LoopbackServer::Start(*routes);
  ASSERT_TRUE(http);

  auto cached = engine_->SessionManager().GetAgent(ctx_, "conv-1", "p1", "");
  // Asking twice for the same agent must give the same object. That sets the baseline: without it,
  // the inequality at the end would prove nothing about the dismissal.
  ASSERT_TRUE(cached) << cached.error().Text();
  EXPECT_EQ(engine_->SessionManager().GetAgent(ctx_, "conv-1", "p1", "").value(), *cached) << "kept between runs";

  // The route takes the employee ID "e2", while the participant that disappears from the
  // conversation is "p2".
  auto fired = testsupport::Fetch((*http)->Addr(), "DELETE", "/api/employees/e2");
  ASSERT_TRUE(fired);
  ASSERT_EQ(fired->status, 200) << fired->body;
  auto fresh = engine_->SessionManager().GetSession(ctx_, "conv-1", "");
  ASSERT_TRUE(fresh) << fresh.error().Text();
  ASSERT_EQ(fresh->Conversation.Participants.size(), 1u);
  EXPECT_EQ(fresh->Conversation.Participants[0].ID, "p1");
  // p1 was not dismissed, yet its agent is new too, because the whole team's session was dropped
  // and not just the one member.
  EXPECT_NE(engine_->SessionManager().GetAgent(ctx_, "conv-1", "p1", "").value(), *cached);
  (*http)->Close();
}

}  // namespace
}  // namespace velmar::assembly
