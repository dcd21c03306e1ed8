#include "cmd/velmar/startup.h"

#include <filesystem>
#include <optional>
#include <thread>

#include "cmd/velmar/shutdown_steps.h"
#include "cmd/velmar/signals.h"
#include "internal/api/loopback_host.h"
#include "internal/api/server.h"
#include "internal/base/channel.h"
#include "internal/config/config.h"
#include "internal/events/memory_bus.h"
#include "internal/httpserver/server.h"
#include "internal/llm/configured/client.h"
#include "internal/logging/attr.h"
#include "internal/logging/logger.h"
#include "internal/permissions/service.h"
#include "internal/platform/atomic_file.h"
#include "internal/platform/default_credential_store.h"
#include "internal/runtime/runtime.h"
#include "internal/store/sqlite_store.h"
#include "internal/tools/builtins.h"
#include "internal/tools/shell_spill_files.h"
#include "web/dist.h"

namespace velmar::app {
namespace {

constexpr auto kReadHeaderTimeout = std::chrono::seconds(10);
// How long shutdown waits for the tracked runs to end once they were cancelled.
constexpr auto kTrackedRunShutdownWait = std::chrono::seconds(5);

// A write killed half-way (kill -9, a power cut) leaves its temporary copy beside the file, and the
// copy of the secrets file holds the keys. Nothing reads them; they go before anything is written.
void removeWriteLeftovers(const config::Config& cfg, const logging::Logger& log) {
  for (const std::string& owned : {cfg.ConfigPath, platform::FallbackCredentialPathFor(cfg.ConfigPath)}) {
    auto removed = platform::RemoveLeftoverTempFiles(owned);
    if (!removed) {
      log.Warn("清理中断写入遗留的临时文件失败", logging::ErrorAttr(removed.error()));
      continue;
    }
    for (const std::string& path : *removed) log.Info("已删除中断写入遗留的临时文件", {{"path", path}});
  }
}

// The run engine as start-up fills it; the API server adds the inbox.
std::shared_ptr<runtime::Runtime> newRunEngine(const config::Config& cfg, const domain::Settings& settings,
                                               const std::shared_ptr<store::SQLiteStore>& state_store,
                                               const std::shared_ptr<events::MemoryBus>& bus,
                                               std::shared_ptr<llm::Client> model_client,
                                               std::shared_ptr<permissions::Service> permissions) {
  auto engine = std::make_shared<runtime::Runtime>();
  engine->Permissions = std::move(permissions);
  engine->LLM = std::move(model_client);
  engine->Tools.store(std::make_shared<const tools::StaticRegistry>(tools::NewStaticRegistry(tools::Builtins())));
  engine->Store = state_store;
  engine->Events = bus;
  engine->EventLog = state_store;
  engine->SetModelDefaults({.Model = settings.Model.DefaultModel.empty() ? cfg.Model : settings.Model.DefaultModel,
                            .ReasoningEffort = settings.Model.DefaultReasoningEffort});
  engine->Limits = {.MaxIterations = static_cast<int>(cfg.MaxIterations),
                    .MaxToolCalls = static_cast<int>(cfg.MaxToolCalls),
                    .Timeout = cfg.RunTimeout,
                    .MaxModelRetries = 0};
  return engine;
}

}  // namespace

int runMain() {
  // What start-up builds lives here, declared before the shutdown steps, so that the steps (run
  // newest first when runMain returns) release each part while everything they use still exists.
  SignalSubscription signals;
  std::shared_ptr<store::SQLiteStore> state_store;
  std::shared_ptr<events::MemoryBus> bus;
  std::shared_ptr<permissions::InteractiveService> approvals;
  std::shared_ptr<runtime::Runtime> engine;
  std::unique_ptr<api::Server> api_server;
  std::optional<httpserver::Server> http;
  std::optional<base::Channel<base::Error>> server_errors;
  std::thread serving;
  ShutdownSteps shutdown;
  shutdown.Arm([&signals] { signals.Stop(); });

  const base::Context& lifecycle = signals.Lifecycle();
  const config::Config cfg = config::Load();
  const logging::Logger log = logging::Setup(cfg.LogLevel, cfg.LogFormat);
  removeWriteLeftovers(cfg, log);
  tools::RemoveStaleShellSpillFiles(log);

  const std::string state_db = (std::filesystem::path(cfg.StatePath) / "state.db").lexically_normal().string();
  auto opened = store::NewSQLiteStoreWithConfig(state_db, cfg.ConfigPath);
  if (!opened) {
    log.Error("初始化状态存储失败", logging::ErrorAttr(opened.error()));
    return 1;
  }
  state_store = std::move(*opened);
  shutdown.Arm([&state_store] { (void)state_store->Close(); });

  log.Info("Velmar 配置已加载", {{"config_path", cfg.ConfigPath},
                                 {"state_path", cfg.StatePath},
                                 {"log_level", cfg.LogLevel},
                                 {"log_format", cfg.LogFormat}});

  bus = std::make_shared<events::MemoryBus>();
  approvals = std::make_shared<permissions::InteractiveService>();
  // GetSettings fails only for an ended context, and this one has not ended.
  const domain::Settings settings = state_store->GetSettings(base::Context::Background()).value_or(domain::Settings{});
  auto model_client = std::make_shared<llm::configured::Client>(llm::configured::Options{.Store = state_store.get()});
  engine = newRunEngine(cfg, settings, state_store, bus, std::move(model_client), approvals);

  api_server = api::NewServer(state_store, bus, engine, approvals);
  api_server->SetLifecycleContext(lifecycle);
  shutdown.Arm([&signals, &api_server] {
    signals.Cancel();
    auto [bounded, release] = base::WithTimeout(base::Context::Background(), kTrackedRunShutdownWait);
    (void)api_server->ShutdownTrackedRuns(bounded);
    release();
  });
  api_server->SetListenAddress(cfg.Host + ":" + cfg.Port);
  api_server->SetStaticFiles(&web::Dist());

  auto handler = api_server->Routes();
  if (!handler) {
    log.Error("Velmar 后端监听失败", logging::ErrorAttr(handler.error()));
    return 1;
  }
  http.emplace(std::move(*handler), httpserver::ServerOptions{.read_header_timeout = kReadHeaderTimeout});
  if (auto bound = http->Listen(cfg.Host, cfg.Port); !bound) {
    log.Error("Velmar 后端监听失败", logging::ErrorAttr(bound.error()));
    return 1;
  }

  // Room for one error, so the serving task never blocks once the main flow stopped reading.
  server_errors.emplace(1);
  serving = std::thread([&] { (void)server_errors->TrySend(base::Error::Wrap("主服务监听失败", http->Serve())); });
  shutdown.Arm([&signals, &http, &serving] {
    signals.Cancel();
    http->Close();
    serving.join();
  });
  const std::string addr = "http://" + cfg.Host + ":" + cfg.Port;
  log.Info("Velmar 后端开始监听", {{"addr", addr}});
  if (!api::loopbackHost(api::hostName(cfg.Host))) log.Warn("本地接口正在监听非本机地址", {{"addr", addr}});

  if (std::optional<base::Error> failed = server_errors->Receive(lifecycle)) {
    log.Error("Velmar 后端监听失败", logging::ErrorAttr(*failed));
    return 1;
  }
  return 0;
}

}  // namespace velmar::app
