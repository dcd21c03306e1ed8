// Runtime: the run engine. It runs one agent of one conversation on one conversation turn, from the
// run record the messaging gateway queued to a final status: it locks and loads the agent, freezes
// the run's settings, tools and model (the run snapshot), assembles the model's context, calls the
// model with retries while streaming the answer as events, and stores the final answer; a failure
// or a cancellation ends the run "failed" or "cancelled" with its text.
//
// Order of writes and events within one run, which clients replaying the event log rely on (every
// event but "assistant.delta", "assistant.thinking" and "tool.image" is appended to EventLog before
// it is published on Events; "tool.image" goes out on LiveEvents only):
//   1. the run row is created "queued" when the store has none;
//   2. run row "running", turn row "running", "run.started";
//   3. per model call: "assistant.delta" (live only) while text streams, "runtime.token_usage"
//      whenever usage arrives, "run.retrying" before each retry pause;
//   4. tool calls: the assistant message row with the calls (no event), "tool.started" for every
//      call, then, once every call of the batch has ended, per call in call order: its tool message
//      row and "tool.completed"/"tool.failed"/"tool.cancelled" (and "file.changed" for a successful
//      "write" or "edit"); permission events and the run's "waiting_permission" status come while
//      the calls run; then the next model call;
//   5. no tool calls: the final assistant message row, "assistant.completed", the Outbound hook,
//      run row "completed", turn row "completed", the run notice, "run.completed";
//   6. a failure or cancellation: run row and turn row "failed"/"cancelled" with the error's text,
//      the run notice, "run.failed"/"run.cancelled" {"error"}.
// A run that fails before it started (its snapshot, its context, its start) returns the error with
// the stored run still "queued" (or "running" when the start itself failed part way); the caller of
// Run finishes such a run.
//
// The tool calls of one answer run at once, one task each; a call that needs the user's consent
// (a tool of mode "ask", or resources a tool asked for) waits on Permissions without holding up the
// others, and "run" scope approvals hold for the rest of the run. In "full_access" mode nothing is
// asked.
//
// The agent's inbox is drained into the run: every "steer", "queued" and "silent" entry once the
// run has started, and "steer" entries after every model call (after its tool batch, or after an
// answer without tool calls, which then goes back to the model). Each entry becomes a stored
// context-only message of the run (no "message.added"), followed by "runtime.context_injected"; the
// claim is acknowledged once the whole batch is in, and given back when the drain fails part way.
//
// Ownership: start-up builds one Runtime from its RuntimeOptions (runtime_options.h), which it
// keeps unchanged, except the tool registry (ReplaceTools) and the model defaults
// (SetModelDefaults), which may be replaced at any time. The engine owns its session manager.
//
// Errors: ErrMissingRuntimeDependency without a store or a model client; the store's errors; the
// model's error after its retries (retriesModelFailure, errors.h, says which are retried); a
// cancelled run's context error ("context canceled", "context deadline exceeded"); the texts of
// errors.h.
//
// Thread-safety: Run and RunAgent may be called for different runs from any number of threads at
// once; runs of one agent are serialised by the agent's lock, held for the whole run. Lock order:
// an agent's lock first, then the session manager's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/agent/agent.h"
#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/agent_state.h"
#include "internal/domain/context_compaction.h"
#include "internal/domain/settings.h"
#include "internal/events/publisher.h"
#include "internal/extensions/internal_agent.h"
#include "internal/extensions/registry.h"
#include "internal/llm/model.h"
#include "internal/logging/logger.h"
#include "internal/modelcatalog/context_window.h"
#include "internal/observability/service.h"
#include "internal/permissions/service.h"
#include "internal/resources/skill_entry.h"
#include "internal/resources/skill_roots.h"
#include "internal/runcontract/run_engine.h"
#include "internal/runcontract/run_input.h"
#include "internal/runtime/context_compressor.h"
#include "internal/runtime/context_manager.h"
#include "internal/runtime/message_measure.h"
#include "internal/runtime/model_retry.h"
#include "internal/runtime/permission_grants.h"
#include "internal/runtime/permission_wait.h"
#include "internal/runtime/run_map.h"
#include "internal/runtime/runtime_options.h"
#include "internal/runtime/token_ledger.h"
#include "internal/session/session_manager.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/registry.h"

namespace velmar::runtime {

// What a run freezes when it starts: settings, tools, skills, and its token counts.
struct runSnapshot {
  domain::Settings Settings;
  std::set<std::string, std::less<>> EnabledTools;  // the tools the run may call
  std::vector<llm::ToolSpec> ToolSpecs;             // offered to the model, in registry order
  std::vector<resources::SkillEntry> SkillEntries;  // found for the workspace, then contributed
  std::string SkillListing;
  runtime::tokenLedger TokenLedger;  // written by the run's own task only
};

// The five values of one model turn.
struct ModelTurnOutcome {
  std::string ModelOrigin;    // the "traceparent" of the turn's span; empty without observability
  std::string AssistantText;  // every "text" chunk, as sent (before any stream filter)
  std::string ThinkingText;
  std::vector<domain::ToolCall> ToolCalls;
  std::map<std::string, std::string> ProviderMetadata;  // later chunks' values win
};

class Runtime final : public runcontract::RunEngine,
                      public agent::Runner,
                      public extensions::InternalAgentRunner {
 public:
  explicit Runtime(RuntimeOptions options);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime() override;

  // ---- Wiring, as built (read by the engine's helpers, the self-review and the API) ----

  observability::Service* Observer() const { return options_.Observer; }
  const std::shared_ptr<llm::Client>& LLM() const { return options_.LLM; }
  const RuntimeStores& Stores() const { return options_.Stores; }
  const std::shared_ptr<extensions::Registry>& Extensions() const { return options_.Extensions; }
  int64_t ContextWindow() const { return options_.ContextWindow; }
  const ModelTurnOptions& ModelTurn() const { return options_.ModelTurn; }
  const MessageMeasure& InternalContextMeasure() const { return options_.InternalContextMeasure; }
  // What every stamp and wait of the engine's runs reads: the options' clock or the system clock.
  const base::Clock& Clock() const { return *options_.Clock; }

  // ---- What changes while runs are in progress ----

  // The current tool set. A run reads it once, when it freezes its snapshot.
  std::shared_ptr<const toolapi::Registry> Tools() const { return tools_.load(); }
  // Replaces the tool set as one value (the MCP settings' save, the gateway-bound tools); runs
  // starting afterwards see the new one, runs in progress keep theirs.
  void ReplaceTools(std::shared_ptr<const toolapi::Registry> tools) { tools_.store(std::move(tools)); }

  // The fallback model and effort: used when neither the agent nor the settings name one. The model
  // settings endpoints replace them while runs start in other tasks, so the pair is swapped as one
  // value and a run never sees the model of one save with the effort of another.
  void SetModelDefaults(ModelDefaults defaults);
  ModelDefaults modelDefaults() const;

  // ---- Entries ----

  // Resolves the turn (from the trigger message when the input has none) and the agent, then runs
  // it through the agent (RunAgent). Errors before the run began come back with nothing stored.
  base::Result<domain::Run> Run(const base::Context& ctx, const runcontract::RunInput& input) override;

  // One run of the agent, called through the agent's own Run: locks the agent for the whole run and
  // hands the run's messages back to it on every way out. Returns the run as it ended, or the
  // error that ended it.
  base::Result<domain::Run> RunAgent(const base::Context& ctx, agent::Agent& agent,
                                     const agent::RunInput& input) override;

  // A self-contained model-and-tool loop outside any conversation (internal_agent.h): nothing of it
  // is stored or published; only spans and the request's callback see it. Runs in the caller's
  // task, takes no agent's lock, and may run beside any other run.
  extensions::InternalAgentRun RunInternalAgent(const base::Context& ctx,
                                                const extensions::InternalAgentRequest& request) override;

  // The sessions of the conversations, made once on first use over Stores with this engine as the
  // agents' runner.
  session::SessionManager& SessionManager();

  // Drops the cached session of the conversation, so its next run reloads it from the store; does
  // nothing before the session manager exists.
  void DeleteSession(std::string_view conversation_id);

  // A new engine with this engine's wiring and seams (its current tools and model defaults
  // included), changed by rewire when given, for a run that swaps part of the wiring (the
  // self-review). Its sessions are this engine's, so this engine must outlive it.
  std::unique_ptr<Runtime> CopyWiring(const std::function<void(RuntimeOptions&)>& rewire = nullptr);

  // Ends a run that failed before an engine took it (its agent did not load): the run record,
  // created when the store has none, and its turn end "failed" with err's text, and "run.failed"
  // {"error"} is published; all of it under a context that outlives ctx's cancellation. A run that
  // has already ended is left alone. Returns the first failure of a write.
  base::Status FailUnstartedRun(const base::Context& ctx, const domain::Run& run, const base::Error& err);

  // ---- Services of a run's steps (the context manager, tools) ----

  // Builds the event (new "evt" ID, the run's conversation while the run is in progress, now),
  // appends it to EventLog unless it is live only, then publishes it on Events; the first failure
  // is returned.
  base::Status publish(const base::Context& ctx, std::string_view type, std::string_view run_id,
                       const base::AnyJson& payload);
  // The event publish builds and publishes.
  domain::Event runEvent(std::string_view type, std::string_view run_id, const base::AnyJson& payload);
  // publish for events built by runEvent, in their order: the ones not live only appended to
  // EventLog together (EventLog->AppendEvents: one write for them all), then each published on
  // Events. The first failure is returned.
  base::Status publishAll(const base::Context& ctx, const std::vector<domain::Event>& events);
  // For a result that is not an error, one live "tool.image" event per image it hands the model
  // (its transient URL, then its image blocks), never stored, on LiveEvents; nothing without it.
  // The first failure is returned.
  base::Status publishToolImagePreview(const base::Context& ctx, const domain::AgentState& state,
                                       const domain::ToolCall& call, const domain::ToolResult& result);

  // One observed call of the tool's Execute ("tool.execute" span) for the given attempt.
  base::Result<domain::ToolResult> executeObservedTool(const base::Context& ctx, const toolapi::Tool& tool,
                                                       int attempt, const toolapi::Execution& execution);

  // The run's system prompt (system_prompt.h) over the frozen company settings, then a blank line
  // and the skill listing when there is one.
  std::string systemPrompt(const domain::AgentState& state) const;
  // The snapshot's listing; without a snapshot the listing of the skills found for the workspace.
  std::string skillListing(const domain::AgentState& state) const;

  // The options' SkillEnvironment, or the process's.
  const resources::SkillEnvironment& skillEnvironment() const;

  // The run's snapshot, or null (no run ID, or none stored).
  std::shared_ptr<runSnapshot> snapshot(const domain::AgentState& state) const;
  // The tools offered to the model: the snapshot's; without one those of the current registry the
  // agent's toolbox grants.
  std::vector<llm::ToolSpec> toolSpecs(const domain::AgentState& state) const;
  // Whether the run may call the tool: the snapshot's enabled set ("*" or the name); without one,
  // the agent's toolbox over the current registry's spec of the name.
  bool agentAllowsTool(const domain::AgentState& state, std::string_view name) const;

  // Sets the run's status, stores the run and copies it onto the turn (saveRun).
  base::Status setRunStatus(const base::Context& ctx, domain::AgentState& state, std::string_view status);
  // Stores the run and copies its status, start, finish and error onto its turn, in one write
  // (Stores.Runs->UpdateRunWithTurn); a run without a turn ID is stored and then fails with
  // ErrMissingTurn.
  base::Status saveRun(const base::Context& ctx, const domain::Run& run);

  // The run's logger: component "runtime", the context's trace and span IDs, and with a state the
  // run, conversation and agent IDs.
  logging::Logger runLogger(const base::Context& ctx, const domain::AgentState* state) const;

  // The model a call of the run asks for: the state's, else the agent's, else DefaultModel.
  std::string requestModel(const domain::AgentState& state) const;
  // The state's effort, else the agent's, the conversation's, DefaultReasoningEffort.
  std::string requestReasoningEffort(const domain::AgentState& state) const;

  // ---- Context compaction (context_compression_run.cpp) ----

  // The manual compression run of one agent's context: the run (with its ID, conversation, agent
  // and turn; stored "queued") becomes "running", "run.started" and "context_compression.started"
  // are published, the agent's history is summarised by the model (forced, the 10 latest model
  // calls kept, with reasoning_effort, when not blank, for this call only: the conversation keeps its
  // own) and the summary stored as the agent's compaction, and the run ends "completed" with
  // "context_compression.completed" and "run.completed" carrying the compression payload. Every
  // failure after the start ends it "failed" ("run.failed"), a cancelled or expired ctx
  // "cancelled" ("run.cancelled"), written under a context that ctx's end does not stop; the
  // detailed error is returned, the run record and events carry only fixed texts. A history of 10
  // or fewer model calls completes unchanged and stores nothing. Errors:
  // ErrMissingRuntimeDependency without Stores or LLM, with the run untouched; the summary
  // strategy's failure as "上下文摘要策略失败: <reason>"; the store's, the session's and ctx's.
  base::Result<ContextCompressionResult> CompressAgentContext(const base::Context& ctx, domain::Run run,
                                                              std::string_view reasoning_effort);

  // Stores the result as the agent's compaction (replacing the previous one), with its through
  // message mapped onto the stored history; returns the stored record. Errors: a result without
  // summary, summary message ID or through message ("上下文压缩结果缺少可持久的摘要或截止点"), a
  // through message that maps to no stored message ("上下文压缩截止消息不存在: <id>"), the store's.
  base::Result<domain::AgentContextCompaction> persistContextCompaction(const base::Context& ctx,
                                                                        const domain::AgentState& state, int keep,
                                                                        const ContextCompressionResult& result);

  // The stored message a compacted list's message stands for, and its position from 1 among the
  // agent's stored messages: the message itself when stored; for the previous compaction's summary
  // message, that compaction's through message; for a message the store never saw (context
  // messages of the run), the nearest stored message before it in the state's history.
  struct CompactedRawMessages {
    int64_t Count = 0;
    domain::ID ThroughMessageID;
  };
  base::Result<CompactedRawMessages> resolveCompactedRawMessages(const base::Context& ctx,
                                                                 const domain::AgentState& state,
                                                                 std::string_view through_message_id);

 private:
  struct RunScope;

  base::Status execute(const base::Context& run_ctx, domain::AgentState& state, RunScope& scope);
  base::Status runLoop(const base::Context& run_ctx, domain::AgentState& state, RunScope& scope);
  base::Status startRun(const base::Context& ctx, domain::AgentState& state);
  // Marks the run completed; completion_stored tells once that is stored, so that the run's spans
  // end as the run did, whatever fails or is cancelled later in its epilogue.
  base::Status finishRun(const base::Context& ctx, domain::AgentState& state, bool& completion_stored);
  // Both end the run (status, turn, notice, log, event, end of its context) and return err, or
  // the error of a step of their own that failed.
  base::Error failRun(const base::Context& ctx, domain::AgentState& state, const base::Error& err);
  base::Error cancelRun(const base::Context& ctx, domain::AgentState& state, const base::Error& err);
  base::Error endRun(const base::Context& ctx, domain::AgentState& state, const base::Error& err,
                     std::string_view status);
  void createRunNotice(const base::Context& ctx, const domain::AgentState& state);
  base::Status clearSensitiveUserTurn(const base::Context& ctx, domain::AgentState& state);

  base::Status prepareRunSnapshot(const base::Context& ctx, const domain::AgentState& state);
  void freezeRunModel(const base::Context& ctx, domain::AgentState& state);
  int64_t initialContextWindow(const base::Context& ctx, const domain::AgentState& state,
                               std::string_view model) const;
  domain::Settings runSettings(const domain::AgentState& state) const;

  base::Status prepareRunContext(const base::Context& ctx, domain::AgentState& state);
  base::Result<std::vector<domain::Message>> modelMessages(const base::Context& ctx, domain::AgentState& state);
  void finishRunContext(const base::Context& ctx, domain::AgentState& state);
  runtime::ContextManager& contextManager();

  // Ends a compression run: completed without err, else failed or cancelled; see CompressAgentContext.
  base::Status finishContextCompressionRun(const base::Context& ctx, const std::optional<base::Error>& err,
                                           domain::Run& run, const ContextCompressionResult& result);
  base::Result<ContextCompressionResult> compressRunContext(const base::Context& ctx, domain::Run& run,
                                                            std::string_view reasoning_effort);

  base::Result<int> drainInitialInboxMessages(const base::Context& ctx, domain::AgentState& state);
  base::Result<int> drainInboxMode(const base::Context& ctx, domain::AgentState& state, std::string_view mode);

  base::Result<ModelTurnOutcome> runModelTurn(const base::Context& ctx, domain::AgentState& state);
  base::Result<ModelTurnOutcome> runModelTurnOnce(const base::Context& ctx, domain::AgentState& state);
  base::Status publishUsage(const base::Context& ctx, domain::AgentState& state, const UsageMap& usage);

  base::Status persistAssistantTurn(const base::Context& ctx, domain::AgentState& state,
                                    const ModelTurnOutcome& outcome);
  base::Status persistCompletedAssistantTurn(const base::Context& ctx, domain::AgentState& state,
                                             const ModelTurnOutcome& outcome);
  base::Result<std::string> processAssistantText(const base::Context& ctx, const domain::AgentState& state,
                                                 const std::string& text, bool final);
  base::Status runTools(const base::Context& ctx, domain::AgentState& state,
                        const std::vector<domain::ToolCall>& calls);

  // What the user is asked to allow for one call.
  struct PermissionAsk {
    const domain::ToolCall& call;
    const toolapi::Spec& spec;
    std::string_view justification;
  };

  base::Status runBatch(const base::Context& ctx, domain::AgentState& state, const std::vector<domain::ToolCall>& calls);
  domain::ToolResult runToolCall(const base::Context& batch_ctx, domain::AgentState& state,
                                 toolRunCoordinator& coordinator, const domain::ToolCall& call);
  // Stores, settles and announces one result of a batch; result gets the error text of a slot the
  // call never filled.
  base::Status applyToolResult(const base::Context& ctx, domain::AgentState& state, const domain::ToolCall& call,
                               domain::ToolResult& result, const std::optional<base::Error>& after_batch);
  // Never fails: every problem of the call becomes an error result.
  domain::ToolResult executeTool(const base::Context& ctx, domain::AgentState& state, toolRunCoordinator* coordinator,
                                 const domain::ToolCall& call);
  base::Result<toolapi::Execution> toolExecution(const base::Context& ctx, const domain::AgentState& state,
                                                 const domain::ToolCall& call);
  // Asks Permissions and waits, showing the wait in the run's status and announcing the request and
  // the answer.
  base::Result<domain::PermissionDecision> decideTool(const base::Context& ctx, domain::AgentState& state,
                                                      toolRunCoordinator* coordinator,
                                                      const std::vector<domain::PermissionResource>& resources,
                                                      const PermissionAsk& ask);
  base::Status enterPermissionWait(const base::Context& ctx, domain::AgentState& state, toolRunCoordinator* coordinator);
  base::Status leavePermissionWait(const base::Context& ctx, domain::AgentState& state, toolRunCoordinator* coordinator);
  std::vector<domain::PermissionResource> permissionGrantsForRun(std::string_view run_id) const;
  void addRunPermissionGrants(std::string_view run_id, const std::vector<domain::PermissionResource>& resources);
  // The skill a message starting with "/name" names, when the run has a triggering message.
  std::vector<std::string> explicitSkillNames(const domain::AgentState& state) const;
  // The "user" message that shows the model the images of a result; never stored.
  std::optional<domain::Message> transientImageMessage(const domain::AgentState& state, const domain::ToolCall& call,
                                                       const domain::ToolResult& result) const;

  // The replaceable parts, taken out of the options at construction (an old registry must not
  // stay alive beside its replacement: it may own MCP server connections).
  std::atomic<std::shared_ptr<const toolapi::Registry>> tools_;
  std::atomic<std::shared_ptr<const ModelDefaults>> model_defaults_;
  // As built (its Clock never null), never written afterwards; its Tools is empty and its
  // ModelDefaults unused.
  RuntimeOptions options_;
  RunMap<domain::ID> runConversationIDs_;
  RunMap<std::shared_ptr<runSnapshot>> runSnapshots_;
  RunMap<std::shared_ptr<runPermissionGrantSet>> runPermissionGrants_;
  std::once_flag sessions_once_;
  std::unique_ptr<session::SessionManager> sessions_;
  // sessions_ once made, for DeleteSession, which must not make it.
  std::atomic<session::SessionManager*> created_sessions_{nullptr};
  Runtime* sessions_owner_ = nullptr;  // set in a copy: the engine whose sessions it uses
  DefaultContextManager default_context_manager_;
};

// A context that keeps ctx's values but can no longer end, once ctx has ended; ctx itself while it
// is live. Final writes of a run (its status, its turn, notices, events) go through it.
base::Context durableContext(const base::Context& ctx);

// The engine's clock; the system clock without an engine (a context manager used on its own).
const base::Clock& clockOf(const Runtime* runtime);

// Whole milliseconds from the run's start (its creation when it never started) to its finish; 0
// unless both are set.
int64_t runDurationMilliseconds(const domain::Run& run);

}  // namespace velmar::runtime
