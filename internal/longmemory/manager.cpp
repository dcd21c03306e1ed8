#include "internal/longmemory/manager.h"

#include <filesystem>

#include "internal/base/text.h"
#include "internal/logging/attr.h"
#include "internal/longmemory/lease_owner.h"
#include "internal/longmemory/memory_files.h"
#include "internal/store/settings_store.h"

namespace velmar::longmemory {
namespace {

using namespace std::chrono_literals;

// How old a write leftover must be to count as a killed write's: a younger one may be the write of
// another velmar on the same home. A write takes milliseconds.
constexpr base::Duration kLeftoverTempFileAge = 1min;

template <class T>
void defaultBelowOne(T& value, T fallback) {
  if (value < T{1}) value = fallback;
}

}  // namespace

Config normalizeConfig(Config config) {
  defaultBelowOne<base::Duration>(config.IdleAfter, 6h);
  defaultBelowOne<base::Duration>(config.ScanInterval, 5min);
  defaultBelowOne<base::Duration>(config.LeaseDuration, 20min);
  defaultBelowOne<base::Duration>(config.Phase2LeaseDuration, 1h);
  defaultBelowOne<base::Duration>(config.Phase2Heartbeat, 90s);
  defaultBelowOne<base::Duration>(config.Phase2RetryDelay, 1h);
  defaultBelowOne<int64_t>(config.MaxPhase1AttemptsPerScan, 2);
  defaultBelowOne<int64_t>(config.MaxRawMemories, 256);
  defaultBelowOne<base::Duration>(config.UnusedRetention, 720h);
  defaultBelowOne<base::Duration>(config.ExtractionTimeout, 3min);
  defaultBelowOne<int64_t>(config.Phase1BatchTokens, 60000);
  if (base::TrimSpace(config.ReasoningEffort).empty()) config.ReasoningEffort = "low";
  return config;
}

Manager::Manager(Source source, std::unique_ptr<Store> store, Workspace workspace,
                 std::shared_ptr<llm::Client> llm, Config config, logging::Logger logger,
                 const base::Clock& clock, observability::Service* observer)
    : source_(std::move(source)),
      store_(std::move(store)),
      workspace_(std::move(workspace)),
      llm_(std::move(llm)),
      config_(std::move(config)),
      logger_(std::move(logger)),
      owner_(newLeaseOwner()),
      clock_(clock),
      observer_(observer) {}

base::Result<std::shared_ptr<Manager>> Manager::NewManager(const std::string& data_folder, Source source,
                                                           std::shared_ptr<llm::Client> llm,
                                                           logging::Logger logger, Config config,
                                                           const base::Clock& clock,
                                                           observability::Service* observer) {
  if (!source.Complete()) return base::Fail("长期记忆缺少原始会话数据源");
  config = normalizeConfig(std::move(config));
  const std::string root = (std::filesystem::path(data_folder) / "memories").string();
  VELMAR_ASSIGN_OR_RETURN(std::unique_ptr<Store> store,
                          Store::OpenStore((std::filesystem::path(root) / "memory.db").string(), clock));
  auto workspace = Workspace::NewWorkspace(root);
  if (!workspace) {
    (void)store->Close();
    return base::Fail(workspace.error());
  }
  auto removed = removeLeftoverTempFiles(root, clock.Now().Add(-kLeftoverTempFileAge));
  if (!removed) logger.Warn("清理长期记忆中断写入遗留的临时文件失败", logging::ErrorAttr(removed.error()));
  for (const std::string& path : removed.value_or(std::vector<std::string>{})) {
    logger.Info("已删除长期记忆中断写入遗留的临时文件", {{"path", path}});
  }
  releaseAbandonedLeases(*store, logger, clock.Now().UTC());
  return std::shared_ptr<Manager>(new Manager(std::move(source), std::move(store), std::move(*workspace),
                                              std::move(llm), std::move(config), std::move(logger), clock,
                                              observer));
}

Manager::~Manager() { (void)Close(); }

void Manager::SetInternalAgentRunner(std::weak_ptr<extensions::InternalAgentRunner> runner) {
  std::lock_guard lock(mu_);
  internal_agent_ = std::move(runner);
}

std::shared_ptr<extensions::InternalAgentRunner> Manager::internalAgentRunner() const {
  std::lock_guard lock(mu_);
  return internal_agent_.lock();
}

void Manager::Start(const base::Context& ctx) {
  std::lock_guard lock(mu_);
  // A closed manager's database is closed: nothing may scan it again.
  if (ctx_ || closing_) return;
  auto [scan_ctx, cancel] = base::WithCancel(ctx);
  ctx_ = scan_ctx;
  cancel_ = std::move(cancel);
  scan_task_.Go([this, scan_ctx] { scanLoop(scan_ctx); });
}

void Manager::scanLoop(const base::Context& ctx) {
  for (;;) {
    auto scanned = scanOnce(ctx, false);
    // A scan ended by shutdown is no failure; one whose model call ran out of time is.
    if (!scanned && !ctx.Done()) logger_.Warn("长期记忆扫描失败", logging::ErrorAttr(scanned.error()));
    if (!clock_.WaitFor(ctx, config_.ScanInterval)) return;
  }
}

base::Status Manager::Close() {
  base::CancelFunc cancel;
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    cancel = std::move(cancel_);
    cancel_ = nullptr;
    ctx_.reset();
  }
  if (cancel) cancel();
  scan_task_.Wait();
  jobs_.Wait();
  return store_->Close();
}

base::Result<int64_t> Manager::ScanOnce(const base::Context& ctx) { return scanOnce(ctx, false); }

base::Result<extensions::MemoryExtractionStart> Manager::StartMemoryExtraction(const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(domain::Settings settings, source_.Settings->GetSettings(ctx));
  if (!settings.Company.LongMemory.Enabled) return base::Fail("请先开启长期记忆服务");
  std::lock_guard lock(mu_);
  if (extraction_running_) return extensions::MemoryExtractionStart{.Started = false, .Running = true};
  if (closing_ || !ctx_) return base::Fail("长期记忆服务尚未启动");
  extraction_running_ = true;
  extraction_error_.clear();
  jobs_.Go([this, scan_ctx = *ctx_] { runManualExtraction(scan_ctx); });
  return extensions::MemoryExtractionStart{.Started = true, .Running = true};
}

void Manager::runManualExtraction(const base::Context& ctx) {
  auto scanned = scanOnce(ctx, true);
  const bool failed = !scanned && !ctx.Done();
  if (failed) logger_.Warn("主动整理长期记忆失败", logging::ErrorAttr(scanned.error()));
  std::lock_guard lock(mu_);
  if (failed) extraction_error_ = scanned.error().Text();
  extraction_running_ = false;
}

bool Manager::ExtractionRunning() const {
  std::lock_guard lock(mu_);
  return extraction_running_;
}

std::string Manager::ExtractionError() const {
  std::lock_guard lock(mu_);
  return extraction_error_;
}

}  // namespace velmar::longmemory
