/*
 * Drives the store's reminder operations against a real SQLite table and compares the IDs, records
 * and raw column text that come back. Reminders are built with common defaults, inserted through
 * the store and read back by the due scan, the list and the visitor, with results reduced to IDs
 * in the order returned. Raw SQL checks the columns behind the JSON and plants a row the store
 * would not write. Times are offsets in seconds from 2025-03-01T00:00:00Z, so expected orders and
 * texts do not depend on the clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/domain/reminder_task.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

using testing::IDsOf;
using testing::Moment;

// The employee follows from the agent, "leader" giving "emp-leader", which the filter cases rely
// on. CreatedAt and UpdatedAt both start at Moment(0), so a test of the checked update must move
// UpdatedAt itself.
domain::ReminderTask Reminder(std::string id, std::string_view status, base::Time next,
                              std::string conversation = "conv-1", std::string agent = "dev") {
  domain::ReminderTask r;
  r.ID = std::move(id);
  r.ConversationID = std::move(conversation);
  r.TargetAgentID = agent;
  r.TargetEmployeeID = "emp-" + agent;
  r.Message = "喝水";
  r.ScheduleType = "interval";
  r.IntervalSeconds = 60;
  r.NextRemindAt = next;
  r.Status = std::string(status);
  r.CreatedAt = Moment(0);
  r.UpdatedAt = Moment(0);
  return r;
}

class ReminderTasksTest : public testing::RecordStoreTest {
 protected:
  void Create(const domain::ReminderTask& r) {
    auto st = store_->CreateReminderTask(ctx_, r);
    // A fatal assertion in a helper ends the helper, not the test that called it; the test goes on
    // and is still reported as failed.
    ASSERT_TRUE(st) << st.error().Text();
  }
  std::vector<std::string> Due(const base::Time& now) {
    auto list = store_->ListDueReminderTasks(ctx_, now);
    EXPECT_TRUE(list) << list.error().Text();
    // After a failed read the empty list keeps the test running without dereferencing an error.
    return list ? IDsOf(*list) : std::vector<std::string>{};
  }
  std::vector<std::string> List(const domain::ReminderTaskFilter& filter) {
    auto list = store_->ListReminderTasks(ctx_, filter);
    EXPECT_TRUE(list) << list.error().Text();
    return list ? IDsOf(*list) : std::vector<std::string>{};
  }
  std::vector<std::string> Visited(const domain::ReminderTaskFilter& filter) {
    std::vector<std::string> ids;
    const base::Status visited = store_->VisitReminderTasks(ctx_, filter, [&ids](domain::ReminderTask&& task) {
      ids.push_back(task.ID);
      return base::Ok();
    });
    EXPECT_TRUE(visited) << visited.error().Text();
    return ids;
  }
};

TEST_F(ReminderTasksTest, DueAtNowAndOneSecondLater) {
  // The quarter second makes the comparison depend on the fraction of the stored time and not just
  // on whole seconds.
  const base::Time now = Moment(3600, 250000000);
  // Inserted before rem-exact-a, so insertion order cannot pass for ID order.
  Create(Reminder("rem-exact-b", "active", now));
  Create(Reminder("rem-exact-a", "active", now));  // same next time: ID order
  Create(Reminder("rem-next-second", "active", now.Add(std::chrono::seconds(1))));
  Create(Reminder("rem-past", "active", now.Add(-std::chrono::hours(1))));
  Create(Reminder("rem-no-time", "active", base::Time()));  // due at every scan
  // This and the next three have next times well in the past, so nothing but their status keeps
  // them out of the scan.
  Create(Reminder("rem-paused", "paused", now.Add(-std::chrono::hours(24))));
  Create(Reminder("rem-cancelled", "cancelled", now.Add(-std::chrono::hours(2))));
  Create(Reminder("rem-completed", "completed", now.Add(-std::chrono::hours(2))));
  Create(Reminder("rem-archived", "archived", now.Add(-std::chrono::hours(2))));

  struct Case {
    std::string name;
    base::Time at;
    std::vector<std::string> want;
  } cases[] = {
      {"at now", now, {"rem-no-time", "rem-past", "rem-exact-a", "rem-exact-b"}},
      {"a nanosecond before", now.Add(-std::chrono::nanoseconds(1)), {"rem-no-time", "rem-past"}},
      {"one second later",
       now.Add(std::chrono::seconds(1)),
       {"rem-no-time", "rem-past", "rem-exact-a", "rem-exact-b", "rem-next-second"}},
      // The same instant given in UTC compares the same: the columns and "now" are both UTC text.
      {"now in UTC", now.UTC(), {"rem-no-time", "rem-past", "rem-exact-a", "rem-exact-b"}},
  };
  // The scans change nothing, so all cases share one set of rows. One nanosecond before now the
  // fraction is .249999999, below the stored .250000000, and both exact reminders drop out.
  for (const auto& c : cases) EXPECT_EQ(Due(c.at), c.want) << c.name;
}

TEST_F(ReminderTasksTest, APausedReminderIsDueAgainOnceActive) {
  Create(Reminder("rem-1", "paused", Moment(0)));
  // A full day past its next time, so the status alone explains the empty result.
  EXPECT_TRUE(Due(Moment(86400)).empty());

  auto r = store_->GetReminderTask(ctx_, "rem-1");
  ASSERT_TRUE(r) << r.error().Text();
  // NextRemindAt stays at Moment(0), so the change of status is enough to make the reminder due
  // below.
  r->Status = "active";
  r->UpdatedAt = Moment(86400);
  ASSERT_TRUE(store_->UpdateReminderTask(ctx_, *r));
  EXPECT_EQ(Due(Moment(86401)), std::vector<std::string>{"rem-1"});

  // The scanner writes the fired reminder back with its next time; then it is not due.
  r->NextRemindAt = Moment(86461);
  // The status is still "active"; at 86402 the next time, 86461, lies 59 seconds ahead, and that
  // alone keeps the reminder out.
  r->TriggerCount = 1;
  r->LastTriggeredAt = Moment(86401);
  ASSERT_TRUE(store_->UpdateReminderTask(ctx_, *r));
  EXPECT_TRUE(Due(Moment(86402)).empty());
  // Reads the columns and not the JSON: they must have followed the update, while created_at keeps
  // its first value. 86461 seconds are one day and 61 seconds, hence 00:01:01 on March 2.
  EXPECT_EQ(Sql("SELECT status, next_remind_at, created_at FROM reminder_tasks"),
            "active|2025-03-02T00:01:01.000000000Z|2025-03-01T00:00:00.000000000Z\n");
  // The whole record is compared, which covers TriggerCount and LastTriggeredAt, fields without a
  // column of their own.
  EXPECT_EQ(*store_->GetReminderTask(ctx_, "rem-1"), *r);
}

TEST_F(ReminderTasksTest, ListFiltersWithArchivedHiddenSoonestFirst) {
  // Created out of order on purpose: rem-a and rem-b tie at 10 and fall back to ID order, and the
  // archived rem-d has the earliest time, so it would lead any list that failed to hide it.
  Create(Reminder("rem-c", "active", Moment(30)));
  Create(Reminder("rem-b", "paused", Moment(10), "conv-2", "leader"));
  Create(Reminder("rem-a", "active", Moment(10)));
  Create(Reminder("rem-d", "archived", Moment(5)));

  struct Case {
    std::string name;
    domain::ReminderTaskFilter filter;
    std::vector<std::string> want;
  } cases[] = {
      {"default hides archived", {}, {"rem-a", "rem-b", "rem-c"}},
      {"with archived", {.IncludeArchived = true}, {"rem-d", "rem-a", "rem-b", "rem-c"}},
      {"archived needs IncludeArchived", {.Status = "archived"}, {}},
      {"archived with IncludeArchived", {.Status = "archived", .IncludeArchived = true}, {"rem-d"}},
      {"status", {.Status = "active"}, {"rem-a", "rem-c"}},
      {"conversation", {.ConversationID = "conv-2"}, {"rem-b"}},
      {"agent", {.TargetAgentID = "dev"}, {"rem-a", "rem-c"}},
      {"employee", {.TargetEmployeeID = "emp-leader"}, {"rem-b"}},
      {"conversation and agent", {.ConversationID = "conv-1", .TargetAgentID = "leader"}, {}},
  };
  // List and visitor must agree on each filter. In the last case conv-1 and leader each match some
  // reminder but no reminder has both, which shows that conditions are joined with AND.
  for (const auto& c : cases) {
    EXPECT_EQ(List(c.filter), c.want) << c.name;
    EXPECT_EQ(Visited(c.filter), c.want) << c.name;
  }
}

TEST_F(ReminderTasksTest, AVisitorsErrorEndsTheReadingAndIsReturned) {
  Create(Reminder("rem-a", "active", Moment(10)));
  Create(Reminder("rem-b", "active", Moment(20)));
  Create(Reminder("rem-c", "active", Moment(30)));
  std::vector<std::string> seen;
  const base::Error stop = base::Error::New("stop");
  const base::Status visited =
      store_->VisitReminderTasks(ctx_, {}, [&](domain::ReminderTask&& task) -> base::Status {
        // Recorded before the error is returned, so rem-b is among the seen; the absence of rem-c
        // shows that reading stopped there.
        seen.push_back(task.ID);
        if (task.ID == "rem-b") return base::Fail(stop);
        return base::Ok();
      });
  ASSERT_FALSE(visited);
  // The visitor's error arrives with its text unchanged.
  EXPECT_EQ(visited.error().Text(), "stop");
  EXPECT_EQ(seen, (std::vector<std::string>{"rem-a", "rem-b"}));
}

TEST_F(ReminderTasksTest, TheWholeListIsReadInIndexOrderWithoutASort) {
  // The statement the listing runs, as the store's connections see it start.
  std::string listing;
  // The hook holds a reference to the local string, so it is removed at the end of the test,
  // before the string goes away.
  store_->SetStatementTrace([&listing](std::string_view sql) {
    if (sql.starts_with("SELECT value_json FROM reminder_tasks")) listing = std::string(sql);
  });
  for (const bool archived : {false, true}) {
    // Without this the second round could pass on the statement left by the first.
    listing.clear();
    (void)List({.IncludeArchived = archived});
    ASSERT_FALSE(listing.empty());
    // The listing can be explained as it stands because neither form has a placeholder: the
    // archived condition is a literal.
    const std::string plan = Sql("EXPLAIN QUERY PLAN " + listing + ";");
    EXPECT_NE(plan.find("USING INDEX idx_reminder_tasks_next"), std::string::npos) << plan;
    // SQLite names a temporary B-tree in the plan when it has to sort the rows itself.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  }
  store_->SetStatementTrace(nullptr);
}

// The checked write holds only while the stored update time is the one the writer read.
TEST_F(ReminderTasksTest, ACheckedUpdateRefusesARecordChangedSinceItWasRead) {
  Create(Reminder("rem-1", "active", Moment(60)));
  // Both writers below start from this one read, whose UpdatedAt is Moment(0).
  const domain::ReminderTask read = *store_->GetReminderTask(ctx_, "rem-1");

  domain::ReminderTask paused = read;
  paused.Status = "paused";
  paused.UpdatedAt = Moment(10);
  // The stored time is still Moment(0), so the write goes through and moves it to Moment(10).
  ASSERT_TRUE(store_->UpdateReminderTaskIfUnchanged(ctx_, paused, read.UpdatedAt));

  domain::ReminderTask counted = read;
  counted.TriggerCount = 1;
  counted.UpdatedAt = Moment(11);
  // Passes Moment(0) again while the row now holds Moment(10): no row matches, yet the ID exists,
  // so the answer is a conflict.
  auto stale = store_->UpdateReminderTaskIfUnchanged(ctx_, counted, read.UpdatedAt);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(base::Is(stale.error(), ErrConflict)) << stale.error().Text();
  // The refused write left no trace: the pause stands and the count was not added.
  EXPECT_EQ(*store_->GetReminderTask(ctx_, "rem-1"), paused);
  EXPECT_EQ(Sql("SELECT status, updated_at FROM reminder_tasks"), "paused|2025-03-01T00:00:10.000000000Z\n");

  // The same stale time with an unknown ID must give ErrNotFound and not a conflict.
  counted.ID = "rem-none";
  auto missing = store_->UpdateReminderTaskIfUnchanged(ctx_, counted, read.UpdatedAt);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));
  EXPECT_EQ(Sql("SELECT count(*) FROM reminder_tasks"), "1\n");
}

TEST_F(ReminderTasksTest, UpdatingANeverCreatedReminderInsertsNothing) {
  auto update = store_->UpdateReminderTask(ctx_, Reminder("rem-x", "active", Moment(1)));
  ASSERT_FALSE(update);
  EXPECT_TRUE(base::Is(update.error(), ErrNotFound));
  EXPECT_EQ(Sql("SELECT count(*) FROM reminder_tasks"), "0\n");
  auto get = store_->GetReminderTask(ctx_, "rem-x");
  ASSERT_FALSE(get);
  EXPECT_TRUE(base::Is(get.error(), ErrNotFound));
}

TEST_F(ReminderTasksTest, ARowThatDoesNotDecodeFailsTheWholeScan) {
  Create(Reminder("rem-1", "active", Moment(1)));
  // '[]' is valid JSON but not a reminder. The row is active and its empty next time sorts before
  // any time text, so the due scan picks it up as well.
  Exec("INSERT INTO reminder_tasks VALUES ('rem-bad', '[]', 'active', 'interval', '', '', '', '', '', '')");
  EXPECT_FALSE(store_->ListDueReminderTasks(ctx_, Moment(100)));
  EXPECT_FALSE(store_->ListReminderTasks(ctx_, {}));
  // This visitor never fails, so the error can come only from decoding the row.
  EXPECT_FALSE(store_->VisitReminderTasks(ctx_, {}, [](domain::ReminderTask&&) { return base::Ok(); }));
}

}  // namespace
}  // namespace velmar::store
