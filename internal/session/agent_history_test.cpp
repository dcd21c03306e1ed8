/*
 * Stores messages for one agent in a real SQLite file, loads them through LoadAgentHistory and
 * checks what comes back. The tests share one path: rows go in through the fixture, Load merges
 * them with a stored compaction and fills in cancellations for unanswered tool calls, and the row
 * count in the database shows what the load itself wrote.
 */
#include "internal/session/agent_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/session/agent_history_cache.h"
#include "internal/session/session_test_util.h"

namespace velmar::session {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::IDs;

class AgentHistoryTest : public testing::SessionFixture {
 protected:
  base::Result<std::vector<domain::Message>> Load() {
    return LoadAgentHistory(ctx_, *store_, *store_, history_, kConversation, "p1", base::SystemClock());
  }

  // Counts rows in the database file rather than in the cache, so a message that was only built in
  // memory is not counted. std::stoll stops at the newline the CLI prints after the number.
  int64_t StoredMessages() {
    return std::stoll(store::testing::RunSqliteCli(db_path(), "SELECT COUNT(*) FROM messages;"));
  }

  // Shared by the Load calls of one test, so a second Load starts from whatever the first left in
  // the cache, including after a failure.
  AgentHistoryCache history_;
};

TEST_F(AgentHistoryTest, AStoredCompactionReplacesWhatItSummarised) {
  for (const char* id : {"m1", "m2", "m3"}) Store(User(id));
  struct Case {
    const char* name;
    std::string through;
    std::string summary_id;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"through the last message: the summary alone", "m3", "sum", {"sum"}},
      {"through an earlier message: the summary, then the rest", "m1", "sum", {"sum", "m2", "m3"}},
      {"a summary message without ID: the whole history", "m3", "", {"m1", "m2", "m3"}},
      {"a through message that is gone: the whole history", "m0", "sum", {"m1", "m2", "m3"}},
  };
  // The messages stay the same throughout; each case stores its compaction for the same
  // conversation and agent over the previous one. With "m1" as the through message, m1 gives way
  // to "sum" while m2 and m3 follow it. The last two cases fall back to all three messages.
  for (const Case& c : cases) {
    domain::AgentContextCompaction compaction{.ConversationID = kConversation, .AgentID = "p1", .Summary = "摘要"};
    compaction.SummaryMessage = {.ID = c.summary_id, .ConversationID = kConversation, .AgentID = "p1", .Role = "user"};
    compaction.ThroughMessageID = c.through;
    ASSERT_TRUE(store_->UpsertAgentContextCompaction(ctx_, compaction));
    auto history = Load();
    ASSERT_TRUE(history) << history.error().Text();
    EXPECT_THAT(IDs(*history), ElementsAreArray(c.want)) << c.name;
  }
}

TEST_F(AgentHistoryTest, WithoutACompactionTheHistoryIsTheStoredMessagesInTimeOrder) {
  domain::Message late = User("a-late");
  domain::Message early = User("z-early");
  // After the swap the IDs sort one way and the times the other, so an order by ID or by insertion
  // would put "a-late" first and fail.
  std::swap(late.CreatedAt, early.CreatedAt);
  Store(late);
  Store(early);
  Store(User("other"));
  auto history = Load();
  ASSERT_TRUE(history) << history.error().Text();
  EXPECT_THAT(IDs(*history), ElementsAre("z-early", "a-late", "other"));
}

TEST_F(AgentHistoryTest, AFailedSaveStopsTheLoadAndTheNextLoadAddsOnlyWhatIsStillMissing) {
  Store(Call("a1", {"c1", "c2"}));
  // The second tool row written from now on fails, as a full disk would.
  store::testing::RunSqliteCli(db_path(),
                               "CREATE TRIGGER second_tool_row BEFORE INSERT ON messages "
                               "WHEN NEW.role = 'tool' AND (SELECT COUNT(*) FROM messages WHERE role = 'tool') >= 1 "
                               "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  auto failed = Load();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Text(), ::testing::HasSubstr("disk full"));
  // The call and the cancellation of c1: the rows are saved one by one, and the one written before
  // the failure stays.
  EXPECT_EQ(StoredMessages(), 2);

  store::testing::RunSqliteCli(db_path(), "DROP TRIGGER second_tool_row;");
  auto history = Load();
  ASSERT_TRUE(history) << history.error().Text();
  ASSERT_EQ(history->size(), 3u);
  // Only the cancellation of c2 was added. A load that started over would have answered c1 twice
  // and left four rows.
  EXPECT_EQ(StoredMessages(), 3);
  EXPECT_EQ((*history)[1].ToolResult->ToolCallID, "c1");
  EXPECT_EQ((*history)[2].ToolResult->ToolCallID, "c2");
}

}  // namespace
}  // namespace velmar::session
