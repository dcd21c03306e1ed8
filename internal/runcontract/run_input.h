// What starts one agent run: the record that the messaging gateway builds from a claimed turn and
// the run tracker carries to the run engine.
//
// Thread-safety: a plain value; copies are independent.
#pragma once

#include <string>

#include "internal/domain/diagnostics.h"
#include "internal/domain/id.h"

namespace velmar::runcontract {

struct RunInput {
  domain::Diagnostics Diagnostics;  // the turn's capture level ("summary" or "detail")
  domain::TraceOrigin TraceOrigin;  // the trace of the request that caused the run
  domain::ID RunID;                 // the run record, already stored "queued"; empty: the engine makes one
  domain::ID ConversationID;
  std::string AgentID;   // the participant that runs
  domain::ID MessageID;  // the turn's trigger message
  domain::ID TurnID;     // empty: the turn of the trigger message
  std::string ReasoningEffort;
  std::string ToolPermissionMode;  // "default" or "full_access"

  bool operator==(const RunInput&) const = default;
};

}  // namespace velmar::runcontract
