/*
 * Writes compactions through the store, then checks them both by reading back the record and by
 * querying the table with the sqlite command line. The fixture creates "conv-1" first, because an
 * upsert is refused when its conversation has no row. The cases cover replacement of a row, a zero
 * time, a missing conversation and a cancelled context.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/base/json.h"
#include "internal/domain/context_compaction.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"

namespace velmar::store {
namespace {

using testing::At;
using testing::MakeMessage;
using testing::RunSqliteCli;

class CompactionTest : public testing::StoreFixture {
 protected:
  // The base SetUp has to run first: it opens the store that CreateConversation writes to.
  void SetUp() override {
    StoreFixture::SetUp();
    CreateConversation("conv-1");
  }
  // Agent, summary and time are the parts that vary. The other values are fixed and non-zero, so a
  // field lost on its way through the JSON would break the equality check on the record read back.
  domain::AgentContextCompaction Compaction(const std::string& agent, const std::string& summary,
                                            base::Time at) {
    return {.ConversationID = "conv-1",
            .AgentID = agent,
            .Summary = summary,
            .SummaryMessage = MakeMessage("msg-summary-" + agent, "conv-1", agent, "user", "", at),
            .ThroughMessageID = "msg-9",
            .SummarizedMessageCount = 9,
            .RetainedModelCalls = 2,
            .PreTokens = 90000,
            .PostTokens = 12000,
            .ContextWindow = 128000,
            .ModelName = "deepseek/deepseek-chat",
            .RunID = "run-1",
            .CompactedAt = at};
  }
};

TEST_F(CompactionTest, UpsertKeepsTheLatestPerConversationAndAgent) {
  // The conversation exists at this point, so ErrNotFound comes from the missing compaction alone.
  auto missing = store_->GetAgentContextCompaction(ctx_, "conv-1", "dev");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));

  ASSERT_TRUE(store_->UpsertAgentContextCompaction(ctx_, Compaction("dev", "第一次", At(1))));
  ASSERT_TRUE(store_->UpsertAgentContextCompaction(ctx_, Compaction("leader", "组长", At(2))));
  // The 250000000 nanoseconds show that the fraction of a second survives in the JSON and in the
  // column, where it reads 03.250000000.
  const domain::AgentContextCompaction second = Compaction("dev", "第二次", At(3, 250000000));
  ASSERT_TRUE(store_->UpsertAgentContextCompaction(ctx_, second));

  auto got = store_->GetAgentContextCompaction(ctx_, "conv-1", "dev");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, second);
  // Three upserts leave two rows: the second "dev" write replaced the first, and "leader" was left
  // alone. The times were made at +08:00 and are stored in UTC.
  EXPECT_EQ(RunSqliteCli(db_path(),
                         "SELECT conversation_id, agent_id, json_extract(value_json, '$.summary'), "
                         "compacted_at FROM agent_context_compactions ORDER BY agent_id"),
            "conv-1|dev|第二次|2025-03-01T00:00:03.250000000Z\n"
            "conv-1|leader|组长|2025-03-01T00:00:02.000000000Z\n");
}

TEST_F(CompactionTest, AZeroTimeIsAnEmptyColumnButStaysInTheJson) {
  ASSERT_TRUE(store_->UpsertAgentContextCompaction(ctx_, Compaction("dev", "s", base::Time())));
  // The comparison with '' is made in SQL and prints 1 when it holds, which tells an empty text
  // from a NULL.
  EXPECT_EQ(RunSqliteCli(db_path(),
                         "SELECT compacted_at = '', json_extract(value_json, '$.compactedAt') "
                         "FROM agent_context_compactions"),
            "1|0001-01-01T00:00:00Z\n");
}

TEST_F(CompactionTest, AMissingConversationIsNotFoundAndNothingIsWritten) {
  // Only the outer conversation ID is changed. The embedded summary message still names "conv-1",
  // and the upsert does not look there.
  domain::AgentContextCompaction orphan = Compaction("dev", "s", At(1));
  orphan.ConversationID = "conv-missing";
  auto st = store_->UpsertAgentContextCompaction(ctx_, orphan);
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrNotFound));
  EXPECT_EQ(CountRows("agent_context_compactions"), 0);
  auto got = store_->GetAgentContextCompaction(ctx_, "conv-missing", "dev");
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), ErrNotFound));

  // "conv-1" exists and the compaction is valid, so the cancelled context is the one reason left
  // to fail.
  const base::Context ended = testing::CancelledContext();
  EXPECT_EQ(store_->UpsertAgentContextCompaction(ended, Compaction("dev", "s", At(1))).error().Text(),
            "context canceled");
  EXPECT_EQ(store_->GetAgentContextCompaction(ended, "conv-1", "dev").error().Text(), "context canceled");
  EXPECT_EQ(CountRows("agent_context_compactions"), 0);
}

}  // namespace
}  // namespace velmar::store
