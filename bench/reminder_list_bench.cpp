// GET /api/reminders as its handler answers it with 10,000 reminders stored, against reading and
// decoding the same rows straight from state.db, in one run (goal: near 1). The reminders are
// written once per process through the store, in a temporary folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/decode_rows.h"
#include "bench/die.h"
#include "bench/handler_call.h"
#include "bench/ratio_reporter.h"
#include "internal/api/reminders/routes.h"
#include "internal/domain/id.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar {
namespace {

// Two benchmarks share one store, filled on first use. One calls the list route's handler in
// process; the other opens the same database file on a second, read-only connection and decodes
// the stored JSON of each row. main hands both names to the reporter, which sets the first against
// the second. The label in main spells out 10,000, so it has to change together with this
// constant.
constexpr int kReminders = 10000;

using bench::Die;

struct Stored {
  Stored() : state(testsupport::OpenTestStore(dir)) {
    for (int n = 0; n < kReminders; ++n) {
      const base::Time at = base::Time::FromUnix(1772330400 + n, 0);
      // Even n gives a cron reminder and odd n an interval one, 5,000 of each: n = 0 has an
      // expression, a time zone and 0 seconds, n = 1 has 3600 seconds and both strings empty. As
      // 20 is even, a conversation holds 500 reminders of a single kind.
      const bool cron = n % 2 == 0;
      const domain::ReminderTask task{.ID = domain::NewID("remtask"),
                                      .ConversationID = "conv-" + std::to_string(n % 20),
                                      .TargetAgentID = "p-" + std::to_string(n % 100),
                                      .TargetEmployeeID = "emp-" + std::to_string(n % 100),
                                      .Message = "每天上午十点检查登录页的错误日志，并把结论发到团队群里。",
                                      .ScheduleType = cron ? "cron" : "interval",
                                      .NextRemindAt = at.Add(std::chrono::hours(1)),
                                      .IntervalSeconds = cron ? 0 : 3600,
                                      .CronExpression = cron ? "0 0 10 * * *" : "",
                                      .TimeZone = cron ? "Asia/Shanghai" : "",
                                      .RepeatCount = n % 5,
                                      .Status = "active",
                                      .LastTriggeredAt = at,
                                      .TriggerCount = n % 7,
                                      .CreatedAt = at,
                                      .UpdatedAt = at};
      if (auto created = state->CreateReminderTask({}, task); !created) Die(created.error().Text());
    }
  }

  // Declared before state because members are built in this order: the store opens inside the
  // folder, and is released before the folder on destruction.
  testsupport::TempDir dir;
  std::shared_ptr<store::SQLiteStore> state;
};

Stored& Reminders() {
  // Both benchmarks call this ahead of their timed loops, so the 10,000 inserts are never
  // measured, and repeated calls reuse the same rows.
  static Stored stored;
  return stored;
}

void BM_ReminderList(benchmark::State& state) {
  Stored& stored = Reminders();
  api::reminders::ReminderRoutes routes({.Reminders = stored.state});
  const httpserver::Handler list = bench::RouteHandler(routes, "GET /api/reminders");
  for (auto _ : state) benchmark::DoNotOptimize(bench::Get(list, "/api/reminders"));
}
// UseRealTime appends "/real_time" to the reported name, which the names in main must match.
BENCHMARK(BM_ReminderList)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DecodeReminderRows(benchmark::State& state) {
  Stored& stored = Reminders();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((stored.dir.path() / "state.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    Die("open state.db");
  }
  // The query has no ORDER BY, so this side pays for no sorting.
  for (auto _ : state) bench::DecodeRows<domain::ReminderTask>(db, "SELECT value_json FROM reminder_tasks");
  sqlite3_close(db);
}
BENCHMARK(BM_DecodeReminderRows)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  velmar::bench::RunBenchmarks(&argc, argv,
                               {
                                   {"BM_ReminderList/real_time", "BM_DecodeReminderRows/real_time",
                                    "the list of 10,000 reminders / decoding their rows (goal: near 1)"},
                               });
  return 0;
}
