// What goes with every hand-over of a board task to an agent: why it happens and whose change
// triggered it. The reason is recorded, never decided on; the actor only spares an agent the
// message about its own change.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <string_view>

#include "internal/domain/id.h"

namespace velmar::teamtask {

using DispatchReason = std::string;
inline constexpr std::string_view kReasonCreate = "create";
inline constexpr std::string_view kReasonAssign = "assign";
inline constexpr std::string_view kReasonResume = "resume";
inline constexpr std::string_view kReasonRetryDispatch = "retry_dispatch";
inline constexpr std::string_view kReasonReject = "reject";
inline constexpr std::string_view kReasonSubmit = "submit";
inline constexpr std::string_view kReasonAccept = "accept";
// A task whose changed dependencies are all finished.
inline constexpr std::string_view kReasonDependencyUpdated = "dependency_updated";
// A waiting task released by the acceptance of another task of its flow.
inline constexpr std::string_view kReasonDependencyUnlocked = "dependency_unlocked";
// The start-up pass over the board.
inline constexpr std::string_view kReasonRecovery = "recovery";

struct DispatchRequest {
  DispatchReason Reason;
  domain::ID ActorEmployeeID;  // empty when the system or the chairman made the change

  bool operator==(const DispatchRequest&) const = default;
};

}  // namespace velmar::teamtask
