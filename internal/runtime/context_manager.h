// ContextManager: what the model sees on each call of a run. The run engine asks it three times:
// PrepareRunContext once before the first model call (it assembles the run's context and keeps it
// as the state's RunContextSnapshot), ModelMessages before every model call (the snapshot followed
// by the history it does not stand for: the whole history at first, what the run added after a
// compaction; compacted once it grows past a share of the model's context window), and
// FinishRunContext when the run ends.
//
// The assembled context, in order: the run's system prompt ("system-stable-context"), what the
// extensions contribute for this run ("extension-context-<i>"), the agent's thread context
// ("thread-context-<i>", asked for once per session and kept by the agent), a short summary of the
// task board ("team-board-context"), the plugins the user mentioned ("explicit-plugin-mentions"),
// then the history. These synthetic system messages are never stored. Every list handed to the
// model has its tool calls and results in the order providers accept (sanitizeToolMessageSequence).
//
// Automatic compaction: when the run's token count (its ledger, else an estimate of the list)
// reaches the trigger point, "runtime.auto_compact_start" is published, the compressor runs, and a
// changed result gets a fresh thread context, is stored as the agent's compaction when it carries a
// summary, and replaces the snapshot; "runtime.auto_compact_done" follows. A failure of the
// compressor, of the estimate or of the storing publishes "runtime.auto_compact_failed" and fails
// the model call, leaving the snapshot and the ledger as they were.
//
// Errors: PrepareRunContext never fails (a failing contribution or board listing is logged or left
// out); ModelMessages returns the errors of the count, the compressor, the storing and of
// publishing the start and done events.
//
// Thread-safety: the engine calls a manager from the run's own task; one manager serves every run
// and keeps no state of its own.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/agent_state.h"
#include "internal/domain/message.h"
#include "internal/runtime/context_compressor.h"

namespace velmar::runtime {

class Runtime;

inline constexpr std::string_view kSystemContextMessageID = "system-stable-context";
inline constexpr std::string_view kThreadContextMessagePrefix = "thread-context-";

class ContextManager {
 public:
  virtual ~ContextManager() = default;
  // Each takes the engine (may be null) and the run's state.
  virtual base::Status FinishRunContext(const base::Context& ctx, Runtime* runtime, domain::AgentState& state) = 0;
  virtual base::Result<std::vector<domain::Message>> ModelMessages(const base::Context& ctx, Runtime* runtime,
                                                                   domain::AgentState& state) = 0;
  virtual base::Status PrepareRunContext(const base::Context& ctx, Runtime* runtime, domain::AgentState& state) = 0;

 protected:
  ContextManager() = default;
  ContextManager(const ContextManager&) = default;
  ContextManager& operator=(const ContextManager&) = default;
};

class DefaultContextManager final : public ContextManager {
 public:
  // Null means a DefaultContextCompressor with its default strategies.
  std::shared_ptr<ContextCompressor> Compressor;
  // Values of 0 or less are filled as normalizeContextCompressionConfig does.
  ContextCompressionConfig Compression;

  // Does nothing.
  base::Status FinishRunContext(const base::Context& ctx, Runtime* runtime, domain::AgentState& state) override;
  // The candidate list (the snapshot's messages, then the state's messages from SourceMessageCount
  // on; the whole history when the snapshot has none), compacted at the trigger point, sanitised.
  base::Result<std::vector<domain::Message>> ModelMessages(const base::Context& ctx, Runtime* runtime,
                                                           domain::AgentState& state) override;
  // Sets the snapshot to the parts of the assembled context before the history, with one block per
  // part and one for the history; SourceMessageCount 0, so that the whole history follows them.
  // Without a runtime, no parts and no blocks.
  base::Status PrepareRunContext(const base::Context& ctx, Runtime* runtime, domain::AgentState& state) override;
};

// The candidate list of a model call, before compaction and sanitising.
std::vector<domain::Message> contextCandidateMessages(const domain::AgentState& state);

// The messages with every "thread-context-" message removed and thread inserted directly after the
// leading run of system messages.
std::vector<domain::Message> replaceThreadContextMessages(std::vector<domain::Message> messages,
                                                          const std::vector<domain::Message>& thread);

// The compaction settings of a call: the manager's, the window from them, the state, the runtime or
// 128000, a trigger share of 0.5 when none is set, then normalised.
ContextCompressionConfig contextCompressionConfig(const ContextCompressionConfig& configured, const Runtime* runtime,
                                                  const domain::AgentState& state);

}  // namespace velmar::runtime
