// ContextManager: what the model sees on each call of a run. The run engine asks it three times:
// PrepareRunContext once before the first model call (it assembles the run's context and keeps it
// as the state's RunContextSnapshot), ModelMessages before every model call (the snapshot followed
// by every message the run added since), and FinishRunContext when the run ends.
//
// DefaultContextManager assembles the run's system prompt (Runtime::systemPrompt) as one system
// message "system-stable-context" ahead of the agent's history, and hands each model call that list
// with the run's own messages, its tool calls and results put in the order providers accept
// (sanitizeToolMessageSequence). The synthetic system message is never stored.
//
// Thread-safety: the engine calls a manager from the run's own task; one manager serves every run.
#pragma once

#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/agent_state.h"
#include "internal/domain/message.h"

namespace velmar::runtime {

class Runtime;

// The ID of the system prompt's message in the model's context.
inline constexpr std::string_view kSystemContextMessageID = "system-stable-context";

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
  // Does nothing.
  base::Status FinishRunContext(const base::Context& ctx, Runtime* runtime, domain::AgentState& state) override;
  // The snapshot's messages, then the state's messages from SourceMessageCount on (the whole
  // history when the snapshot has none), sanitised.
  base::Result<std::vector<domain::Message>> ModelMessages(const base::Context& ctx, Runtime* runtime,
                                                           domain::AgentState& state) override;
  // Sets the snapshot: the system message (when the prompt is not empty) with block
  // "system_prompt", then a copy of the history with block "conversation_messages" (when there is
  // one); SourceMessageCount the history's length. Without a runtime, the bare history. Never fails.
  base::Status PrepareRunContext(const base::Context& ctx, Runtime* runtime, domain::AgentState& state) override;
};

}  // namespace velmar::runtime
