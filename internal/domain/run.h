// Runs: one execution of one agent for one turn, and the status values that runs and turns share.
//
// Thread-safety: plain values and pure functions; copies are independent.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/diagnostics.h"
#include "internal/domain/id.h"

namespace velmar::domain {

// The status of a run, and of a turn. A new run or turn is "queued".
using RunStatus = std::string;
inline constexpr std::string_view kRunQueued = "queued";
inline constexpr std::string_view kRunRunning = "running";
// The run waits for the user to answer a permission request.
inline constexpr std::string_view kRunWaitingPermission = "waiting_permission";
// A cancellation was asked and the run has not ended yet.
inline constexpr std::string_view kRunCancelling = "cancelling";
inline constexpr std::string_view kRunCompleted = "completed";
inline constexpr std::string_view kRunFailed = "failed";        // Error holds the failure text
inline constexpr std::string_view kRunCancelled = "cancelled";  // Error holds the reason

// "running", "waiting_permission" and "cancelling": an agent with a turn in one of these is busy.
inline bool RunStatusBusy(std::string_view status) {
  return status == kRunRunning || status == kRunWaitingPermission || status == kRunCancelling;
}
// "queued" or busy: not ended yet.
inline bool RunStatusActive(std::string_view status) { return status == kRunQueued || RunStatusBusy(status); }
// "completed", "failed" or "cancelled".
inline bool RunStatusFinal(std::string_view status) {
  return status == kRunCompleted || status == kRunFailed || status == kRunCancelled;
}

struct Run {
  domain::ID ID;  // "run" prefix
  domain::ID ConversationID;
  std::string AgentID;  // the participant that runs
  domain::ID TurnID;    // may be empty: such a run's events have no stream entries
  domain::Diagnostics Diagnostics;
  domain::TraceOrigin TraceOrigin;
  RunStatus Status;
  base::Time CreatedAt;
  base::Time StartedAt;   // the zero time until the run starts
  base::Time FinishedAt;  // the zero time until the run ends
  std::string Error;      // failure or cancellation text

  bool operator==(const Run&) const = default;
};

constexpr auto JsonFields(std::type_identity<Run>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &Run::ID),
                    JsonField("conversationId", &Run::ConversationID),
                    JsonField("agentId", &Run::AgentID),
                    JsonField("turnId", &Run::TurnID),
                    JsonField("diagnostics", &Run::Diagnostics),
                    JsonField("traceOrigin", &Run::TraceOrigin),
                    JsonField("status", &Run::Status),
                    JsonField("createdAt", &Run::CreatedAt),
                    JsonField("startedAt", &Run::StartedAt),
                    JsonField("finishedAt", &Run::FinishedAt),
                    JsonField("error", &Run::Error, kEmpty)};
}

}  // namespace velmar::domain
