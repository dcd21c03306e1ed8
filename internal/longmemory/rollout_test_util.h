// Rollouts for the tests of long-term memory: one stream's record with every field filled, so a
// test states only what it is about.
#pragma once

#include <string>

#include "internal/base/time.h"
#include "internal/longmemory/rollout.h"

namespace velmar::longmemory::testing {

inline base::Time At(const char* rfc3339) { return *base::Time::ParseRFC3339(rfc3339); }

inline Rollout SampleRollout(const std::string& id, const std::string& conversation, base::Time saved) {
  return Rollout{
      .ID = id,
      .ConversationID = conversation,
      .AgentID = "agent-1",
      .WorkspacePath = "/work/projects/shop",
      .FromMessageID = "msg-first",
      .ThroughMessageID = "msg-last",
      .RawMemory = "  The deploy needs a dry run first.  \n",
      .RolloutSummary = "Deploys go through a dry run.",
      .RolloutSlug = "deploy-dry-run",
      .SourceRevision = 1,
      .CreatedAt = saved,
      .SourceUpdatedAt = saved,
      .ThroughMessageTime = saved.Add(-std::chrono::minutes(5)),
  };
}

}  // namespace velmar::longmemory::testing
