/*
 * Exercises creating, listing and marking message notices against a real SQLite database. Each
 * test starts from the same five notices, n1 to n5, of which only n5 is already read, and the
 * expected lists and counts follow from that set. Calls go through the store, while direct SQL
 * checks the columns, breaks rows on purpose or asks for query plans. The tests also cover the
 * index behind the unread summary, marks racing on several threads, rows that do not decode and a
 * cancelled context.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/domain/message_notice.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

using testing::IDsOf;
using testing::Moment;

// The run, employee and target IDs are derived from the arguments, so a filter on one field has a
// predictable match: ID n1 with agent leader gives run-n1, emp-leader and target leader. ReadAt is
// left at its default, the zero time.
domain::MessageNotice Notice(std::string id, base::Time created, std::string conversation, std::string agent,
                             std::string_view target_type = domain::kNoticeTargetAgent) {
  domain::MessageNotice n;
  n.ID = std::move(id);
  n.Scope = std::string(domain::kNoticeScopeConversation);
  n.Kind = std::string(domain::kNoticeRunCompleted);
  n.Status = std::string(domain::kNoticeUnread);
  n.ConversationID = std::move(conversation);
  // The parameter id has been moved from by now, so the later fields are built from n.ID.
  n.RunID = "run-" + n.ID;
  n.AgentID = agent;
  n.EmployeeID = "emp-" + agent;
  n.TargetType = std::string(target_type);
  // A notice for a group has the fixed target ID "group", whatever its agent.
  n.TargetID = target_type == domain::kNoticeTargetAgent ? agent : "group";
  n.Title = "完成了 " + n.ID;
  n.CreatedAt = created;
  return n;
}

// By creation time the set runs n5 (1), n3 (5), n1 and n2 (10), n4 (20), which is the order the
// tests expect from a listing.
class MessageNoticesTest : public testing::RecordStoreTest {
 protected:
  void SetUp() override {
    RecordStoreTest::SetUp();
    // n2 and n1 share a creation time: ID order decides.
    Create(Notice("n2", Moment(10), "c1", "dev"));
    // Created after n2, so insertion order would give the wrong result on the tie.
    Create(Notice("n1", Moment(10), "c1", "leader"));
    Create(Notice("n3", Moment(5), "c2", "dev"));
    Create(Notice("n4", Moment(20), "c1", "group", domain::kNoticeTargetGroup));
    // The oldest notice is the read one, with a read time of 2 that no later mark may change.
    domain::MessageNotice read = Notice("n5", Moment(1), "c2", "leader");
    read.Status = std::string(domain::kNoticeRead);
    read.ReadAt = Moment(2);
    Create(read);
  }
  void Create(const domain::MessageNotice& n) {
    auto st = store_->CreateMessageNotice(ctx_, n);
    ASSERT_TRUE(st) << st.error().Text();
  }
  std::vector<domain::MessageNotice> List(const domain::MessageNoticeFilter& filter) {
    auto list = store_->ListMessageNotices(ctx_, filter);
    EXPECT_TRUE(list) << list.error().Text();
    return list.value_or(std::vector<domain::MessageNotice>{});
  }
  int64_t Mark(const domain::MessageNoticeFilter& filter, base::Time at) {
    auto n = store_->MarkMessageNoticesRead(ctx_, filter, at);
    EXPECT_TRUE(n) << n.error().Text();
    // No count can be -1, so a failed mark cannot match an expected value.
    return n.value_or(-1);
  }
};

TEST_F(MessageNoticesTest, ListMatchesEachFieldOldestFirst) {
  // A list far past SQLite's limit on bound values, with one real ID at its end.
  std::vector<std::string> many_ids;
  for (int i = 0; i < 40000; ++i) many_ids.push_back("notice-missing-" + std::to_string(i));
  // The only real ID comes last, so a list cut short anywhere would lose it and return nothing.
  many_ids.push_back("n4");
  // A blank field sets no condition, and the wanted IDs are in listing order. Run and employee
  // have no column and are settled on the decoded records: with conversation c2 and run-n1, the
  // SQL selects n5 and n3, and the record check then rejects both.
  struct Case {
    std::string name;
    domain::MessageNoticeFilter filter;
    std::vector<std::string> want;
  } cases[] = {
      {"empty filter", {}, {"n5", "n3", "n1", "n2", "n4"}},
      {"unread", {.Status = "unread"}, {"n3", "n1", "n2", "n4"}},
      {"read", {.Status = "read"}, {"n5"}},
      {"scope", {.Scope = "conversation"}, {"n5", "n3", "n1", "n2", "n4"}},
      {"conversation", {.ConversationID = "c1"}, {"n1", "n2", "n4"}},
      {"run", {.RunID = "run-n3"}, {"n3"}},
      {"agent", {.AgentID = "dev"}, {"n3", "n2"}},
      {"employee", {.EmployeeID = "emp-leader"}, {"n5", "n1"}},
      {"target type", {.TargetType = "group"}, {"n4"}},
      {"target id", {.TargetID = "leader"}, {"n5", "n1"}},
      {"ids", {.IDs = {"n4", "n1"}}, {"n1", "n4"}},
      {"ids, one unknown", {.IDs = {"n2", "nope"}}, {"n2"}},
      {"ids, one blank", {.IDs = {"n3", ""}}, {"n3"}},
      {"ids past the bound-value limit", {.IDs = many_ids}, {"n4"}},
      {"conversation and agent", {.ConversationID = "c2", .AgentID = "dev"}, {"n3"}},
      {"target", {.TargetType = "group", .TargetID = "group"}, {"n4"}},
      {"ids and a field that rejects", {.ConversationID = "c2", .IDs = {"n2", "n3"}}, {"n3"}},
      {"run and a column that rejects", {.ConversationID = "c2", .RunID = "run-n1"}, {}},
      {"employee and status", {.Status = "unread", .EmployeeID = "emp-leader"}, {"n1"}},
      {"case-sensitive", {.Scope = "Conversation"}, {}},
      {"unknown status", {.Status = "bogus"}, {}},
      {"unknown scope", {.Scope = "bogus"}, {}},
      {"unknown conversation", {.ConversationID = "bogus"}, {}},
      {"unknown run", {.RunID = "bogus"}, {}},
      {"unknown agent", {.AgentID = "bogus"}, {}},
      {"unknown employee", {.EmployeeID = "bogus"}, {}},
      {"unknown target type", {.TargetType = "bogus"}, {}},
      {"unknown target id", {.TargetID = "bogus"}, {}},
      {"unknown ids", {.IDs = {"bogus"}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(IDsOf(List(c.filter)), c.want) << c.name;
}

TEST_F(MessageNoticesTest, TheListingsThatTheWebUIRepeatsAreServedByAnIndex) {
  // The statement each listing runs, as the store's connections see it start.
  std::string listing;
  // The trace keeps a copy of the text, since the view need not outlive the callback. The prefix
  // skips other statements that the store runs.
  store_->SetStatementTrace([&listing](std::string_view sql) {
    if (sql.starts_with("SELECT value_json FROM message_notices")) listing = std::string(sql);
  });
  struct Case {
    std::string name;
    domain::MessageNoticeFilter filter;
    std::string index;  // the index the plan must name, which also gives the order; empty: any index
  } cases[] = {
      {"the unread summary", {.Status = "unread"}, "idx_message_notices_status_created"},
      {"one agent's chat",
       {.ConversationID = "c1", .AgentID = "dev", .TargetType = "agent", .TargetID = "dev"},
       ""},
      {"a group chat", {.ConversationID = "c1", .TargetType = "group", .TargetID = "group"}, ""},
      {"a conversation", {.ConversationID = "c1"}, "idx_message_notices_conversation"},
      {"notices by ID", {.IDs = {"n1", "n2"}}, ""},
  };
  for (const auto& c : cases) {
    // Without this, a case whose statement was not traced would be judged by the plan of the case
    // before it.
    listing.clear();
    (void)List(c.filter);
    ASSERT_FALSE(listing.empty()) << c.name;
    const std::string plan = Sql("EXPLAIN QUERY PLAN " + listing + ";");
    // In SQLite's plan, SCAN means walking through the table and SEARCH means seeking to the
    // matching rows.
    EXPECT_EQ(plan.find("SCAN message_notices"), std::string::npos) << c.name << "\n" << plan;
    // With an empty index name the text ends after "USING INDEX ", so any index satisfies it.
    EXPECT_NE(plan.find("SEARCH message_notices USING INDEX " + c.index), std::string::npos)
        << c.name << "\n" << plan;
    if (!c.index.empty()) {
      // A TEMP B-TREE in the plan is a separate sort. Its absence shows that the index already
      // delivers the rows by creation time and ID.
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.name << "\n" << plan;
    }
  }
  // The callback refers to the local listing, so it must be removed before the test returns.
  store_->SetStatementTrace(nullptr);
}

TEST_F(MessageNoticesTest, ADatabaseFromBeforeTheSummaryIndexGetsItAtTheNextOpening) {
  // A state.db written before the index existed: the same notices, the index missing.
  store_.reset();
  Sql("DROP INDEX idx_message_notices_status_created;");
  ASSERT_EQ(Sql("SELECT count(*) FROM sqlite_master WHERE name = 'idx_message_notices_status_created';"), "0\n");
  store_ = testing::OpenStore(db_path_);
  ASSERT_NE(store_, nullptr);
  EXPECT_EQ(Sql("SELECT count(*) FROM sqlite_master WHERE name = 'idx_message_notices_status_created';"), "1\n");
  // The unread ones as before, oldest first and by ID on a tie, the read one left out.
  EXPECT_EQ(IDsOf(List({.Status = "unread"})), (std::vector<std::string>{"n3", "n1", "n2", "n4"}));
  EXPECT_EQ(Sql("EXPLAIN QUERY PLAN SELECT value_json FROM message_notices WHERE status = 'unread' "
                "ORDER BY created_at ASC, id ASC;")
                .find("TEMP B-TREE"),
            std::string::npos);
}

TEST_F(MessageNoticesTest, MarkingTwiceReturnsTheCountThenZeroAndKeepsTheFirstReadTime) {
  const domain::MessageNoticeFilter filter{.ConversationID = "c1"};
  // Conversation c1 holds n1, n2 and n4, all unread, hence 3. The second mark finds none of them
  // unread, so it returns 0 and its time of 200 is written nowhere.
  EXPECT_EQ(Mark(filter, Moment(100)), 3);
  EXPECT_EQ(Mark(filter, Moment(200)), 0);

  for (const auto& n : List(filter)) {
    EXPECT_EQ(n.Status, "read") << n.ID;
    EXPECT_EQ(n.ReadAt, Moment(100)) << n.ID;
  }
  // The status column moved with the JSON; the others of c2 stayed unread.
  EXPECT_EQ(Sql("SELECT id, status FROM message_notices ORDER BY id"),
            "n1|read\nn2|read\nn3|unread\nn4|read\nn5|read\n");
}

TEST_F(MessageNoticesTest, MarkCountsOnlyWhatItChanged) {
  // The cases share one database and depend on their order: the second marks n3, which leaves n1,
  // n2 and n4 for the empty filter, hence 3 and not 4.
  struct Case {
    std::string name;
    domain::MessageNoticeFilter filter;
    int64_t want;
  } cases[] = {
      {"already read only", {.Status = "read"}, 0},
      {"ids, one unknown", {.IDs = {"n3", "nope"}}, 1},
      {"nothing matches", {.AgentID = "nobody"}, 0},
      {"empty filter: every unread notice of every conversation", {}, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(Mark(c.filter, Moment(300)), c.want) << c.name;
  for (const auto& n : List({})) EXPECT_EQ(n.Status, "read") << n.ID;
  // n5 was read before any of these marks and keeps its own read time.
  EXPECT_EQ(List({.IDs = {"n5"}}).at(0).ReadAt, Moment(2));
}

TEST_F(MessageNoticesTest, ReadAtIsTheZeroTimeUntilMarked) {
  const auto before = List({.IDs = {"n1"}}).at(0);
  EXPECT_TRUE(before.ReadAt.IsZero());
  // The JSON of an unread notice does carry readAt, written as the zero time instead of being left
  // out.
  EXPECT_NE(Sql("SELECT value_json FROM message_notices WHERE id = 'n1'")
                .find(R"("readAt":"0001-01-01T00:00:00Z")"),
            std::string::npos);
  EXPECT_EQ(Mark({.IDs = {"n1"}}, Moment(7)), 1);
  EXPECT_EQ(List({.IDs = {"n1"}}).at(0).ReadAt, Moment(7));
}

TEST_F(MessageNoticesTest, ConcurrentMarksCountEachNoticeOnce) {
  // Marks racing over the same notices: each notice is counted by exactly one of them, and its
  // read time is that mark's.
  constexpr int kThreads = 8;
  std::atomic<int64_t> total{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each thread marks with its own time, from 1000 to 1007, so a read time tells which mark
      // wrote it.
      auto n = store_->MarkMessageNoticesRead(ctx_, {}, Moment(1000 + i));
      if (n) total += *n;
    });
  }
  for (auto& t : threads) t.join();
  // Four notices start out unread. A notice counted by two marks would push the sum above 4.
  EXPECT_EQ(total.load(), 4);
  std::set<int64_t> read_times;
  // The loop body runs only if a notice was missed, and then names it.
  for (const auto& n : List({.Status = "unread"})) ADD_FAILURE() << n.ID << " is still unread";
  for (const auto& n : List({})) read_times.insert(n.ReadAt.Unix());
  // The first mark to run takes all four in its one transaction and the others find nothing, so
  // the four share a single read time.
  EXPECT_LE(read_times.size(), 2u);  // n5's own, and the one mark that took the four
}

TEST_F(MessageNoticesTest, ARowThatDoesNotDecodeFailsTheListsAndMarksThatSelectIt) {
  // The status column says unread and only the JSON is broken, so the SQL selects the row and the
  // failure comes from decoding it.
  Exec("INSERT INTO message_notices VALUES ('bad', '{not json', 'unread', '', '', '', '', '', '')");
  EXPECT_FALSE(store_->ListMessageNotices(ctx_, {}));
  // The chosen rows are all decoded before the first update, so one bad row stops the mark with
  // the four good notices still unread.
  auto mark = store_->MarkMessageNoticesRead(ctx_, {}, Moment(5));
  EXPECT_FALSE(mark);
  EXPECT_EQ(Sql("SELECT count(*) FROM message_notices WHERE status = 'read'"), "1\n");  // n5 only

  // Rows that the filter's columns leave out are never read, so they cannot fail it.
  EXPECT_EQ(IDsOf(List({.ConversationID = "c1"})), (std::vector<std::string>{"n1", "n2", "n4"}));
  EXPECT_EQ(IDsOf(List({.Status = "read"})), (std::vector<std::string>{"n5"}));
  // Conversation c2 holds n3, unread, and n5, already read, so one notice changes; the bad row has
  // no conversation and is not selected.
  EXPECT_EQ(Mark({.ConversationID = "c2"}, Moment(6)), 1);
}

TEST_F(MessageNoticesTest, DuplicateIDIsTheConstraintErrorAndAnEndedContextStopsEverything) {
  // Only the ID clashes with the stored n1; the conversation, time and agent are different, so
  // uniqueness rests on the ID alone.
  auto dup = store_->CreateMessageNotice(ctx_, Notice("n1", Moment(1), "c9", "dev"));
  ASSERT_FALSE(dup);
  EXPECT_TRUE(isSQLiteConstraintError(dup));

  const base::Context ended = testing::CancelledContext();
  auto mark = store_->MarkMessageNoticesRead(ended, {}, Moment(5));
  ASSERT_FALSE(mark);
  EXPECT_TRUE(base::Is(mark.error(), base::kCanceled));
  // The empty filter would have marked four notices. The count is still 1, n5 alone, so the
  // cancelled call wrote nothing.
  EXPECT_EQ(Sql("SELECT count(*) FROM message_notices WHERE status = 'read'"), "1\n");
}

}  // namespace
}  // namespace velmar::store
