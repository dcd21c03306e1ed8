// Manager: the long-term memory service of the program, the extension contributor "longmemory".
// It owns memory.db (store.h) and the memory folder (workspace.h), and runs the scan that
// condenses idle conversation streams into rollouts (phase one): in the background, once at Start
// and then every ScanInterval, and on the chairman's request (StartMemoryExtraction), in a task of
// its own. Phase two, which consolidates the rollouts, ends each scan where it is built.
//
// Recall (recall.cpp): while the company's switch is on, the active generation reaches every agent
// as a navigation block in its thread context (at most 64 KiB of the summary, cut at a line
// break), as its valid memory skills ("memory:<name>") and as the three memory tools
// (memory_tools.h). Hidden citations are cut out of the live stream and of every stored assistant
// message; a final answer's citations count as uses of the accessible rollouts they name, once per
// run. The read-only view (memory_browsing.cpp) is the memory page's read-only view; the tools share it.
//
// Safety of the memory: an attempt that fails, times out or is stopped by shutdown moves neither
// the stream's cursor nor its rollout, so no unread message is skipped; the job is still recorded
// "failed" and the stream's lease released. Secrets in the conversation are scrubbed before the
// model sees them and before a rollout is saved (observability/secret_text.h).
//
// Errors: NewManager fails with "长期记忆缺少原始会话数据源" without every view of the source, and
// with the database's or the folder's error. StartMemoryExtraction: "请先开启长期记忆服务" while the
// company's long-term memory is off, "长期记忆服务尚未启动" before Start and after Close. Background
// scans only log their failures ("长期记忆扫描失败"); a failed manual extraction logs "主动整理长期记忆失败"
// and keeps its text (ExtractionError). Nothing is logged or kept for a cancellation.
// Inspection: "长期记忆文件路径无效" for a path memory_paths.h refuses, "长期记忆文件越过 generation"
// for a file whose links lead out of its generation, "长期记忆 generation 不允许符号链接: <path>" for
// a link met by the listing, "搜索关键词不能为空"; ErrMemoryNotFound before the first publication
// (the overview and the agent session answer without failing then); the bounded reader's errors
// (bounded_text_file.h, at most 2 MiB a file). Final answers never fail: a failed check or count of
// their citations is logged ("长期记忆引用校验失败", "长期记忆使用次数记账失败").
//
// Ownership: the manager owns its database, workspace and tasks; the source views and the model
// client are shared; the clock and the observer are borrowed and must outlive it. The internal
// agent's runner is only watched: the run engine that serves as runner holds this manager among its
// extensions, so holding the engine here would keep both alive forever; once the runner's owner
// has dropped it, phase two fails as without a runner. Close waits for the scan task and a manual
// extraction before it closes the database.
//
// Thread-safety: every operation may be called from any thread. Scans never overlap (one scan
// lock); between processes the leases of memory.db keep one worker on a stream.
#pragma once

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

// One Task Group of the handbook ranked against a query (Search).
struct SearchResult {
  MemoryItem Item;
  int64_t Score = 0;
};

class Manager final : public extensions::ServiceContributor,
                      public extensions::MemoryExtractionContributor,
                      public extensions::ThreadContextContributor,
                      public extensions::SkillContributor,
                      public extensions::ToolContributor,
                      public extensions::AssistantStreamContributor,
                      public extensions::AssistantResponseProcessor,
                      public extensions::MemoryInspectionContributor,
                      public extensions::MemoryAgentInspectionContributor,
                      public std::enable_shared_from_this<Manager> {
 public:
  // The manager over data_folder/"memories" with memory.db in it. Write leftovers (".memory-*.tmp")
  // older than a minute, which a killed write left in the memory folder, are removed, and so are
  // the leases of processes that have ended, whose jobs are then "failed" (lease_owner.h). A null
  // model client is accepted (phase one then fails each attempt with "长期记忆缺少模型客户端"). The
  // spans of extraction and consolidation ("memory.extract", "memory.consolidate") go to observer;
  // a null observer records none.
  static base::Result<std::shared_ptr<Manager>> NewManager(const std::string& data_folder, Source source,
                                                           std::shared_ptr<llm::Client> llm,
                                                           logging::Logger logger, Config config,
                                                           const base::Clock& clock = base::SystemClock(),
                                                           observability::Service* observer = nullptr);
  ~Manager() override;

  std::string ID() const override { return "longmemory"; }

  // The runner of phase two's agent, kept without ownership (see Ownership).
  void SetInternalAgentRunner(std::weak_ptr<extensions::InternalAgentRunner> runner);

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

  // Recall (recall.cpp). The thread context holds at most one block, "memory_summary"; skills
  // fail when a valid memory skill's SKILL.md cannot be loaded. A skipped invalid skill is logged
  // ("已跳过无效记忆 Skill"), and a cut summary once per generation ("长期记忆导航过长，已截断").
  base::Result<std::vector<extensions::ContextContribution>> ContributeThreadContext(
      const base::Context& ctx, const extensions::ContextRequest& request) override;
  base::Result<std::vector<resources::SkillEntry>> ContributeSkills(const base::Context& ctx,
                                                                    const extensions::ContextRequest& request) override;
  // A citation filter for every model call, whatever the request says.
  std::unique_ptr<extensions::AssistantStreamFilter> NewAssistantStreamFilter(
      const extensions::AssistantStreamRequest& request) override;
  // The text without citation blocks; never fails.
  base::Result<std::string> ProcessAssistantResponse(const base::Context& ctx,
                                                     const extensions::AssistantResponseRequest& request) override;

  // The memory tools (memory_tools.cpp): memory_list, memory_search and memory_read, enabled for
  // every agent exactly while the request's settings have the switch on.
  bool ToolEnabled(const base::Context& ctx, const extensions::ContextRequest& request,
                   std::string_view tool_name) override;
  toolapi::ToolList Tools() override;
  // The handbook's Task Groups that match query best (item_search.cpp; memoryTextScore of
  // search_text.h), newer first among equals; at most limit of them (8 outside 1..20).
  // ErrMemoryNotFound before publication.
  base::Result<std::vector<SearchResult>> Search(const base::Context& ctx, std::string_view query, int limit);

  // The read-only view (memory_browsing.cpp).
  base::Result<extensions::MemoryInspectionOverview> InspectMemory(const base::Context& ctx) override;
  // The allowed files of the active generation, by path.
  base::Result<std::vector<extensions::MemoryInspectionFile>> ListMemoryFiles(const base::Context& ctx) override;
  base::Result<std::string> ReadMemoryFile(const base::Context& ctx, std::string_view path) override;
  // Lines holding query (Unicode lower case) with two lines of context either side, in file and
  // line order, at most limit (8 outside 1..20); the files are those equal to the path prefix or
  // below it, never raw_memories.md or memory_summary.md. Files of any size are searched, by a few
  // tasks at once (ordered_file_search.h); a line too long to keep is cut in its snippet with a
  // marker, and logged ("长期记忆搜索结果中的过长行已截断"; file_line_search.h).
  base::Result<std::vector<extensions::MemoryInspectionMatch>> SearchMemoryFiles(const base::Context& ctx,
                                                                                 std::string_view query,
                                                                                 std::string_view prefix,
                                                                                 int limit) override;
  // The latest phase-two agent session; an empty one before the first.
  base::Result<extensions::MemoryAgentSession> InspectMemoryAgentSession(const base::Context& ctx) override;

  bool ExtractionRunning() const;
  // The text of the last manual extraction's failure; "" when none.
  std::string ExtractionError() const;

  const Config& config() const { return config_; }

 private:
  Manager(Source source, std::unique_ptr<Store> store, Workspace workspace, std::shared_ptr<llm::Client> llm,
          Config config, logging::Logger logger, const base::Clock& clock, observability::Service* observer);

  // What one conversation's extraction did; its attempts count even when it failed.
  struct ExtractionCount {
    int64_t saved = 0;
    int64_t attempts = 0;
    base::Status result;
  };

  void scanLoop(const base::Context& ctx);
  void runManualExtraction(const base::Context& ctx);
  // The runner while its owner keeps it; null otherwise.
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

  // The active generation's folder with its links resolved.
  base::Result<std::string> activeRoot(const base::Context& ctx);
  // The handbook's items, with stand-ins for the rollouts it cites that are gone.
  base::Result<std::vector<MemoryItem>> activeArtifactItems(const base::Context& ctx);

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
  const std::string owner_;  // this manager's lease owner (lease_owner.h)
  const base::Clock& clock_;
  observability::Service* const observer_;

  // Guards the fields below; held only for reading and writing them.
  mutable std::mutex mu_;
  std::weak_ptr<extensions::InternalAgentRunner> internal_agent_;
  base::CancelFunc cancel_;
  std::optional<base::Context> ctx_;
  bool closing_ = false;
  bool extraction_running_ = false;
  std::string extraction_error_;
  // The generation whose too long summary was last logged as cut.
  std::string summary_cut_logged_for_;

  // Held for the whole of one scan, background or manual, so scans never overlap.
  std::mutex scan_mu_;
  // The scan task and the manual extractions; Close waits for both.
  base::WaitGroup scan_task_;
  base::WaitGroup jobs_;
};

}  // namespace velmar::longmemory
