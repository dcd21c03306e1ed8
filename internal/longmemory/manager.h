// Manager: the long-term memory service of the program, the extension contributor "longmemory".
// It owns memory.db (store.h) and the memory folder (workspace.h), and runs the scan that
// condenses idle conversation streams into rollouts (phase one): in the background, once at Start
// and then every ScanInterval, and on the chairman's request (StartMemoryExtraction), in a task of
// its own. Phase two, which consolidates the rollouts, ends each scan where it is built.
//
// Safety of the memory: an attempt that fails, times out or is stopped by shutdown moves neither
// the stream's cursor nor its rollout, so no unread message is skipped; the job is still recorded
// "failed" and the stream's lease released. Secrets in the conversation are scrubbed before the
// model sees them and before a rollout is saved (secret_text.h).
//
// Errors: NewManager fails with "长期记忆缺少原始会话数据源" without every view of the source, and
// with the database's or the folder's error. StartMemoryExtraction: "请先开启长期记忆服务" while the
// company's long-term memory is off, "长期记忆服务尚未启动" before Start and after Close. Background
// scans only log their failures ("长期记忆扫描失败"); a failed manual extraction logs "主动整理长期记忆失败"
// and keeps its text (ExtractionError). Nothing is logged or kept for a cancellation.
//
// Ownership: the manager owns its database, workspace and tasks; the source views and the model
// client are shared; the clock and the observer are borrowed and must outlive it. Close waits for
// the scan task and a manual extraction before it closes the database.
//
// Thread-safety: every operation may be called from any thread. Scans never overlap (one scan
// lock); between processes the leases of memory.db keep one worker on a stream.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/wait_group.h"
#include "internal/domain/conversation.h"
#include "internal/domain/message.h"
#include "internal/domain/settings.h"
#include "internal/extensions/contributor.h"
#include "internal/extensions/internal_agent.h"
#include "internal/extensions/memory_records.h"
#include "internal/llm/model.h"
#include "internal/logging/logger.h"
#include "internal/longmemory/store.h"
#include "internal/longmemory/workspace.h"
#include "internal/observability/service.h"

namespace velmar::store {
class ConversationStore;
class RunStore;
class SettingsReader;
class TurnStore;
}  // namespace velmar::store

namespace velmar::longmemory {

// Fixed at construction; a duration or count below 1 takes its default (normalizeConfig).
struct Config {
  base::Duration IdleAfter{};      // 6 h: a stream's newest new message must be this old (unless forced)
  base::Duration ScanInterval{};   // 5 min: period of the background scan
  base::Duration LeaseDuration{};  // 20 min: lifetime of a phase-one lease
  base::Duration Phase2LeaseDuration{};  // 1 h
  base::Duration Phase2Heartbeat{};      // 90 s
  base::Duration Phase2RetryDelay{};     // 1 h
  int64_t MaxPhase1AttemptsPerScan = 0;  // 2
  int64_t MaxRawMemories = 0;            // 256
  base::Duration UnusedRetention{};      // 30 days
  base::Duration ExtractionTimeout{};    // 3 min: one phase-one model call
  int64_t Phase1BatchTokens = 0;         // 60000, counted as 4 characters each
  std::string ModelName;                 // the last fallback of the model name
  std::string ReasoningEffort;           // "low" when blank; otherwise kept as given

  bool operator==(const Config&) const = default;
};

Config normalizeConfig(Config config);

// What the manager reads of the state store.
struct Source {
  std::shared_ptr<store::ConversationStore> Conversations;  // conversations and their messages
  std::shared_ptr<store::TurnStore> Turns;                  // the source of a user message's turn
  std::shared_ptr<store::RunStore> Runs;                    // whether a conversation is still at work
  std::shared_ptr<store::SettingsReader> Settings;          // the switch and the model names

  bool Complete() const { return Conversations && Turns && Runs && Settings; }

  template <class Store>
  static Source Of(const std::shared_ptr<Store>& store) {
    return {.Conversations = store, .Turns = store, .Runs = store, .Settings = store};
  }
};

class Manager final : public extensions::ServiceContributor, public extensions::MemoryExtractionContributor {
 public:
  // The manager over data_folder/"memories" with memory.db in it. Write leftovers (".memory-*.tmp")
  // older than a minute, which a killed write left in the memory folder, are removed. A null model
  // client is accepted (phase one then fails each attempt with "长期记忆缺少模型客户端").
  static base::Result<std::shared_ptr<Manager>> NewManager(const std::string& data_folder, Source source,
                                                           std::shared_ptr<llm::Client> llm,
                                                           logging::Logger logger, Config config,
                                                           const base::Clock& clock = base::SystemClock());
  ~Manager() override;

  std::string ID() const override { return "longmemory"; }

  // Where the spans of extraction go; null records none. Set once, before Start.
  void SetObserver(observability::Service* observer) { observer_.store(observer); }
  void SetInternalAgentRunner(std::shared_ptr<extensions::InternalAgentRunner> runner);

  // Starts the scan task on a child of ctx, once; further calls do nothing.
  void Start(const base::Context& ctx) override;
  // Stops the scan task, waits for it and for a manual extraction, then closes the database.
  base::Status Close() override;

  // One unforced scan on the caller's context: the number of rollouts saved.
  base::Result<int64_t> ScanOnce(const base::Context& ctx);

  // One unforced phase-two consolidation on the caller's context (phase2.cpp).
  base::Status Consolidate(const base::Context& ctx);

  // Starts one forced scan in a task of its own on the manager's scan context; while one runs,
  // {Started false, Running true}.
  base::Result<extensions::MemoryExtractionStart> StartMemoryExtraction(const base::Context& ctx) override;

  bool ExtractionRunning() const;
  // The text of the last manual extraction's failure; "" when none.
  std::string ExtractionError() const;

  const Config& config() const { return config_; }

 private:
  Manager(Source source, std::unique_ptr<Store> store, Workspace workspace, std::shared_ptr<llm::Client> llm,
          Config config, logging::Logger logger, const base::Clock& clock);

  // What one conversation's extraction did; its attempts count even when it failed.
  struct ExtractionCount {
    int64_t saved = 0;
    int64_t attempts = 0;
    base::Status result;
  };

  void scanLoop(const base::Context& ctx);
  void runManualExtraction(const base::Context& ctx);
  std::shared_ptr<extensions::InternalAgentRunner> internalAgentRunner() const;

  // Phase one (phase1.cpp).
  base::Result<int64_t> scanOnce(const base::Context& ctx, bool force);
  ExtractionCount extractConversationWithOptions(const base::Context& ctx, base::Time scan_time,
                                                 int64_t remaining_attempts, bool force,
                                                 const domain::Settings& settings,
                                                 const domain::Conversation& conversation);
  base::Result<std::vector<domain::Message>> messagesAfterCursor(const base::Context& ctx,
                                                                 const std::string& conversation_id,
                                                                 const std::string& agent_id,
                                                                 const std::vector<domain::Message>& stream);
  base::Result<bool> extractStream(const base::Context& ctx, const std::string& agent_id,
                                   const std::vector<domain::Message>& new_messages,
                                   const domain::Settings& settings, const domain::Conversation& conversation,
                                   base::Time scan_time);
  // extractStream under the span "memory.extract" of the job.
  base::Result<bool> observedExtractStream(const base::Context& ctx, const std::string& job_id,
                                           const std::string& agent_id,
                                           const std::vector<domain::Message>& new_messages,
                                           const domain::Settings& settings,
                                           const domain::Conversation& conversation, base::Time scan_time);
  std::string sourceKind(const base::Context& ctx, const domain::Message& message);

  // Phase two (phase2.cpp): the consolidation that ends every scan, and the keeper of its lease.
  base::Status consolidate(const base::Context& ctx, bool forced);
  // Steps after the job's start: status is the job's end ("failed" until set), attempted whether
  // an attempt was recorded (a failure then also records a retry time).
  base::Status consolidateUnderLease(const base::Context& ctx, const std::string& job_id, base::Time now,
                                     std::string& status, bool& attempted);
  // Renews the lease every Phase2Heartbeat until keeper_ctx ends (the stop signal, or the run's
  // end); a lost or failed renewal is put into lease_error and cancels the run.
  void heartbeatPhase2Lease(const base::Context& keeper_ctx, const base::CancelFunc& cancel_run,
                            std::optional<base::Error>& lease_error);

  Source source_;
  std::unique_ptr<Store> store_;
  Workspace workspace_;
  std::shared_ptr<llm::Client> llm_;
  const Config config_;
  logging::Logger logger_;
  const std::string owner_;  // this process's lease owner, "memory-worker-…"
  const base::Clock& clock_;
  std::atomic<observability::Service*> observer_ = nullptr;

  // Guards the fields below; held only for reading and writing them.
  mutable std::mutex mu_;
  std::shared_ptr<extensions::InternalAgentRunner> internal_agent_;
  base::CancelFunc cancel_;
  std::optional<base::Context> ctx_;
  bool closing_ = false;
  bool extraction_running_ = false;
  std::string extraction_error_;

  // Held for the whole of one scan, background or manual, so scans never overlap.
  std::mutex scan_mu_;
  // The scan task and the manual extractions; Close waits for both.
  base::WaitGroup scan_task_;
  base::WaitGroup jobs_;
};

}  // namespace velmar::longmemory
