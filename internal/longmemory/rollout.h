// The records of phase one as the memory database keeps them: the rollout (the condensed memory of
// one conversation stream, one agent in one conversation) and the extraction cursor of a stream.
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/time.h"

namespace velmar::longmemory {

struct Rollout {
  std::string ID;  // "rollout-" + 24 hexadecimal digits
  std::string ConversationID;
  std::string AgentID;
  std::string WorkspacePath;     // the conversation's workspace folder at the last save
  std::string FromMessageID;     // first message of the stream's first batch
  std::string ThroughMessageID;  // last message covered
  std::string RawMemory;         // detailed Markdown
  std::string RolloutSummary;    // short summary of the whole stream
  std::string RolloutSlug;       // short stable identifier: lower-case letters, digits, hyphens
  bool HasDirectHuman = false;
  // The chairman's own messages that support a boss preference.
  std::vector<std::string> DirectHumanMessageIDs;
  int64_t SourceRevision = 0;  // 1 after the first save, one more at each later save
  int64_t UsageCount = 0;      // runs that used it
  base::Time LastUsedAt;       // zero when never used
  base::Time CreatedAt;        // first save
  base::Time SourceUpdatedAt;  // last save
  base::Time ForgottenAt;      // zero for live rollouts
  base::Time ThroughMessageTime;

  bool operator==(const Rollout&) const = default;
};

// How far a stream has been extracted.
struct Cursor {
  std::string ConversationID;
  std::string AgentID;
  std::string ThroughMessageID;
  base::Time ThroughCreatedAt;  // creation time of that message
  base::Time UpdatedAt;         // time of the last write

  bool operator==(const Cursor&) const = default;
};

// Whether the rollout may stand as evidence of a boss preference: marked as having direct human
// evidence and naming at least one such message.
inline bool BossPreferenceEligible(const Rollout& rollout) {
  return rollout.HasDirectHuman && !rollout.DirectHumanMessageIDs.empty();
}

}  // namespace velmar::longmemory
