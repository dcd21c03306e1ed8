// Context compactions: when an agent's context grows too large, the runtime condenses the older
// part of the agent's history in a conversation into a summary. The store keeps the latest
// compaction per conversation and agent, so the history can be rebuilt from the summary message
// and the messages after ThroughMessageID.
//
// Thread-safety: plain values; copies are independent.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"

namespace velmar::domain {

struct AgentContextCompaction {
  domain::ID ConversationID;  // with AgentID, the key: one compaction per conversation and agent
  std::string AgentID;
  std::string Summary;
  // Stands in the agent's history for everything summarised.
  Message SummaryMessage;
  domain::ID ThroughMessageID;  // the last stored message of the agent the summary covers
  int64_t SummarizedMessageCount = 0;
  int64_t RetainedModelCalls = 0;  // recent model calls kept verbatim beside the summary
  int64_t PreTokens = 0;           // estimated context size before, in tokens
  int64_t PostTokens = 0;          // and after
  int64_t ContextWindow = 0;       // the model's context window, in tokens
  std::string ModelName;           // "provider/model"
  domain::ID RunID;                // the run during which it happened
  base::Time CompactedAt;

  bool operator==(const AgentContextCompaction&) const = default;
};

// Every key is always written.
constexpr auto JsonFields(std::type_identity<AgentContextCompaction>) {
  using base::JsonField;
  using C = AgentContextCompaction;
  return std::tuple{JsonField("conversationId", &C::ConversationID),
                    JsonField("agentId", &C::AgentID),
                    JsonField("summary", &C::Summary),
                    JsonField("summaryMessage", &C::SummaryMessage),
                    JsonField("throughMessageId", &C::ThroughMessageID),
                    JsonField("summarizedMessageCount", &C::SummarizedMessageCount),
                    JsonField("retainedModelCalls", &C::RetainedModelCalls),
                    JsonField("preTokens", &C::PreTokens),
                    JsonField("postTokens", &C::PostTokens),
                    JsonField("contextWindow", &C::ContextWindow),
                    JsonField("modelName", &C::ModelName),
                    JsonField("runId", &C::RunID),
                    JsonField("compactedAt", &C::CompactedAt)};
}

}  // namespace velmar::domain
