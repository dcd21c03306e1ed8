// The board's tests over a real state.db: two teams (T0002 and T0003) with their team
// conversations and employees, the company office with the executive assistant, a clock that
// reads in +08:00, the actors who act on the board, and a task store view whose writes a test can
// hold back or interleave with.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/store/sqlite_store.h"
#include "internal/store/team_task_store.h"
#include "internal/teamtask/errors.h"
#include "internal/teamtask/service.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::teamtask::testing {

// 2026-03-01T10:00:00.5+08:00: a reading the board must store as UTC.
inline base::Time BoardStart() { return base::Time::FromUnix(1772330400, 500000000, 8 * 3600); }

// The task store view, forwarding to the real one; a test sets a hook to act between the
// service's reads and its write.
class HookedTaskStore final : public store::TeamTaskStore {
 public:
  // Shares ownership of the real store, so the view stays usable for as long as a service holds
  // it.
  explicit HookedTaskStore(std::shared_ptr<store::TeamTaskStore> inner) : inner_(std::move(inner)) {}

  // Left empty, it is skipped. It runs after the service has read the task and decided on its
  // write, so a test can change the same task here and see how the service copes with a competing
  // write. Batch writes through UpdateTeamTasks do not trigger it.
  std::function<void()> before_update;  // runs before each single-task overwrite is forwarded
  // Tied to ListTeamTasks alone; the other listings and the count are forwarded without it. It
  // also runs when the listing failed.
  std::function<void()> after_list;     // runs after each listing, before it is returned

  base::Status CreateTeamTask(const base::Context& ctx, const domain::TeamTask& task) override {
    return inner_->CreateTeamTask(ctx, task);
  }
  base::Result<domain::TeamTask> GetTeamTask(const base::Context& ctx, std::string_view id) override {
    return inner_->GetTeamTask(ctx, id);
  }
  base::Result<std::vector<domain::TeamTask>> ListTeamTasks(const base::Context& ctx,
                                                            const domain::TeamTaskFilter& filter) override {
    // The result is taken before the hook runs, so rows the hook writes are absent from it and the
    // caller goes on with an outdated list.
    auto listed = inner_->ListTeamTasks(ctx, filter);
    if (after_list) after_list();
    return listed;
  }
  base::Result<std::vector<store::TeamTaskWithPlans>> ListTeamTasksWithPlans(
      const base::Context& ctx, const domain::TeamTaskFilter& filter) override {
    // No after_list here: a test that relies on that hook must exercise a path that uses
    // ListTeamTasks.
    return inner_->ListTeamTasksWithPlans(ctx, filter);
  }
  base::Result<std::vector<domain::TeamTask>> ListSelectedTeamTasks(const base::Context& ctx,
                                                                    const domain::TeamTaskFilter& filter,
                                                                    const store::TeamTaskSelection& selection,
                                                                    size_t limit) override {
    return inner_->ListSelectedTeamTasks(ctx, filter, selection, limit);
  }
  base::Result<std::map<std::string, int64_t, std::less<>>> CountTeamTasksByStatus(
      const base::Context& ctx, const domain::TeamTaskFilter& filter) override {
    return inner_->CountTeamTasksByStatus(ctx, filter);
  }
  base::Result<bool> HasHandedOutTeamTask(const base::Context& ctx, std::string_view conversation_id,
                                          std::string_view assignee_employee_id,
                                          std::string_view except_task_id) override {
    return inner_->HasHandedOutTeamTask(ctx, conversation_id, assignee_employee_id, except_task_id);
  }
  base::Status UpdateTeamTask(const base::Context& ctx, const domain::TeamTask& task,
                              int64_t expected_revision) override {
    // The task and expected_revision were fixed by the caller before this point, so nothing the
    // hook does alters what is forwarded, just the stored state it meets.
    if (before_update) before_update();
    return inner_->UpdateTeamTask(ctx, task, expected_revision);
  }
  base::Status UpdateTeamTasks(const base::Context& ctx,
                               std::span<const domain::TeamTaskUpdate> updates) override {
    // Forwarded without before_update, so a test cannot use that hook to interleave with a batch.
    return inner_->UpdateTeamTasks(ctx, updates);
  }
  base::Status DeleteTeamTasksByConversation(const base::Context& ctx,
                                             std::string_view conversation_id) override {
    return inner_->DeleteTeamTasksByConversation(ctx, conversation_id);
  }
  base::Result<domain::TeamTaskAgentPlan> GetTeamTaskAgentPlan(const base::Context& ctx,
                                                               std::string_view task_id,
                                                               std::string_view employee_id) override {
    return inner_->GetTeamTaskAgentPlan(ctx, task_id, employee_id);
  }
  base::Result<std::vector<domain::TeamTaskAgentPlan>> ListTeamTaskAgentPlans(
      const base::Context& ctx, std::string_view task_id) override {
    return inner_->ListTeamTaskAgentPlans(ctx, task_id);
  }
  base::Status SaveTeamTaskAgentPlan(const base::Context& ctx, const domain::TeamTaskAgentPlan& plan,
                                     int64_t expected_revision) override {
    return inner_->SaveTeamTaskAgentPlan(ctx, plan, expected_revision);
  }

 private:
  // In BoardTest this is the same object as store_, so a write made directly on store_ is visible
  // through the view at once.
  std::shared_ptr<store::TeamTaskStore> inner_;
};

// Fixture whose service reaches tasks through hooked_ but is given store_ itself for its other two
// stores, so hooks affect task calls only. Tests act through Board() and prepare or inspect state
// directly on store_, which bypasses both the hooks and the service's rules.
class BoardTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kLeader2 = "emp-lead2";
  static constexpr std::string_view kDev2 = "emp-dev2";
  static constexpr std::string_view kQa2 = "emp-qa2";
  static constexpr std::string_view kRetired2 = "emp-retired2";  // inactive, in T0002
  static constexpr std::string_view kLeader3 = "emp-lead3";
  static constexpr std::string_view kAssistant = "emp-ea";  // the company office's

  // A fixture that overrides SetUp has to call this one first, because the store and the rows that
  // its tasks refer to come into being here.
  void SetUp() override {
    store_ = testsupport::OpenTestStore(dir_);
    // Stops SetUp when the store did not open; the calls below would otherwise dereference a null
    // pointer.
    ASSERT_TRUE(store_);
    hooked_ = std::make_shared<HookedTaskStore>(store_);
    AddConversation("conv-office", "T0001", "company");
    AddConversation("conv-t2", "T0002", "team");
    AddConversation("conv-t3", "T0003", "team");
    AddEmployee(kLeader2, "conv-t2", "T0002", "team_leader", "active");
    AddEmployee(kDev2, "conv-t2", "T0002", "employee", "active");
    AddEmployee(kQa2, "conv-t2", "T0002", "employee", "active");
    AddEmployee(kRetired2, "conv-t2", "T0002", "employee", "inactive");
    AddEmployee(kLeader3, "conv-t3", "T0003", "team_leader", "active");
    AddEmployee(kAssistant, "conv-office", "T0001", "executive_assistant", "active");
  }

  void AddConversation(std::string id, std::string team, std::string kind) {
    const base::Time at = BoardStart();
    // A failed ASSERT returns from this helper alone, so SetUp carries on with the next row.
    ASSERT_TRUE(store_->CreateConversation(ctx_, {.ID = std::move(id),
                                                  .TeamID = std::move(team),
                                                  .Kind = std::move(kind),
                                                  .CreatedAt = at,
                                                  .UpdatedAt = at}));
  }
  void AddEmployee(std::string_view id, std::string conversation, std::string team, std::string role,
                   std::string status) {
    const base::Time at = BoardStart();
    // The participant ID is derived from the employee ID: "emp-dev2" gets "p-emp-dev2".
    ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = std::string(id),
                                              .ParticipantID = "p-" + std::string(id),
                                              .ConversationID = std::move(conversation),
                                              .TeamID = std::move(team),
                                              .Role = std::move(role),
                                              .Status = std::move(status),
                                              .CreatedAt = at,
                                              .UpdatedAt = at}));
  }

  // Has neither team nor employee ID, so its authority rests on the two flags alone.
  static TeamTaskActor Chairman() { return {.IsChairman = true, .IsLeader = true}; }
  static TeamTaskActor Leader2() {
    return {.TeamID = "T0002", .IsLeader = true, .EmployeeID = std::string(kLeader2)};
  }
  static TeamTaskActor Leader3() {
    return {.TeamID = "T0003", .IsLeader = true, .EmployeeID = std::string(kLeader3)};
  }
  // Leaves both flags false, which makes this the actor for refusals of non-leaders. Passing kQa2
  // gives a second member of the same team.
  static TeamTaskActor Member2(std::string_view id = kDev2) {
    return {.TeamID = "T0002", .EmployeeID = std::string(id)};
  }

  // The service over the hooked view of the real store.
  Service Board() { return Service(hooked_, store_, store_, clock_); }

  // A task of T0002 created by its leader; fails the test when creation fails.
  domain::TeamTask NewTask(std::string title, TeamTaskCreateInput input = {}) {
    // The title argument replaces whatever input.Title held, so callers fill the input with the
    // other fields only.
    input.Title = std::move(title);
    // A default criterion spares tests about other rules from giving one; a caller's own text is
    // kept.
    if (input.AcceptanceCriteria.empty()) input.AcceptanceCriteria = "可以演示";
    auto created = Board().Create(ctx_, Leader2(), input);
    EXPECT_TRUE(created) << created.error().Text();
    // After a failed creation the test goes on with an empty task, whose ID is "", so later
    // failures may merely follow from this one.
    return created.value_or(domain::TeamTask{});
  }
  // The stored task, overwritten in place (same revision) with the change: a state set up without
  // the board's own rules.
  domain::TeamTask Force(const domain::TeamTask& task, const std::function<void(domain::TeamTask&)>& change) {
    // Only the ID of the argument is used. The record is read afresh, so an outdated copy held by
    // the test cannot overwrite later changes.
    domain::TeamTask forced = Stored(task.ID);
    change(forced);
    // Written to store_ and not to hooked_, so before_update does not run. The revision in the
    // record serves as the expected one, which is why a test can still count on revision 1 after
    // forcing a new task.
    auto written = store_->UpdateTeamTask(ctx_, forced, forced.Revision);
    EXPECT_TRUE(written) << written.error().Text();
    return forced;
  }
  // Changes the status alone: dispatch state, assignee and dependencies stay as stored, even in
  // combinations the service would not write.
  domain::TeamTask ForceStatus(const domain::TeamTask& task, std::string_view status) {
    return Force(task, [status](domain::TeamTask& t) { t.Status = std::string(status); });
  }
  domain::TeamTask Stored(std::string_view id) {
    // Reads without an actor, so a task of either team can be inspected.
    auto task = store_->GetTeamTask(ctx_, id);
    EXPECT_TRUE(task) << task.error().Text();
    return task.value_or(domain::TeamTask{});
  }
  // An outside reader's view of the database: sqlite3 on state.db.
  std::string Sql(const std::string& sql) { return testsupport::RunSqliteCli(dir_.File("state.db"), sql); }
  // The path is taken from the root of the stored JSON: "a.b" is looked up as '$.a.b'.
  std::string StoredField(std::string_view id, std::string_view json_path) {
    return Sql("SELECT json_extract(value_json, '$." + std::string(json_path) +
               "') FROM team_tasks WHERE id = '" + std::string(id) + "';");
  }
  // Counts rows of both teams in whatever status. stoul stops after the digits, so a trailing line
  // break does no harm, and it throws when the output has none.
  size_t TaskCount() { return std::stoul(Sql("SELECT count(*) FROM team_tasks;")); }

  // Declared before the stores so that it is destroyed after them: members go in reverse order,
  // and state.db lies in this directory.
  testsupport::TempDir dir_;
  base::Context ctx_ = base::Context::Background();
  base::ManualClock clock_{BoardStart()};
  // Kept as the concrete type because the fixture passes it where different store interfaces are
  // wanted.
  std::shared_ptr<store::SQLiteStore> store_;
  std::shared_ptr<HookedTaskStore> hooked_;
};

// The error's text, or "ok" for success: one value to compare in a table of cases.
template <class T>
std::string Outcome(const base::Result<T>& result) {
  // Compares text only, so two errors with the same wording look alike here; a test that needs the
  // error's identity uses base::Is as well.
  return result ? "ok" : result.error().Text();
}

}  // namespace velmar::teamtask::testing
