// The agent inbox: a durable queue of inputs that reach an agent outside a turn of its own (the
// user's steering while it runs, colleagues' and other companies' messages, online group messages
// and rosters, profile-change notices), split by delivery mode. Consumers take every due entry of
// one inbox and mode in one exclusive batch (AgentInboxBatch) and then acknowledge the claim (the
// entries are deleted) or release it (the entries are due again at once); a claim that is neither
// lapses after kAgentInboxClaimLapse, so no entry is lost when its consumer fails.
//
// Thread-safety: plain values and pure functions; copies are independent.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"

namespace velmar::domain {

// How an entry is delivered; the store treats it as an opaque filter.
using AgentInboxMode = std::string;
// Taken by the running agent between model calls and when a run starts; while the agent is idle,
// delivered as a new turn by the gateway's wake task.
inline constexpr std::string_view kInboxModeSteer = "steer";
// Delivered as a new turn once the agent is idle; taken when a run starts.
inline constexpr std::string_view kInboxModeQueued = "queued";
// Waits, without waking the agent, for the start of its next run.
inline constexpr std::string_view kInboxModeSilent = "silent";

// Who produced an entry.
using AgentInboxSource = std::string;
inline constexpr std::string_view kInboxSourceHumanSteer = "human_steer";
inline constexpr std::string_view kInboxSourceEmployeeMessage = "employee_message";
inline constexpr std::string_view kInboxSourceCompanyMessage = "company_message";
inline constexpr std::string_view kInboxSourceProfileChange = "profile_change";
inline constexpr std::string_view kInboxSourceSocialGroupMembers = "social_group_members";
inline constexpr std::string_view kInboxSourceSocialGroupMessage = "social_group_message";

// ID prefixes of entries and of their claims.
inline constexpr std::string_view kInboxIDPrefix = "inbox";
inline constexpr std::string_view kInboxClaimIDPrefix = "inbox-claim";

// How long a claim holds its entries without being acknowledged or released. A claim exactly this
// old has lapsed.
inline constexpr std::chrono::minutes kAgentInboxClaimLapse{5};

struct AgentInboxMessage {
  domain::ID ID;  // "inbox" prefix when the producer gives none
  domain::ID ConversationID;
  std::string AgentID;  // the participant whose inbox this is
  domain::ID EmployeeID;
  domain::Role Role;    // "user" for the user's and colleagues' inputs, "system" for notices
  std::string Content;  // the plain text; stands for ContentBlocks as one text block when those are empty
  std::vector<ContentBlock> ContentBlocks;
  std::vector<PluginMention> PluginMentions;
  AgentInboxSource Source;
  AgentInboxMode Mode;
  // The producer's mark that the entry is context rather than a shown message; kept, not acted on.
  bool ContextOnly = false;
  base::Time AvailableAt;                         // not due before; the creation time when zero at enqueue
  base::Time CreatedAt;                           // the current time in UTC when zero at enqueue
  std::map<std::string, base::JsonValue> Metadata;  // the producer's data, kept unchanged
  domain::ID ClaimID;                             // the claim holding the entry; empty while unclaimed
  base::Time ClaimedAt;                           // the zero time while unclaimed

  bool operator==(const AgentInboxMessage&) const = default;

  // The entry as a message of the agent's history: its ID, conversation, agent and role; its
  // content blocks, or one "text" block holding Content when it has none; a copy of its plugin
  // mentions; its creation time; always context-only, whatever ContextOnly says. Every other field
  // (run and turn IDs among them) is empty, for the consumer to fill.
  Message ToMessage() const;
};

constexpr auto JsonFields(std::type_identity<AgentInboxMessage>) {
  using base::JsonField;
  using enum base::Omit;
  using M = AgentInboxMessage;
  return std::tuple{JsonField("id", &M::ID),
                    JsonField("conversationId", &M::ConversationID),
                    JsonField("agentId", &M::AgentID),
                    JsonField("employeeId", &M::EmployeeID, kEmpty),
                    JsonField("role", &M::Role),
                    JsonField("content", &M::Content),
                    JsonField("contentBlocks", &M::ContentBlocks, kEmpty),
                    JsonField("pluginMentions", &M::PluginMentions, kEmpty),
                    JsonField("source", &M::Source),
                    JsonField("mode", &M::Mode),
                    JsonField("contextOnly", &M::ContextOnly, kEmpty),
                    JsonField("availableAt", &M::AvailableAt),
                    JsonField("createdAt", &M::CreatedAt),
                    JsonField("metadata", &M::Metadata, kEmpty),
                    JsonField("claimId", &M::ClaimID, kEmpty),
                    JsonField("claimedAt", &M::ClaimedAt)};
}

// The result of a claim; never stored.
struct AgentInboxBatch {
  domain::ID ClaimID;                      // "inbox-claim" prefix; empty when nothing was claimed
  AgentInboxMode Mode;                     // the mode that was claimed
  std::vector<AgentInboxMessage> Entries;  // oldest first, each carrying the claim ID and time

  bool operator==(const AgentInboxBatch&) const = default;
};

constexpr auto JsonFields(std::type_identity<AgentInboxBatch>) {
  using base::JsonField;
  using enum base::Omit;
  using B = AgentInboxBatch;
  return std::tuple{JsonField("claimId", &B::ClaimID, kEmpty), JsonField("mode", &B::Mode),
                    JsonField("entries", &B::Entries, kNullWhenEmpty)};
}

}  // namespace velmar::domain
