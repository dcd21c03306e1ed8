/*
 * Runs the task and plan operations against a real store and checks the results both through the
 * store's own reads and through SQL on the database. Task and Plan build records with fixed
 * defaults, and each test changes only the fields it is about. Many tests walk a table of cases
 * over one store without resetting it, so a case may depend on the writes of those before it and
 * the order of the rows matters. Error cases also check that the stored records stayed as they
 * were.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/domain/team_task.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

using testing::IDsOf;
using testing::Moment;

// The defaults matter to the tests below: revision 1, no assignee, origin "team" and a hand-over
// that is "pending". A task is thus shown as unassigned work and not as needing attention unless a
// test changes it.
domain::TeamTask Task(std::string id, std::string_view status, std::string_view priority, base::Time updated,
                      std::string conversation = "conv-1") {
  domain::TeamTask t;
  t.ID = std::move(id);
  // The team follows from the conversation, so filters by either select the same tasks. This line
  // has to read conversation before the next one moves it away.
  t.TeamID = conversation == "conv-1" ? "T0001" : "T0002";
  t.ConversationID = std::move(conversation);
  t.Title = "做 " + t.ID;
  t.AcceptanceCriteria = "测试通过";
  t.Status = std::string(status);
  t.Priority = std::string(priority);
  t.Origin = "team";
  t.DispatchStatus = "pending";
  t.Revision = 1;
  t.CreatedAt = Moment(0);
  t.UpdatedAt = updated;
  return t;
}

// The update times are derived from the revision, so plans of different revisions differ in
// content too and a comparison of whole plans tells which one was stored.
domain::TeamTaskAgentPlan Plan(std::string task, std::string employee, int64_t revision) {
  domain::TeamTaskAgentPlan p;
  p.TaskID = std::move(task);
  p.EmployeeID = std::move(employee);
  p.Revision = revision;
  p.Todos = {{.ID = "todo-1",
              .Content = "写代码",
              .Status = "pending",
              .Order = 0,
              .CreatedAt = Moment(0),
              .UpdatedAt = Moment(revision)}};
  p.CreatedAt = Moment(0);
  p.UpdatedAt = Moment(revision);
  return p;
}

class TeamTasksTest : public testing::RecordStoreTest {
 protected:
  // ASSERT_TRUE in a helper leaves only the helper; the calling test is marked as failed but goes
  // on.
  void Create(const domain::TeamTask& t) {
    auto st = store_->CreateTeamTask(ctx_, t);
    ASSERT_TRUE(st) << st.error().Text();
  }
  std::vector<std::string> List(const domain::TeamTaskFilter& filter) {
    auto list = store_->ListTeamTasks(ctx_, filter);
    // The message after a check is built only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(list) << list.error().Text();
    return list ? IDsOf(*list) : std::vector<std::string>{};
  }
  domain::TeamTask Stored(std::string_view id) {
    auto t = store_->GetTeamTask(ctx_, id);
    EXPECT_TRUE(t) << t.error().Text();
    // A failed read gives an empty task, so that the caller's comparison fails in its turn and the
    // remaining checks still run.
    return t.value_or(domain::TeamTask{});
  }
  // The task as the board writes a change: content changed, revision raised by one.
  static domain::TeamTask Changed(domain::TeamTask t, std::string title) {
    t.Title = std::move(title);
    t.Revision += 1;
    t.UpdatedAt = t.UpdatedAt.Add(std::chrono::seconds(1));
    return t;
  }
};

TEST_F(TeamTasksTest, ListOrdersBlockedFirstThenPriorityThenLatestChange) {
  // The change times rise from one task to the next, so the order of insertion differs from the
  // wanted one. This task has the oldest change and a low priority and still leads its
  // conversation, because "blocked" counts before both.
  Create(Task("task-blocked-low", "blocked", "low", Moment(1)));
  Create(Task("task-urgent", "in_progress", "urgent", Moment(2)));
  Create(Task("task-high", "unclaimed", "high", Moment(3)));
  Create(Task("task-normal-old", "review", "normal", Moment(4)));
  Create(Task("task-normal-new", "in_progress", "normal", Moment(5)));
  Create(Task("task-low-b", "in_progress", "low", Moment(6)));
  Create(Task("task-low-a", "in_progress", "low", Moment(6)));  // same change time: ID order
  Create(Task("task-empty", "in_progress", "", Moment(7)));     // empty and unknown priorities sort
  Create(Task("task-unknown", "completed", "zzz", Moment(8)));  // together with "low"
  Create(Task("task-archived", "archived", "urgent", Moment(9)));
  Create(Task("task-cancelled", "cancelled", "urgent", Moment(10)));
  Create(Task("task-other-team", "blocked", "urgent", Moment(11), "conv-2"));

  // Behind "normal" the other priorities form one group sorted by change: "zzz" at 8, the empty
  // one at 7, then the two "low" ones at 6, which only their IDs separate.
  const std::vector<std::string> conv1 = {"task-blocked-low", "task-urgent",     "task-high",
                                          "task-normal-new",  "task-normal-old", "task-unknown",
                                          "task-empty",       "task-low-a",      "task-low-b"};
  // Apart from "blocked", the status has no influence on the order: among the urgent tasks
  // cancelled (10) and archived (9) come before in_progress (2). Of the two blocked ones the
  // urgent comes first.
  std::vector<std::string> all = {"task-other-team", "task-blocked-low", "task-cancelled",  "task-archived",
                                  "task-urgent",     "task-high",        "task-normal-new", "task-normal-old",
                                  "task-unknown",    "task-empty",       "task-low-a",      "task-low-b"};
  std::vector<std::string> all_visible = all;
  std::erase(all_visible, "task-cancelled");
  std::erase(all_visible, "task-archived");

  struct Case {
    std::string name;
    domain::TeamTaskFilter filter;
    std::vector<std::string> want;
  } cases[] = {
      {"default", {}, all_visible},
      {"with archived and cancelled", {.IncludeArchived = true}, all},
      {"team", {.TeamID = "T0001"}, conv1},
      {"conversation", {.ConversationID = "conv-1"}, conv1},
      {"archived needs IncludeArchived", {.Status = "archived"}, {}},
      {"cancelled needs IncludeArchived", {.Status = "cancelled"}, {}},
      {"cancelled with IncludeArchived",
       {.Status = "cancelled", .IncludeArchived = true},
       {"task-cancelled"}},
      {"status", {.Status = "blocked"}, {"task-other-team", "task-blocked-low"}},
      {"conversation and status", {.ConversationID = "conv-2", .Status = "blocked"}, {"task-other-team"}},
  };
  for (const auto& c : cases) EXPECT_EQ(List(c.filter), c.want) << c.name;

  // Added only after the table has run, as it would appear in several of the lists expected there.
  domain::TeamTask assigned = Task("task-assigned", "in_progress", "normal", Moment(12));
  assigned.AssigneeEmployeeID = "emp-7";
  Create(assigned);
  EXPECT_EQ(List({.AssigneeEmployeeID = "emp-7"}), std::vector<std::string>{"task-assigned"});
}

TEST_F(TeamTasksTest, RevisionCheckedOverwrite) {
  domain::TeamTask stored = Task("task-1", "in_progress", "normal", Moment(1));
  // Starting at 2 leaves room for an expected revision below the stored one (1) and one above it
  // (3).
  stored.Revision = 2;
  Create(stored);

  struct Case {
    std::string name;
    std::string id;
    int64_t expected;
    int64_t revision;  // the revision of the record written
    std::optional<base::Error> want;
  } cases[] = {
      {"stale expected revision", "task-1", 1, 2, ErrConflict},
      {"expected revision ahead", "task-1", 3, 4, ErrConflict},
      {"unknown task", "task-x", 2, 3, ErrNotFound},
      {"unchanged revision is written as it is", "task-1", 2, 2, std::nullopt},
      {"raised revision", "task-1", 2, 3, std::nullopt},
      {"the old revision is stale now", "task-1", 2, 3, ErrConflict},
  };
  // The cases act on one row in turn. The first three leave revision 2; the fourth writes 2 over
  // 2, so the fifth may still expect 2; the fifth raises it to 3, which makes the sixth, again
  // expecting 2, stale.
  for (const auto& c : cases) {
    const domain::TeamTask before = Stored("task-1");
    // Status, priority, title and change time all differ from the stored task, so a write that
    // should have been refused would show in the comparison.
    domain::TeamTask write = Task(c.id, "blocked", "high", Moment(100));
    write.Title = c.name;
    write.Revision = c.revision;
    auto st = store_->UpdateTeamTask(ctx_, write, c.expected);
    if (c.want) {
      ASSERT_FALSE(st) << c.name;
      EXPECT_TRUE(base::Is(st.error(), *c.want)) << c.name << ": " << st.error().Text();
      EXPECT_EQ(Stored("task-1"), before) << c.name << " changed the row";
    } else {
      ASSERT_TRUE(st) << c.name << ": " << st.error().Text();
      EXPECT_EQ(Stored("task-1"), write) << c.name;
    }
  }
  // The copies moved with the JSON; the creation time stayed.
  EXPECT_EQ(Sql("SELECT status, priority, revision, created_at, updated_at FROM team_tasks"),
            "blocked|high|3|2025-03-01T00:00:00.000000000Z|2025-03-01T00:01:40.000000000Z\n");
  // The case with the unknown ID must not have inserted a row: an update only overwrites.
  EXPECT_EQ(Sql("SELECT count(*) FROM team_tasks"), "1\n");
}

TEST_F(TeamTasksTest, ABatchIsOneTransaction) {
  for (const char* id : {"task-a", "task-b", "task-c"}) Create(Task(id, "in_progress", "normal", Moment(1)));
  // Raises the revision from 1 to 2, so an update built with it is current when it expects 1.
  auto archive = [](domain::TeamTask t) {
    t.Status = "archived";
    t.ArchivedAt = Moment(50);
    t.Revision += 1;
    return t;
  };
  // Read before any batch runs, so that each refused batch is compared with the state at the
  // start.
  const domain::TeamTask a = Stored("task-a"), b = Stored("task-b"), c = Stored("task-c");

  struct Case {
    std::string name;
    std::vector<domain::TeamTaskUpdate> updates;
    std::optional<base::Error> want;
  } cases[] = {
      {"second entry stale", {{archive(a), 1}, {archive(b), 0}, {archive(c), 1}}, ErrConflict},
      {"third entry missing",
       {{archive(a), 1}, {archive(b), 1}, {archive(Task("task-x", "in_progress", "normal", Moment(1))), 1}},
       ErrNotFound},
      {"empty batch", {}, std::nullopt},
      {"all current", {{archive(a), 1}, {archive(b), 1}, {archive(c), 1}}, std::nullopt},
  };
  // The refused batches come first, since the last one changes all three tasks. Both refused
  // batches begin with a valid update of task-a, so an unchanged task-a shows that the write was
  // rolled back and not merely that the loop stopped.
  for (const auto& kase : cases) {
    auto st = store_->UpdateTeamTasks(ctx_, kase.updates);
    if (kase.want) {
      ASSERT_FALSE(st) << kase.name;
      EXPECT_TRUE(base::Is(st.error(), *kase.want)) << kase.name << ": " << st.error().Text();
      EXPECT_EQ(Stored("task-a"), a) << kase.name << " stored the first entry";
      // All three revisions must still be 1; as the values are equal, the order in which
      // group_concat reads the rows does not matter.
      EXPECT_EQ(Sql("SELECT group_concat(revision) FROM team_tasks"), "1,1,1\n") << kase.name;
    } else {
      EXPECT_TRUE(st) << kase.name << ": " << st.error().Text();
    }
  }
  EXPECT_EQ(Stored("task-b"), archive(b));
  EXPECT_TRUE(List({}).empty());
  // Status, priority and change time are the same for all three, so the ID decides the order.
  EXPECT_EQ(List({.IncludeArchived = true}), (std::vector<std::string>{"task-a", "task-b", "task-c"}));
}

TEST_F(TeamTasksTest, PlansAreRevisionCheckedAndListedByEmployee) {
  struct Case {
    std::string name;
    domain::TeamTaskAgentPlan plan;
    int64_t expected;
    std::optional<base::Error> want;
  } cases[] = {
      {"new plan", Plan("task-1", "emp-b", 1), 0, std::nullopt},
      {"new plan again", Plan("task-1", "emp-b", 1), 0, ErrConflict},
      {"overwrite of a missing plan", Plan("task-1", "emp-z", 4), 3, ErrNotFound},
      {"current revision", Plan("task-1", "emp-b", 2), 1, std::nullopt},
      {"stale revision", Plan("task-1", "emp-b", 2), 1, ErrConflict},
      {"another employee", Plan("task-1", "emp-a", 1), 0, std::nullopt},
      {"another task", Plan("task-2", "emp-0", 1), 0, std::nullopt},
  };
  // The cases build on one another: the first stores revision 1, so inserting again conflicts; the
  // fourth raises it to 2, so the fifth, which still expects 1, is stale. No task is created here,
  // since saving a plan does not ask for its task.
  for (const auto& c : cases) {
    auto st = store_->SaveTeamTaskAgentPlan(ctx_, c.plan, c.expected);
    if (c.want) {
      ASSERT_FALSE(st) << c.name;
      EXPECT_TRUE(base::Is(st.error(), *c.want)) << c.name << ": " << st.error().Text();
    } else {
      EXPECT_TRUE(st) << c.name << ": " << st.error().Text();
    }
  }
  auto plan = store_->GetTeamTaskAgentPlan(ctx_, "task-1", "emp-b");
  ASSERT_TRUE(plan) << plan.error().Text();
  EXPECT_EQ(*plan, Plan("task-1", "emp-b", 2));

  auto plans = store_->ListTeamTaskAgentPlans(ctx_, "task-1");
  ASSERT_TRUE(plans) << plans.error().Text();
  // The plans are those of emp-a and emp-b: the refused overwrite for emp-z left none behind, and
  // emp-0's belongs to task-2.
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ((*plans)[0].EmployeeID, "emp-a");  // saved after emp-b, listed first
  EXPECT_EQ((*plans)[1].EmployeeID, "emp-b");

  auto missing = store_->GetTeamTaskAgentPlan(ctx_, "task-1", "emp-z");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));
}

TEST_F(TeamTasksTest, DeletingAConversationsTasksTakesTheirPlansAndNothingElse) {
  Create(Task("task-1", "in_progress", "normal", Moment(1), "conv-1"));
  Create(Task("task-2", "in_progress", "normal", Moment(1), "conv-2"));
  // Both plans belong to the same employee, so only the task they hang on can tell which one is to
  // be deleted.
  ASSERT_TRUE(store_->SaveTeamTaskAgentPlan(ctx_, Plan("task-1", "emp-a", 1), 0));
  ASSERT_TRUE(store_->SaveTeamTaskAgentPlan(ctx_, Plan("task-2", "emp-a", 1), 0));

  ASSERT_TRUE(store_->DeleteTeamTasksByConversation(ctx_, "conv-1"));
  EXPECT_EQ(Sql("SELECT id FROM team_tasks"), "task-2\n");
  EXPECT_EQ(Sql("SELECT task_id FROM team_task_agent_plans"), "task-2\n");
  EXPECT_TRUE(store_->DeleteTeamTasksByConversation(ctx_, "conv-none"));
}

TEST_F(TeamTasksTest, CreateTakesTheRecordAsGiven) {
  // An empty priority and a revision of 7 show that the store neither fills in a default nor
  // starts the count at 1.
  domain::TeamTask t = Task("task-1", "unclaimed", "", Moment(1));
  t.Revision = 7;
  Create(t);
  EXPECT_EQ(Stored("task-1"), t);
  EXPECT_EQ(Sql("SELECT priority, revision FROM team_tasks"), "|7\n");
  auto dup = store_->CreateTeamTask(ctx_, t);
  ASSERT_FALSE(dup);
  // A duplicate ID comes back as the database's own constraint error. A caller that looks for
  // ErrAlreadyExists would not recognise it.
  EXPECT_TRUE(isSQLiteConstraintError(dup));
  EXPECT_FALSE(base::Is(dup.error(), ErrAlreadyExists));
}

TEST_F(TeamTasksTest, ListWithPlansKeepsTheListOrderAndGroupsEachTasksPlans) {
  EXPECT_TRUE(store_->ListTeamTasksWithPlans(ctx_, {}).value().empty());  // an empty board

  Create(Task("task-normal", "in_progress", "normal", Moment(1)));
  Create(Task("task-blocked", "blocked", "low", Moment(2)));
  Create(Task("task-urgent", "unclaimed", "urgent", Moment(3)));
  Create(Task("task-archived", "archived", "urgent", Moment(4)));
  // emp-b's plan for task-normal is saved before emp-a's, so the wanted order emp-a, emp-b has to
  // come from the query.
  for (const auto& [task, employee] :
       {std::pair{"task-normal", "emp-b"}, std::pair{"task-normal", "emp-a"},
        std::pair{"task-blocked", "emp-c"}, std::pair{"task-archived", "emp-a"}}) {
    ASSERT_TRUE(store_->SaveTeamTaskAgentPlan(ctx_, Plan(task, employee, 1), 0));
  }

  // Besides the default, the filters cover archived tasks, a single status, and a team without
  // tasks, whose list has to be empty.
  for (const domain::TeamTaskFilter& filter :
       {domain::TeamTaskFilter{}, domain::TeamTaskFilter{.IncludeArchived = true},
        domain::TeamTaskFilter{.Status = "in_progress"}, domain::TeamTaskFilter{.TeamID = "T0002"}}) {
    auto listed = store_->ListTeamTasksWithPlans(ctx_, filter);
    ASSERT_TRUE(listed) << listed.error().Text();
    std::vector<std::string> ids;
    for (const TeamTaskWithPlans& entry : *listed) {
      ids.push_back(entry.Task.ID);
      // The task decoded from the joined row has to equal the one read by its ID.
      EXPECT_EQ(entry.Task, Stored(entry.Task.ID));
      std::vector<std::string> owners;
      for (const domain::TeamTaskAgentPlan& plan : entry.Plans) owners.push_back(plan.EmployeeID);
      const std::vector<std::string> want_owners =
          entry.Task.ID == "task-normal"     ? std::vector<std::string>{"emp-a", "emp-b"}
          : entry.Task.ID == "task-blocked"  ? std::vector<std::string>{"emp-c"}
          : entry.Task.ID == "task-archived" ? std::vector<std::string>{"emp-a"}
                                             : std::vector<std::string>{};
      EXPECT_EQ(owners, want_owners) << entry.Task.ID;
    }
    // task-normal comes as two rows of the join; were they not gathered into one entry, its ID
    // would appear twice here.
    EXPECT_EQ(ids, List(filter));
  }
}

TEST_F(TeamTasksTest, SelectedTasksFollowTheListOrderUpToTheLimit) {
  auto selected = [&](const domain::TeamTaskFilter& filter, const TeamTaskSelection& selection,
                      size_t limit) {
    auto tasks = store_->ListSelectedTeamTasks(ctx_, filter, selection, limit);
    EXPECT_TRUE(tasks) << tasks.error().Text();
    return tasks ? IDsOf(*tasks) : std::vector<std::string>{};
  };
  using Kind = TeamTaskSelection::Kind;
  EXPECT_TRUE(selected({}, {}, 8).empty());  // an empty board

  // All tasks have the priority "normal", so after the blocked ones only the change time orders
  // them, the highest number first.
  auto task = [&](std::string id, std::string_view status, int updated, auto change) {
    domain::TeamTask t = Task(std::move(id), status, "normal", Moment(updated));
    change(t);
    Create(t);
  };
  const auto none = [](domain::TeamTask&) {};
  // emp-x serves as an assignee that no selection asks for. It keeps a task from counting as
  // unassigned, which would show it to each employee.
  task("task-blocked", "blocked", 1, [](domain::TeamTask& t) { t.AssigneeEmployeeID = "emp-x"; });
  task("task-chairman-review", "review", 2, [](domain::TeamTask& t) {
    t.Origin = "chairman";
    t.AssigneeEmployeeID = "emp-x";
  });
  // Differs from the chairman's review task in its origin and time alone, and must be absent from
  // the company's attention for the origin.
  task("task-team-review", "review", 3, [](domain::TeamTask& t) { t.AssigneeEmployeeID = "emp-x"; });
  task("task-failed", "unclaimed", 4, [](domain::TeamTask& t) {
    t.DispatchStatus = "failed";
    t.AssigneeEmployeeID = "emp-x";
  });
  task("task-unassigned", "unclaimed", 5, none);
  task("task-mine", "in_progress", 6, [](domain::TeamTask& t) { t.AssigneeEmployeeID = "emp-1"; });
  task("task-shared", "in_progress", 7, [](domain::TeamTask& t) {
    t.AssigneeEmployeeID = "emp-x";
    t.CollaboratorEmployeeIDs = {"emp-y", "emp-<1>"};
  });
  // The employee's ID in the text or as a prefix of another collaborator does not share a task.
  task("task-named", "in_progress", 8, [](domain::TeamTask& t) {
    t.AssigneeEmployeeID = "emp-x";
    // In the stored JSON the title's quotation marks are escaped, and "emp-10" has no closing mark
    // after the 1, so neither shares the task with emp-1.
    t.Title = "问 \"emp-1\" 和 \"emp-<1>\"";
    t.CollaboratorEmployeeIDs = {"emp-10"};
  });
  task("task-cancelled-failed", "cancelled", 9, [](domain::TeamTask& t) {
    // Would match two selections, by its failed hand-over and by its assignee. The archive
    // condition keeps it out of both unless IncludeArchived is set.
    t.DispatchStatus = "failed";
    t.AssigneeEmployeeID = "emp-1";
  });
  task("task-other-team", "blocked", 10, [](domain::TeamTask& t) {
    // The helper was called with the default conversation, so the conversation and the team both
    // have to be changed. With no assignee this task would be any employee's work too, which is
    // why those cases name team T0001.
    t.ConversationID = "conv-2";
    t.TeamID = "T0002";
  });

  const TeamTaskSelection attention{.Of = Kind::kCompanyAttention};
  struct Case {
    std::string name;
    domain::TeamTaskFilter filter;
    TeamTaskSelection selection;
    size_t limit;
    std::vector<std::string> want;
  } cases[] = {
      {"all, first three", {.TeamID = "T0001"}, {}, 3, {"task-blocked", "task-named", "task-shared"}},
      {"company attention across teams",
       {},
       attention,
       8,
       {"task-other-team", "task-blocked", "task-failed", "task-chairman-review"}},
      {"company attention with cancelled",
       {.IncludeArchived = true},
       attention,
       8,
       {"task-other-team", "task-blocked", "task-cancelled-failed", "task-failed", "task-chairman-review"}},
      {"an employee's work",
       {.TeamID = "T0001"},
       {.Of = Kind::kEmployeeWork, .EmployeeID = "emp-1"},
       8,
       {"task-mine", "task-unassigned"}},
      {"shared under an ID the encoder escapes",
       {.TeamID = "T0001"},
       {.Of = Kind::kEmployeeWork, .EmployeeID = "emp-<1>"},
       8,
       {"task-shared", "task-unassigned"}},
      {"a limit of one",
       {.TeamID = "T0001"},
       {.Of = Kind::kEmployeeWork, .EmployeeID = "emp-y"},
       1,
       {"task-shared"}},
  };
  // In the first case the blocked task leads although its change is the oldest, then come changes
  // 8 and 7, and the limit of three cuts off the one at 6. In the last case both task-shared (7)
  // and task-unassigned (5) match emp-y, and the limit of one keeps the later change.
  for (const Case& c : cases) EXPECT_EQ(selected(c.filter, c.selection, c.limit), c.want) << c.name;
}

TEST_F(TeamTasksTest, CountsByStatusOverTheFilter) {
  EXPECT_TRUE(store_->CountTeamTasksByStatus(ctx_, {}).value().empty());  // an empty board
  Create(Task("task-1", "unclaimed", "normal", Moment(1)));
  Create(Task("task-2", "unclaimed", "high", Moment(2)));
  Create(Task("task-3", "blocked", "low", Moment(3)));
  Create(Task("task-4", "archived", "low", Moment(4)));
  Create(Task("task-5", "review", "low", Moment(5), "conv-2"));
  using Counts = std::map<std::string, int64_t, std::less<>>;
  // The archived task is left out and has no entry of 0 either, while the review task of the other
  // conversation is counted because the filter names none.
  EXPECT_EQ(store_->CountTeamTasksByStatus(ctx_, {}).value(),
            (Counts{{"blocked", 1}, {"review", 1}, {"unclaimed", 2}}));
  // The team filter drops the review task of T0002, and IncludeArchived brings the archived one
  // in.
  EXPECT_EQ(store_->CountTeamTasksByStatus(ctx_, {.TeamID = "T0001", .IncludeArchived = true}).value(),
            (Counts{{"archived", 1}, {"blocked", 1}, {"unclaimed", 2}}));
}

TEST_F(TeamTasksTest, HandedOutTasksAreTheOpenStartedOnesOfTheAssigneeInTheConversation) {
  auto task = [&](std::string id, std::string_view status, std::string_view dispatch, std::string assignee,
                  std::string conversation = "conv-1") {
    domain::TeamTask t = Task(std::move(id), status, "normal", Moment(1), std::move(conversation));
    t.DispatchStatus = std::string(dispatch);
    t.AssigneeEmployeeID = std::move(assignee);
    Create(t);
  };
  // Asks whether the assignee has a started task other than except; "task-x" is an ID that no task
  // here has, so it excludes nothing.
  auto busy = [&](std::string_view assignee, std::string_view except,
                  std::string_view conversation = "conv-1") {
    auto found = store_->HasHandedOutTeamTask(ctx_, conversation, assignee, except);
    EXPECT_TRUE(found) << found.error().Text();
    return found.value_or(false);
  };
  EXPECT_FALSE(busy("emp-1", "task-x"));  // an empty board
  // Each employee has exactly one task, so each answer below depends on a single row. The first
  // two should count; the next three differ from them by a pending hand-over, a status in review
  // and a failed hand-over.
  task("task-started", "unclaimed", "started", "emp-1");
  task("task-working", "in_progress", "started", "emp-2");
  task("task-pending", "unclaimed", "pending", "emp-3");
  task("task-review", "review", "started", "emp-4");
  task("task-failed", "in_progress", "failed", "emp-5");
  // Has the same status and hand-over state as task-started; only the conversation sets it apart,
  // so it must be found for "conv-2" and not for "conv-1".
  task("task-elsewhere", "unclaimed", "started", "emp-6", "conv-2");

  EXPECT_TRUE(busy("emp-1", "task-x"));
  EXPECT_FALSE(busy("emp-1", "task-started")) << "the task itself does not count";
  EXPECT_TRUE(busy("emp-2", "task-x"));
  EXPECT_FALSE(busy("emp-3", "task-x"));
  EXPECT_FALSE(busy("emp-4", "task-x"));
  EXPECT_FALSE(busy("emp-5", "task-x"));
  EXPECT_FALSE(busy("emp-6", "task-x"));
  EXPECT_TRUE(busy("emp-6", "task-x", "conv-2"));

  // A change of the hand-over state reaches the index.
  domain::TeamTask started = Stored("task-started");
  // Revision 1 becomes 2 and the title is kept. The status stays "unclaimed", so the answer can
  // turn to false only through the hand-over state.
  domain::TeamTask failed = Changed(started, started.Title);
  failed.DispatchStatus = "failed";
  // The expected revision is the one that was read, not the raised one in failed.
  ASSERT_TRUE(store_->UpdateTeamTask(ctx_, failed, started.Revision));
  EXPECT_FALSE(busy("emp-1", "task-x"));
}

}  // namespace
}  // namespace velmar::store
