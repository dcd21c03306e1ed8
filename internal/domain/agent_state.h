// AgentState: the working state of one run of one agent, made by the run engine when the run
// begins and handed by reference to every step of the run. No store keeps it; the agent gets its
// message list and thread context back when the run ends.
//
// Thread-safety: a plain value owned by the run's task; a step that runs tasks of its own (the tool
// batch) lets them read it only while the run's task waits for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/domain/agent_config.h"
#include "internal/domain/conversation.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"
#include "internal/domain/run.h"
#include "internal/domain/run_context.h"
#include "internal/domain/turn.h"

namespace velmar::domain {

struct AgentState {
  domain::Conversation Conversation;  // copied from the agent when the run begins
  domain::AgentConfig AgentConfig;    // the agent's effective configuration, likewise
  domain::Run Run;                    // the run record, changed in place by every status change
  domain::ID TriggerMessageID;
  // The agent's history as the run began, plus every message the run stored since.
  std::vector<Message> Messages;
  std::vector<Message> ThreadContextMessages;  // contributed once per loaded agent
  bool ThreadContextInitialized = false;
  domain::RunContextSnapshot RunContextSnapshot;  // what the model's context was built from
  std::string ModelName;                          // "provider/model", fixed for the run
  int64_t ContextWindow = 0;                      // tokens; 0 when no window is known
  std::string ReasoningEffort;                    // fixed for the run
  int Iteration = 0;                              // the current model call, from 0
  int ToolCalls = 0;                              // tool calls admitted so far
  std::string ToolPermissionMode;                 // "default" or "full_access"
  ConversationTurnSource TurnSource;              // where the turn came from; empty without a turn

  bool operator==(const AgentState&) const = default;
};

}  // namespace velmar::domain
