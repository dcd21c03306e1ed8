#include "internal/domain/context_compaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"

namespace velmar::domain {
namespace {

TEST(AgentContextCompactionJsonTest, EveryKeyIsAlwaysWritten) {
  const base::Json j = base::ToJson(AgentContextCompaction{});
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"conversationId", "agentId", "summary", "summaryMessage",
                                            "throughMessageId", "summarizedMessageCount",
                                            "retainedModelCalls", "preTokens", "postTokens", "contextWindow",
                                            "modelName", "runId", "compactedAt"}));
  EXPECT_EQ(j["summarizedMessageCount"], 0);
  EXPECT_EQ(j["compactedAt"], "0001-01-01T00:00:00Z");
  EXPECT_TRUE(j["summaryMessage"].is_object());
}

}  // namespace
}  // namespace velmar::domain
