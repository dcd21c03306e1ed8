#include "cmd/velmar/startup.h"

#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <thread>

#include "cmd/velmar/clean_shutdown_mark.h"
#include "cmd/velmar/http_client_factory.h"
#include "cmd/velmar/server_url.h"
#include "cmd/velmar/shutdown_steps.h"
#include "cmd/velmar/signals.h"
#include "internal/api/loopback_host.h"
#include "internal/api/social/attachment_transfer.h"
#include "internal/api/social/event_broker.h"
#include "internal/api/social/routes.h"
#include "internal/assembly/local_api.h"
#include "internal/assembly/long_memory.h"
#include "internal/assembly/messaging_core.h"
#include "internal/assembly/reminder_delivery.h"
#include "internal/cloudnode/manager.h"
#include "internal/cloudnode/relay_connector.h"
#include "internal/cloudnode/routes.h"
#include "internal/socialattachment/cache.h"
#include "internal/weixin/channel_router.h"
#include "internal/weixin/channel_state.h"
#include "internal/weixin/client.h"
#include "internal/weixin/connection.h"
#include "internal/weixin/outbound_hook.h"
#include "internal/weixin/poller.h"
#include "internal/weixin/routes.h"
#include "internal/base/channel.h"
#include "internal/config/config.h"
#include "internal/desktoppet/launcher.h"
#include "internal/events/memory_bus.h"
#include "internal/extensions/registry.h"
#include "internal/httpserver/server.h"
#include "internal/llm/configured/client.h"
#include "internal/logging/attr.h"
#include "internal/logging/logger.h"
#include "internal/mcp/load_tools.h"
#include "internal/observability/recording_service.h"
#include "internal/openaicodex/credential.h"
#include "internal/openaicodex/manager.h"
#include "internal/permissions/service.h"
#include "internal/recording/process_service.h"
#include "internal/reminder/scanner.h"
#include "internal/platform/atomic_file.h"
#include "internal/platform/default_credential_store.h"
#include "internal/platform/heap_memory.h"
#include "internal/plugins/service.h"
#include "internal/runtime/microcompact.h"
#include "internal/runtime/runtime.h"
#include "internal/store/sqlite_store.h"
#include "internal/tools/builtins.h"
#include "internal/tools/shell/shell_spill_files.h"
#include "web/dist.h"

namespace velmar::app {
namespace {

constexpr auto kReadHeaderTimeout = std::chrono::seconds(10);
// How long shutdown waits for the tracked runs to end once they were cancelled.
constexpr auto kTrackedRunShutdownWait = std::chrono::seconds(5);
// How long start-up waits for the MCP servers to start and list their tools, all of them together:
// each has a bound of its own (mcp::LoadOptions), but several slow ones in a row would otherwise
// keep the program from serving, and with it the page where they could be switched off.
constexpr auto kMcpStartupLoadWait = std::chrono::seconds(30);

// A failed step the program cannot do without: its message, logged at error with the error.
struct Fatal {
  std::string_view message;
  base::Error error;
};
using StepResult = std::expected<void, Fatal>;

// How old a temporary copy must be to count as a killed write's: a younger one may be the write a
// second velmar on the same home is making. A write takes milliseconds.
constexpr auto kLeftoverTempFileAge = std::chrono::minutes(1);

// A write killed half-way (kill -9, a power cut) leaves its temporary copy beside the file, and the
// copy of the secrets file holds the keys. Nothing reads them; they go before anything is written.
void removeWriteLeftovers(const config::Config& cfg, const logging::Logger& log, const base::Clock& clock) {
  const base::Time written_before = clock.Now().Add(-std::chrono::duration_cast<base::Duration>(kLeftoverTempFileAge));
  for (const std::string& owned :
       {cfg.ConfigPath, platform::FallbackCredentialPathFor(cfg.ConfigPath), cfg.CloudNodePath}) {
    auto removed = platform::RemoveLeftoverTempFiles(owned, written_before);
    if (!removed) {
      log.Warn("清理中断写入遗留的临时文件失败", logging::ErrorAttr(removed.error()));
      continue;
    }
    for (const std::string& path : *removed) log.Info("已删除中断写入遗留的临时文件", {{"path", path}});
  }
}

// The program from its first step to its exit code. Members are declared in the order the steps
// create them, before the shutdown steps, so that each shutdown step (run newest first) releases
// its part while everything it uses still exists.
class Startup {
 public:
  explicit Startup(const RunOptions& options) : options_(options), shutdown_(options.on_shutdown_step) {}

  int Run() {
    for (const StepRow& step : steps()) {
      if (step.run == nullptr) continue;
      if (StepResult done = (this->*step.run)(); !done) {
        log_.Error(done.error().message, logging::ErrorAttr(done.error().error));
        return 1;
      }
    }
    return options_.desktop_window ? showWindow() : waitForTheEnd();
  }

  // Runs the armed shutdown steps.
  void Shutdown() { shutdown_.RunAll(); }

 private:
  using Step = StepResult (Startup::*)();
  // One step of start-up; a step without a body belongs to a subsystem this program lacks.
  struct StepRow {
    std::string_view name;
    Step run;
  };

  static std::span<const StepRow> steps() {
    static constexpr StepRow kSteps[] = {
        {"signal subscription", &Startup::subscribeSignals},
        {"configuration", &Startup::loadConfiguration},
        {"state store", &Startup::openStateStore},
        {"configuration log", &Startup::logConfiguration},
        {"event bus", &Startup::createEventBus},
        {"chatgpt account", &Startup::createAccountManager},
        {"permission service", &Startup::createPermissionService},
        {"plugin service", &Startup::createPluginService},
        {"settings", &Startup::readSettings},
        {"observability", &Startup::createObservability},
        {"model client", &Startup::createModelClient},
        {"extension registry", &Startup::createExtensionRegistry},
        {"long-term memory", &Startup::createLongMemory},
        {"tool registry", &Startup::composeTools},
        {"mcp tools", &Startup::loadMcpTools},
        {"plugin tools", &Startup::loadPluginTools},
        {"weixin client", &Startup::createWeixinClient},
        {"run engine", &Startup::createRunEngine},
        {"cloud node manager", &Startup::createCloudNodeManager},
        {"attachment cache", &Startup::createAttachmentCache},
        {"cloud node", &Startup::createCloudNode},
        {"api server", &Startup::createAPIServer},
        {"social events", &Startup::startSocialEvents},
        {"web ui", &Startup::setStaticFiles},
        {"weixin connection", &Startup::restoreWeixinConnection},
        {"reminder scanner", &Startup::startReminderScanner},
        {"extension work", &Startup::startExtensions},
        {"relay connector", &Startup::startRelayConnector},
        {"server error queue", &Startup::createErrorQueue},
        {"listen", &Startup::listen},
        {"serve", &Startup::serve},
        {"finished run recovery", &Startup::recoverFinishedRunTurns},
        {"board resumption", &Startup::resumeTeamTaskFlows},
        {"pet launch", &Startup::autoStartPet},
    };
    return kSteps;
  }

  StepResult subscribeSignals() {
    signals_.emplace();
    shutdown_.Arm("signal subscription", [this] { signals_->Stop(); });
    return {};
  }

  StepResult loadConfiguration() {
    cfg_ = config::Load();
    log_ = logging::Setup(cfg_.LogLevel, cfg_.LogFormat, nullptr, &clock_);
    removeWriteLeftovers(cfg_, log_, clock_);
    tools::shell::RemoveStaleShellSpillFiles(log_);
    return {};
  }

  std::string databasePath() const {
    return (std::filesystem::path(cfg_.StatePath) / "state.db").lexically_normal().string();
  }

  tools::shell::ProgramPrivatePaths programPrivatePaths() const {
    return tools::shell::ProgramPrivatePaths::For(cfg_.ConfigPath, cfg_.StatePath, databasePath());
  }

  StepResult openStateStore() {
    // One keeper of secrets for the settings' keys and the ChatGPT account alike.
    credentials_ = platform::NewDefaultCredentialStore(
        {.fallback_path = platform::FallbackCredentialPathFor(cfg_.ConfigPath), .logger = log_});
    auto opened = store::NewSQLiteStoreWithConfig(databasePath(), cfg_.ConfigPath, credentials_);
    if (!opened) return std::unexpected(Fatal{"初始化状态存储失败", opened.error()});
    state_store_ = std::move(*opened);
    finished_runs_in_line_ = TakeCleanShutdownMark(cfg_.StatePath);
    shutdown_.Arm("state store", [this] {
      const bool closed = state_store_->Close().has_value();
      if (closed && tracked_runs_ended_ && finished_runs_in_line_) LeaveCleanShutdownMark(cfg_.StatePath);
    });
    return {};
  }

  StepResult logConfiguration() {
    log_.Info("Velmar 配置已加载", {{"config_path", cfg_.ConfigPath},
                                   {"state_path", cfg_.StatePath},
                                   {"log_level", cfg_.LogLevel},
                                   {"log_format", cfg_.LogFormat}});
    return {};
  }

  StepResult createEventBus() {
    bus_ = std::make_shared<events::MemoryBus>();
    return {};
  }

  StepResult createAccountManager() {
    account_ = openaicodex::NewManager(std::make_shared<openaicodex::KeyringStore>(credentials_),
                                       httpClientFactory(state_store_), kApplicationVersion);
    return {};
  }

  StepResult createPermissionService() {
    approvals_ = std::make_shared<permissions::InteractiveService>(clock_);
    return {};
  }

  // Over the state folder; it also takes away installations a killed process left half done.
  StepResult createPluginService() {
    plugins_ = plugins::Service::New(cfg_.StatePath, state_store_, mcpLoadOptions());
    return {};
  }

  // How every MCP server, configured or a plugin's, is connected and called.
  mcp::LoadOptions mcpLoadOptions() const { return {.Clock = &clock_, .CallTimeout = cfg_.McpToolTimeout}; }

  StepResult readSettings() {
    // GetSettings fails only for an ended context, and this one has not ended.
    settings_ = state_store_->GetSettings(base::Context::Background()).value_or(domain::Settings{});
    return {};
  }

  // Diagnostics never stop the program: a database that cannot be opened leaves a service that
  // records what it still can. Its last flush runs after the runs and the servers have ended.
  StepResult createObservability() {
    const domain::ObservabilitySettings& wanted = settings_.Observability;
    observability::NewServiceResult made = observability::NewService(
        {.Path = (std::filesystem::path(cfg_.StatePath) / "observability.db").lexically_normal().string(),
         .Version = std::string(kApplicationVersion),
         .Enabled = wanted.Enabled.value_or(true),
         .RemoteEnabled = wanted.RemoteEnabled,
         .DetailRetentionDays = wanted.DetailRetentionDays,
         .TraceRetentionDays = wanted.TraceRetentionDays,
         .MetricRetentionDays = wanted.MetricRetentionDays,
         .MaxStorageMiB = wanted.MaxStorageMiB},
        {.Clock = &clock_, .Logger = log_});
    if (made.Error) log_.Warn("本地运行诊断暂时不可用，业务继续运行", logging::ErrorAttr(*made.Error));
    observability_ = std::move(made.Service);
    shutdown_.Arm("observability", [this] {
      if (auto closed = observability_->Close(); !closed) {
        log_.Warn("运行诊断未能完全刷新，部分记录可能缺失", logging::ErrorAttr(closed.error()));
      }
    });
    return {};
  }

  StepResult createModelClient() {
    model_client_ =
        std::make_shared<llm::configured::Client>(llm::configured::Options{.Store = state_store_.get(),
                                                                           .OpenAICodex = account_,
                                                                           .Observer = observability_.get(),
                                                                           .Logger = log_,
                                                                           .Clock = &clock_});
    return {};
  }

  StepResult createExtensionRegistry() {
    extensions_ = std::make_shared<extensions::Registry>();
    shutdown_.Arm("extension registry", [this] {
      if (auto closed = extensions_->Close(); !closed) log_.Warn("关闭内部扩展失败", logging::ErrorAttr(closed.error()));
    });
    return {};
  }

  // The registry's close (armed with the registry) closes the manager, after the tracked runs.
  StepResult createLongMemory() {
    auto manager = assembly::NewLongMemory(cfg_.StatePath, state_store_, model_client_, log_, defaultModel(),
                                           clock_, observability_.get());
    if (!manager) return std::unexpected(Fatal{"初始化长期记忆失败", manager.error()});
    long_memory_ = std::move(*manager);
    if (auto registered = extensions_->Register(long_memory_); !registered) {
      return std::unexpected(Fatal{"注册长期记忆扩展失败", registered.error()});
    }
    return {};
  }

  // The settings' default model at start-up, else the configured one.
  std::string defaultModel() const {
    return settings_.Model.DefaultModel.empty() ? cfg_.Model : settings_.Model.DefaultModel;
  }

  StepResult composeTools() {
    auto contributed = extensions_->Tools();
    if (!contributed) return std::unexpected(Fatal{"加载扩展工具失败", contributed.error()});
    const tools::BuiltinServices services{.Stores = tools::BuiltinStores::Of(state_store_),
                                          .ProgramPrivatePaths = programPrivatePaths(),
                                          .Clock = &clock_};
    tools_.emplace(toolapi::NewStaticRegistry(tools::Builtins(services)).With(*contributed));
    // Background recordings outlive their runs, never the program: their captures end once no run
    // can start another, while the store still takes what their last segments leave.
    shutdown_.Arm("audio recordings", [] { recording::ShutdownProcessService(); });
    return {};
  }

  // A server that cannot be used, or that is not ready within kMcpStartupLoadWait, leaves every MCP
  // tool out, and start-up goes on without them; a stop signal ends the wait too.
  StepResult loadMcpTools() {
    auto [bounded, release] = base::WithTimeout(signals_->Lifecycle(), kMcpStartupLoadWait, clock_);
    auto loaded = mcp::LoadTools(bounded, settings_.MCP.Servers, mcpLoadOptions());
    release();
    if (!loaded) {
      log_.Warn("加载 MCP 工具失败", logging::ErrorAttr(loaded.error()));
      return {};
    }
    tools_.emplace(tools_->With(*loaded));
    return {};
  }

  // The installed plugins' servers, started from their installed files. Like the configured
  // servers, they may hold start-up only for a bounded time; a plugin that cannot be used leaves
  // every plugin tool out, and start-up goes on without them.
  StepResult loadPluginTools() {
    auto [bounded, release] = base::WithTimeout(signals_->Lifecycle(), kMcpStartupLoadWait, clock_);
    auto loaded = plugins_->RuntimeTools(bounded);
    release();
    if (!loaded) {
      log_.Warn("加载插件 MCP 工具失败", logging::ErrorAttr(loaded.error()));
      return {};
    }
    tools_.emplace(tools_->With(*loaded));
    return {};
  }

  // The run engine, with the inbox it drains and the notice service it tells of finished runs,
  // which the API server's gateway and handlers share; the API server adds the gateway-bound tools.
  StepResult createRunEngine() {
    messaging_ = assembly::NewMessagingCore(state_store_, &clock_);
    auto context_manager = std::make_shared<runtime::DefaultContextManager>();
    context_manager->Compression = {.TriggerTokenPercent = 0.5,
                                    .KeepRecentModelCalls = 10,
                                    .MicroPruneMinSavingsTokens = 3000,
                                    .LLMSummaryMaxRetries = 2};
    engine_ = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{
        .Observer = observability_.get(),
        .LLM = model_client_,
        .Tools = std::make_shared<const toolapi::StaticRegistry>(std::move(*tools_)),
        .Stores = runtime::RuntimeStores::Of(state_store_),
        .Events = bus_,
        .LiveEvents = bus_,
        .EventLog = state_store_,
        .Outbound = weixin_outbound_,
        .Inbox = messaging_.Inbox,
        .Notices = messaging_.Notices,
        .ContextManager = std::move(context_manager),
        .Extensions = extensions_,
        .Permissions = approvals_,
        .Limits = {.MaxIterations = static_cast<int>(cfg_.MaxIterations),
                   .MaxToolCalls = static_cast<int>(cfg_.MaxToolCalls),
                   .Timeout = cfg_.RunTimeout,
                   .MaxModelRetries = 0},
        .ModelDefaults = {.Model = defaultModel(), .ReasoningEffort = settings_.Model.DefaultReasoningEffort},
        .Clock = &clock_,
        .InternalContextMeasure = runtime::compactionMessageMeasure()});
    long_memory_->SetInternalAgentRunner(engine_);
    return {};
  }

  StepResult createAPIServer() {
    local_api_ = assembly::LocalAPI::New({.Store = state_store_,
                                          .SelfReviews = state_store_,
                                          .ObservabilityScopes = state_store_,
                                          .FriendMessages = state_store_,
                                          .SocialGroupMessages = state_store_,
                                          .Bus = bus_,
                                          .Engine = engine_,
                                          .Messaging = messaging_,
                                          .Permissions = approvals_,
                                          .Clock = &clock_,
                                          .ProgramPrivatePaths = programPrivatePaths(),
                                          .McpLoad = mcpLoadOptions(),
                                          .OpenAICodex = account_,
                                          .Plugins = plugins_,
                                          .UploadSpillDir = cfg_.StatePath,
                                          .SkillMarketURL = cfg_.SkillMarketURL,
                                          .Observability = observability_.get(),
                                          .WebFiles = &web::Dist(),
                                          .CloudNode = cloud_node_,
                                          .SocialAttachments = attachment_transfer_,
                                          .SocialEvents = social_events_});
    local_api_->SetLifecycleContext(signals_->Lifecycle());
    shutdown_.Arm("api server", [this] {
      signals_->Cancel();
      auto [bounded, release] =
          base::WithTimeout(base::Context::Background(), kTrackedRunShutdownWait, clock_);
      tracked_runs_ended_ = local_api_->ShutdownTrackedRuns(bounded).has_value();
      release();
    });
    return {};
  }

  // The cloud node's own files and requests are read or sent only when a request asks. The API
  // server binds the business-circle tools to it.
  StepResult createCloudNodeManager() {
    cloud_node_ = cloudnode::Manager::NewManager({.CredentialPath = cfg_.CloudNodePath,
                                                  .DefaultServerURL = cfg_.CloudServerURL,
                                                  .Credentials = credentials_,
                                                  .Clock = &clock_});
    return {};
  }

  // Only the attachment downloads left pending by the last run go to the cloud at once.
  StepResult createCloudNode() {
    // Downloads run until shutdown, which joins them after the HTTP server and before the store;
    // whatever they left pending, the next start takes up again.
    attachment_transfer_ = std::make_shared<social::SocialAttachmentTransfer>(
        social::SocialAttachmentTransferDeps{.Manager = cloud_node_,
                                             .Cache = attachment_cache_,
                                             .Store = state_store_.get(),
                                             .Events = social_events_,
                                             .Clock = &clock_});
    shutdown_.Arm("attachment downloads", [this] { attachment_transfer_->Shutdown(); });
    attachment_transfer_->ResumeDownloads();
    return {};
  }

  // The account's cloud events stream in from now on; the loop and the secretary's deliveries end
  // after the HTTP server and before the store.
  StepResult startSocialEvents() {
    local_api_->StartSocialEvents();
    shutdown_.Arm("social events", [this] { local_api_->StopSocialEvents(); });
    return {};
  }

  StepResult createAttachmentCache() {
    auto cache = socialattachment::Cache::NewCache((std::filesystem::path(cfg_.StatePath) / "social-attachments").string());
    if (!cache) return std::unexpected(Fatal{"初始化在线附件缓存失败", cache.error()});
    attachment_cache_ = std::make_shared<socialattachment::Cache>(std::move(*cache));
    return {};
  }

  // The connect and login-poll calls build their own client, so an ILINK_BASE_URL change needs no
  // restart there; the poll loop and the outbound hook share the one built here. The hook must
  // exist before the run engine, which offers it every final answer.
  StepResult createWeixinClient() {
    weixin_state_.emplace(credentials_, clock_);
    weixin_login_.emplace(*state_store_, *weixin_state_, [this] { return weixin::Client::FromEnv(&clock_); });
    weixin_client_ = std::make_shared<const weixin::Client>(weixin::Client::FromEnv(&clock_));
    weixin_outbound_ = std::make_shared<weixin::OutboundHook>(weixin::OutboundHookDeps{
        .Settings = state_store_.get(), .State = &*weixin_state_, .ILink = weixin_client_, .Logger = log_});
    return {};
  }

  // The router delivers through the API server's gateway. A held token resumes polling; a QR login
  // pending at the last exit is checked once. The poll loop is joined before the store closes.
  StepResult restoreWeixinConnection() {
    weixin_router_ = std::make_shared<weixin::ChannelRouter>(weixin::ChannelRouterDeps{.Settings = state_store_.get(),
                                                                                      .Conversations = state_store_.get(),
                                                                                      .Employees = state_store_.get(),
                                                                                      .Gateway = local_api_->Gateway(),
                                                                                      .State = &*weixin_state_,
                                                                                      .Clock = &clock_,
                                                                                      .Logger = log_});
    weixin_poller_ = std::make_shared<weixin::Poller>(weixin::PollerOptions{.Settings = state_store_.get(),
                                                                            .State = &*weixin_state_,
                                                                            .Route = weixin_router_,
                                                                            .ILink = weixin_client_,
                                                                            .Clock = &clock_,
                                                                            .Logger = log_});
    shutdown_.Arm("weixin poller", [this] { weixin_poller_->Shutdown(); });
    if (weixin_login_->Restore(signals_->Lifecycle())) weixin_poller_->Start(base::Context::Background());
    return {};
  }

  StepResult setStaticFiles() {
    static_files_ = &web::Dist();
    static_file_encodings_ = &web::DistEncoded();
    return {};
  }

  // The scanner's task ends with the lifecycle; shutdown waits for it while the store is still open.
  StepResult startReminderScanner() {
    reminders_.emplace(reminder::ScannerOptions{.Stores = reminder::ScannerStores::Of(state_store_),
                                                .Sender = assembly::NewGatewayReminderSender(local_api_->Gateway()),
                                                .Clock = &clock_,
                                                .Logger = log_});
    reminders_->Start(signals_->Lifecycle());
    shutdown_.Arm("reminder scanner", [this] {
      signals_->Cancel();
      reminders_->Wait();
    });
    log_.Info("提醒扫描器已启动，周期 1 秒");
    return {};
  }

  StepResult startExtensions() {
    extensions_->Start(signals_->Lifecycle());
    const double idle_hours = std::chrono::duration<double, std::ratio<3600>>(long_memory_->config().IdleAfter).count();
    log_.Info("内部扩展已启动", {{"long_memory_idle_hours", idle_hours}});
    return {};
  }

  // The relay keeps the phone's way in open while the node is bound; its task ends with the
  // lifecycle, after the requests it runs, which use the API's handlers and the store.
  StepResult startRelayConnector() {
    const std::shared_ptr<api::cloudrelay::CloudNodeRelay> relay = local_api_->CloudRelay();
    relay_connector_.emplace(cloudnode::ConnectorOptions{
        .Manager = cloud_node_,
        .Handler = [relay](const base::Context& ctx,
                           const cloudnode::RelayRequest& request) { return relay->HandleCloudNodeRequest(ctx, request); },
        .Logger = log_,
        .Clock = &clock_});
    relay_task_ = std::jthread([this] { relay_connector_->Run(signals_->Lifecycle()); });
    shutdown_.Arm("relay connector", [this] {
      signals_->Cancel();
      relay_task_.join();
    });
    return {};
  }

  StepResult createErrorQueue() {
    // Room for one error, so the serving task never blocks once the main flow stopped reading.
    server_errors_.emplace(1);
    return {};
  }

  // Binds the configured host and port exactly as configured (an IPv6 host needs its brackets),
  // then arms the HTTP server's close.
  StepResult listen() {
    auto handler = local_api_
                       ->Server({.ListenAddress = cfg_.Host + ":" + cfg_.Port,
                                 .StaticFiles = static_files_,
                                 .StaticFileEncodings = static_file_encodings_,
                                 .Groups = {std::make_shared<weixin::ChannelRoutes>(
                                                weixin::ChannelRoutesDeps{.Settings = state_store_.get(),
                                                                          .State = &*weixin_state_,
                                                                          .Login = &*weixin_login_,
                                                                          .Polling = weixin_poller_}),
                                            std::make_shared<cloudnode::CloudNodeRoutes>(cloud_node_),
                                            std::make_shared<social::SocialRoutes>(
                                                social::SocialRoutesDeps{.Manager = cloud_node_,
                                                                         .Attachments = attachment_transfer_,
                                                                         .Events = social_events_,
                                                                         .Friends = state_store_,
                                                                         .Groups = local_api_->SocialGroups(),
                                                                         .Clock = &clock_})},
                                 .Clock = &clock_})
                       ->Routes();
    if (!handler) return std::unexpected(Fatal{"Velmar 后端监听失败", handler.error()});
    http_.emplace(std::move(*handler),
                  httpserver::ServerOptions{.read_header_timeout = kReadHeaderTimeout, .clock = &clock_});
    if (auto bound = http_->Listen(cfg_.Host, cfg_.Port); !bound) {
      return std::unexpected(Fatal{"Velmar 后端监听失败", bound.error()});
    }
    shutdown_.Arm("http server", [this] {
      signals_->Cancel();
      http_->Close();
      if (serving_.joinable()) serving_.join();
    });
    const std::string addr = "http://" + cfg_.Host + ":" + cfg_.Port;
    log_.Info("Velmar 后端开始监听", {{"addr", addr}});
    if (!api::loopbackHost(api::hostName(cfg_.Host))) log_.Warn("本地接口正在监听非本机地址", {{"addr", addr}});
    return {};
  }

  // In the desktop mode nobody waits on the error queue: a failure of serving is logged at once
  // and the window stays. The close at shutdown is no failure.
  StepResult serve() {
    serving_ = std::jthread([this] {
      base::Error ended = base::Error::Wrap("主服务监听失败", http_->Serve());
      if (options_.desktop_window && !ended.Is(httpserver::kErrServerClosed)) {
        log_.Error("Velmar 后端监听失败", logging::ErrorAttr(ended));
      }
      (void)server_errors_->TrySend(std::move(ended));
    });
    return {};
  }

  // After a clean shutdown every finished run's turn is in line with it; otherwise they are brought
  // in line while the server already answers, since that reads every finished run.
  StepResult recoverFinishedRunTurns() {
    if (finished_runs_in_line_) return {};
    (void)local_api_->StartFinishedRunTurnRecovery([this](bool went_through) { finished_runs_in_line_ = went_through; });
    return {};
  }

  // The board's pass over waiting work reads the whole board, so it runs while the server already
  // answers.
  StepResult resumeTeamTaskFlows() {
    (void)local_api_->StartTeamTaskFlowResumption();
    return {};
  }

  // The launch has a context of its own: the pet outlives the lifecycle, and the program itself.
  StepResult autoStartPet() {
    if (!settings_.Company.DesktopPetAutoStart) return {};
    if (base::Status launched = desktoppet::Launch(base::Context::Background(), desktopPetServerURL(cfg_.Host, cfg_.Port));
        !launched) {
      log_.Warn("自动启动秘书桌宠失败", logging::ErrorAttr(launched.error()));
    } else {
      log_.Info("秘书桌宠已自动启动");
    }
    return {};
  }

  // A signal closes the window through the toolkit's loop; the shutdown steps follow.
  int showWindow() {
    std::unique_ptr<platform::DesktopWindow> window = options_.desktop_window();
    auto quit_on_signal = signals_->Lifecycle().OnDone([&window] { window->Quit(); });
    const base::Status shown = window->Run({.application_name = "Orlavanta",
                                            .name = "main",
                                            .title = "Orlavanta",
                                            .width = 1280,
                                            .height = 800,
                                            .min_width = 960,
                                            .min_height = 640,
                                            .url = desktopPetServerURL(cfg_.Host, cfg_.Port),
                                            .logger = log_});
    if (shown) return 0;
    log_.Error("桌面窗口启动失败", {logging::ErrorAttr(base::Error::Wrap("桌面窗口运行失败", shown.error())),
                                   {"version", kApplicationVersion}});
    return 1;
  }

  int waitForTheEnd() {
    if (std::optional<base::Error> failed = server_errors_->Receive(signals_->Lifecycle())) {
      log_.Error("Velmar 后端监听失败", logging::ErrorAttr(*failed));
      return 1;
    }
    return 0;
  }

  const RunOptions& options_;
  std::optional<SignalSubscription> signals_;
  config::Config cfg_;
  logging::Logger log_;
  std::shared_ptr<platform::CredentialStore> credentials_;
  std::shared_ptr<store::SQLiteStore> state_store_;
  // What a clean-shutdown mark records (clean_shutdown_mark.h): whether every finished run's turn
  // is known to be in line (set by the recovery job's task), and whether every tracked run ended
  // within the shutdown wait.
  std::atomic<bool> finished_runs_in_line_ = false;
  bool tracked_runs_ended_ = false;
  std::shared_ptr<events::MemoryBus> bus_;
  std::shared_ptr<openaicodex::Manager> account_;
  std::shared_ptr<permissions::InteractiveService> approvals_;
  std::shared_ptr<plugins::Service> plugins_;
  domain::Settings settings_;
  std::unique_ptr<observability::RecordingService> observability_;
  std::shared_ptr<llm::configured::Client> model_client_;
  std::shared_ptr<extensions::Registry> extensions_;
  std::shared_ptr<longmemory::Manager> long_memory_;
  std::optional<toolapi::StaticRegistry> tools_;
  // Where the run engine, the gateway and the inbox read the time and wait.
  const base::Clock& clock_ = base::SystemClock();
  assembly::MessagingCore messaging_;
  std::shared_ptr<runtime::Runtime> engine_;
  std::shared_ptr<cloudnode::Manager> cloud_node_;
  std::unique_ptr<assembly::LocalAPI> local_api_;
  const resources::EmbeddedFS* static_files_ = nullptr;
  std::optional<reminder::Scanner> reminders_;
  std::shared_ptr<socialattachment::Cache> attachment_cache_;
  std::shared_ptr<social::SocialEventBroker> social_events_ = std::make_shared<social::SocialEventBroker>();
  std::shared_ptr<social::SocialAttachmentTransfer> attachment_transfer_;
  std::optional<weixin::ChannelState> weixin_state_;
  std::optional<weixin::Connection> weixin_login_;
  std::shared_ptr<const weixin::Client> weixin_client_;
  std::shared_ptr<weixin::OutboundHook> weixin_outbound_;
  std::shared_ptr<weixin::Router> weixin_router_;
  std::shared_ptr<weixin::Poller> weixin_poller_;
  std::optional<cloudnode::Connector> relay_connector_;
  std::jthread relay_task_;
  const resources::EmbeddedFS* static_file_encodings_ = nullptr;
  std::optional<base::Channel<base::Error>> server_errors_;
  std::optional<httpserver::Server> http_;
  std::jthread serving_;
  ShutdownSteps shutdown_;
};

}  // namespace

int runMain(const RunOptions& options) {
  platform::LimitMallocArenas();
  Startup program(options);
  const int code = program.Run();
  program.Shutdown();
  return code;
}

}  // namespace velmar::app
