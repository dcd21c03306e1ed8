// How the gateway names what it creates.
#pragma once

#include <string_view>

#include "internal/domain/id.h"
#include "internal/domain/message.h"
#include "internal/domain/turn.h"

namespace velmar::gateway {

// Prefixes for domain::NewID.
inline constexpr std::string_view kMessageIDPrefix = "msg";
inline constexpr std::string_view kRunIDPrefix = "run";
inline constexpr std::string_view kEventIDPrefix = "evt";

// The turn a delivered message triggers: the turn it already names, else "turn-" + its ID, so that
// delivering the same message again finds the turn of the first delivery.
inline domain::ID turnIDForMessage(const domain::Message& message) {
  return message.TurnID.empty() ? std::string(domain::kTurnIDPrefix) + message.ID : message.TurnID;
}

}  // namespace velmar::gateway
