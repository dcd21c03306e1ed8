/*
 * Builds a complete in-process server around one store and drives it through its lifetime. The
 * constructor wires store, model client, engine and API in dependency order, then binds a port and
 * serves on a background thread. Runs report their end to a sink wrapped around the messaging
 * core's own, which is what WaitFinished blocks on. The destructor takes the same chain down from
 * the network side inwards, closing the store last.
 */
#include "bench/served_api.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "internal/assembly/messaging_core.h"
#include "internal/llm/configured/client.h"
#include "internal/platform/memory_credential_store.h"

namespace velmar::bench {

class ServedAPI::FinishedRuns final : public runcontract::RunNoticeSink {
 public:
  explicit FinishedRuns(std::shared_ptr<runcontract::RunNoticeSink> notices) : notices_(std::move(notices)) {}

  base::Status RunFinished(const base::Context& ctx, const domain::Conversation& conversation,
                           const domain::Run& run) override {
    // Forwarded first and outside the lock, so a waiter wakes only after the wrapped sink has
    // returned. An error from it still counts the run and goes back to the caller.
    base::Status noticed = notices_->RunFinished(ctx, conversation, run);
    {
      std::lock_guard lock(mu_);
      ++finished_;
      // A later failure overwrites an earlier one, so Wait reports the latest it sees.
      if (run.Status != domain::kRunCompleted) failed_ = run.ID + " ended " + run.Status + ": " + run.Error;
    }
    cv_.notify_all();
    return noticed;
  }

  void Wait(int n) {
    std::unique_lock lock(mu_);
    // The count is never reset, so n is a running total: after Wait(3), Wait(5) waits for two more
    // runs. A failure ends the wait early, whatever the count.
    cv_.wait(lock, [&] { return finished_ >= n || !failed_.empty(); });
    if (!failed_.empty()) Die("run " + failed_);
  }

 private:
  std::shared_ptr<runcontract::RunNoticeSink> notices_;
  std::mutex mu_;  // guards the count and the failure
  std::condition_variable cv_;
  int finished_ = 0;
  std::string failed_;
};

ServedAPI::ServedAPI(const testsupport::TempDir& dir, std::shared_ptr<llm::Client> model, const ToolsOf& tools,
                     const std::function<void(store::SQLiteStore&)>& fill) {
  auto opened = store::NewSQLiteStoreWithConfig(dir.File("state.db"), dir.File("config.yaml"),
                                                std::make_shared<platform::MemoryCredentialStore>());
  if (!opened) Die("store: " + opened.error().Text());
  state_ = std::shared_ptr<store::SQLiteStore>(std::move(*opened));
  if (fill) fill(*state_);

  // A model of the benchmark's own has a name of its own; the configured client takes the settings'.
  runtime::ModelDefaults defaults{.Model = model ? "bench/model" : ""};
  if (!model) {
    llm::configured::Options options;
    options.Store = state_.get();
    // Every lookup comes back unset, so variables in the caller's environment cannot reach this
    // client through its options.
    options.Env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    options.Logger = logging::NewLogger("error", "text", &discarded_);
    model = std::make_shared<llm::configured::Client>(std::move(options));
  }
  const assembly::MessagingCore messaging = assembly::NewMessagingCore(state_);
  finished_ = std::make_shared<FinishedRuns>(messaging.Notices);
  skills_.HomeDir = [&dir] { return std::optional<std::string>(dir.File("home")); };
  engine_ = std::make_shared<runtime::Runtime>(
      runtime::RuntimeOptions{.LLM = std::move(model),
                              .Tools = std::make_shared<const toolapi::StaticRegistry>(
                                  toolapi::NewStaticRegistry(tools ? tools(state_) : toolapi::ToolList{})),
                              .Stores = runtime::RuntimeStores::Of(state_),
                              .Events = bus_,
                              .LiveEvents = bus_,
                              .EventLog = state_,
                              .Inbox = messaging.Inbox,
                              .Notices = finished_,
                              .ContextWindow = 128000,  // no catalog look-up
                              .ModelDefaults = std::move(defaults),
                              .SkillEnvironment = &skills_,
                              .Logger = logging::NewLogger("error", "text", &discarded_)});
  // The API shares the engine's store, bus and messaging core; with a bus of its own it would miss
  // the events the engine publishes.
  api_ = assembly::LocalAPI::New({.Store = state_,
                                  .Bus = bus_,
                                  .Engine = engine_,
                                  .Messaging = messaging,
                                  .Logger = logging::NewLogger("error", "text", &discarded_)});
  auto routes = api_->Routes();
  if (!routes) Die("routes: " + routes.error().Text());
  server_ = std::make_unique<httpserver::Server>(std::move(*routes));
  // Port 0 lets the system pick a free one. Binding before the thread starts means addr_ is set
  // once the constructor returns.
  auto bound = server_->Listen("127.0.0.1", "0");
  if (!bound) Die("listen: " + bound.error().Text());
  addr_ = *bound;
  serving_ = std::thread([this] { (void)server_->Serve(); });
}

ServedAPI::~ServedAPI() {
  server_->Close();
  // Destroying a thread that is still joinable would terminate the process.
  serving_.join();
  // Tracked runs get up to ten seconds to stop while engine and store still exist.
  auto [bound, release] = base::WithTimeout(base::Context(), std::chrono::seconds(10));
  Must(api_->ShutdownTrackedRuns(bound), "shutdown");
  api_.reset();
  engine_.reset();
  Must(state_->Close(), "close");
}

void ServedAPI::WaitFinished(int n) { finished_->Wait(n); }

}  // namespace velmar::bench
