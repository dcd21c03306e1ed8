#include "internal/session/agent_history_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "internal/domain/turn.h"
#include "internal/session/agent_history.h"
#include "internal/session/session_test_util.h"

namespace velmar::session {
namespace {

using ::testing::ElementsAreArray;
using testing::IDs;

class AgentHistoryCacheTest : public testing::SessionFixture {
 protected:
  // What the cache hands out for p1, checked against a whole read of the store at the same moment.
  std::vector<domain::Message> Cached(AgentHistoryCache& cache) {
    auto got = cache.AgentMessages(ctx_, *store_, kConversation, "p1");
    EXPECT_TRUE(got) << got.error().Text();
    auto whole = store_->ListAgentMessages(ctx_, kConversation, "p1");
    EXPECT_TRUE(whole) << whole.error().Text();
    if (!got || !whole) return {};
    EXPECT_EQ(*got, *whole);
    return *got;
  }

  // A cancelled human turn of p1 with its trigger message, the latest of p1's turns.
  void StoreCancelledTurn(const std::string& message_id) {
    domain::ConversationTurn turn{
        .ID = "turn-" + message_id, .ConversationID = kConversation, .AgentID = "p1"};
    turn.Source = {.Kind = std::string(domain::kTurnSourceHuman), .Channel = "chat"};
    turn.Status = domain::kRunCancelled;
    turn.CreatedAt = testing::At(100);
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(ctx_, turn, User(message_id)));
  }
  // Replaces that turn and its message by an edited one, "<message_id>-edited".
  void EditTurn(const std::string& message_id) {
    domain::ConversationTurn edited{.ID = "turn-edited", .Status = std::string(domain::kRunQueued)};
    edited.Source = {.Kind = std::string(domain::kTurnSourceHuman), .Channel = "chat"};
    ASSERT_TRUE(store_->RewriteCancelledTurn(ctx_, kConversation, "turn-" + message_id, edited,
                                             User(message_id + "-edited")));
  }
};

// Each change lands after the cache has read the history and before it reads again: a cache that
// served what it read before would hand out the old list. The cases build on each other.
TEST_F(AgentHistoryCacheTest, EveryChangeOfTheStoredHistoryIsInTheNextRead) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a message added", [&] { Store(User("m4")); }, {"m1", "m2", "m3", "m4"}},
      {"a message added with an earlier time",
       [&] {
         domain::Message early = User("m0");
         early.CreatedAt = testing::At(0);
         Store(early);
       },
       {"m0", "m1", "m2", "m3", "m4"}},
      {"messages added among the ones kept and after them",
       [&] {
         domain::Message same_time = User("m3b");  // m3's time: after m3 by its ID
         same_time.CreatedAt = testing::At(3);
         domain::Message earlier = User("m2b");
         earlier.CreatedAt = testing::At(2);
         Store(same_time);
         Store(User("m6"));
         Store(earlier);
       },
       {"m0", "m1", "m2", "m2b", "m3", "m3b", "m4", "m6"}},
      {"then a message after them all",
       [&] { Store(User("m9")); },
       {"m0", "m1", "m2", "m2b", "m3", "m3b", "m4", "m6", "m9"}},
      {"the history cut at a message",
       [&] { ASSERT_TRUE(store_->ReplaceAgentMessagesFrom(ctx_, kConversation, "p1", "m2", User("r"))); },
       {"m0", "m1", "r"}},
      {"the conversation deleted", [&] { ASSERT_TRUE(store_->DeleteConversation(ctx_, kConversation)); }, {}},
  };
  AgentHistoryCache cache;
  for (const char* id : {"m1", "m2", "m3"}) Store(User(id));
  EXPECT_THAT(IDs(Cached(cache)), ElementsAreArray({"m1", "m2", "m3"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_THAT(IDs(Cached(cache)), ElementsAreArray(c.want));
  }
}

TEST_F(AgentHistoryCacheTest, ARewrittenTurnIsInTheNextRead) {
  AgentHistoryCache cache;
  Store(User("m1"));
  StoreCancelledTurn("m2");
  EXPECT_THAT(IDs(Cached(cache)), ElementsAreArray({"m1", "m2"}));
  EditTurn("m2");
  EXPECT_THAT(IDs(Cached(cache)), ElementsAreArray({"m1", "m2-edited"}));
}

TEST_F(AgentHistoryCacheTest, AfterARestartTheFileIsReadAgain) {
  AgentHistoryCache cache;
  for (const char* id : {"m1", "m2", "m3"}) Store(User(id));
  EXPECT_THAT(IDs(Cached(cache)), ElementsAreArray({"m1", "m2", "m3"}));
  store_.reset();
  // Changed while no store had it open: the new store knows nothing of it.
  store::testing::RunSqliteCli(db_path(), "DELETE FROM messages WHERE id = 'm2';");
  store_ = store::testing::OpenStore(db_path());
  ASSERT_NE(store_, nullptr);
  EXPECT_THAT(IDs(Cached(cache)), ElementsAreArray({"m1", "m3"}));
}

TEST_F(AgentHistoryCacheTest, ACompactionAndItsRemovalAreInTheNextLoad) {
  AgentHistoryCache cache;
  for (const char* id : {"m1", "m2", "m3"}) Store(User(id));
  auto load = [&] {
    auto history = LoadAgentHistory(ctx_, *store_, *store_, cache, kConversation, "p1", base::SystemClock());
    EXPECT_TRUE(history) << history.error().Text();
    return history ? IDs(*history) : std::vector<std::string>{};
  };
  EXPECT_THAT(load(), ElementsAreArray({"m1", "m2", "m3"}));
  domain::AgentContextCompaction compaction{
      .ConversationID = kConversation, .AgentID = "p1", .Summary = "摘要"};
  compaction.SummaryMessage = {.ID = "sum", .ConversationID = kConversation, .AgentID = "p1", .Role = "user"};
  compaction.ThroughMessageID = "m2";
  ASSERT_TRUE(store_->UpsertAgentContextCompaction(ctx_, compaction));
  Store(User("m4"));
  EXPECT_THAT(load(), ElementsAreArray({"sum", "m3", "m4"}));
  // The turn rewrite drops the compaction along with the messages it cut.
  StoreCancelledTurn("m5");
  EXPECT_THAT(load(), ElementsAreArray({"sum", "m3", "m4", "m5"}));
  // The cache has read the message the rewrite removes.
  EXPECT_THAT(IDs(Cached(cache)), ElementsAreArray({"m1", "m2", "m3", "m4", "m5"}));
  EditTurn("m5");
  EXPECT_THAT(load(), ElementsAreArray({"m1", "m2", "m3", "m4", "m5-edited"}));
}

TEST_F(AgentHistoryCacheTest, HoldsNoMoreThanItsBound) {
  for (const char* id : {"m1", "m2", "m3"}) Store(User(id));
  AgentHistoryCache unbounded;
  (void)Cached(unbounded);
  const int64_t one_history = unbounded.StoredBytes();
  ASSERT_GT(one_history, 0);

  // Room for one agent's history: reading the other's drops it.
  AgentHistoryCache cache(one_history + 1);
  (void)Cached(cache);
  domain::Message other = User("p2-m1");
  other.AgentID = "p2";
  Store(other);
  ASSERT_TRUE(cache.AgentMessages(ctx_, *store_, kConversation, "p2"));
  const int64_t p2_history = cache.StoredBytes();
  EXPECT_LT(p2_history, one_history);
  Store(User("m4"));
  EXPECT_THAT(IDs(Cached(cache)), ElementsAreArray({"m1", "m2", "m3", "m4"}));
  // A history larger than the bound is handed out but not kept.
  EXPECT_EQ(cache.StoredBytes(), p2_history);
  cache.ForgetConversation(kConversation);
  EXPECT_EQ(cache.StoredBytes(), 0);
}

}  // namespace
}  // namespace velmar::session
