// The board's costs that must follow what is shown rather than what is stored, in one run:
// - a run's board summary (what a run's context build reads of the board) for a member and for the
//   team leader on a board of 10 tasks against one of 1,000 (goal: flat, ratio near 1);
// - the start-up pass over 100 and over 1,000 waiting tasks of busy assignees (goal: linear, ratio
//   near 10);
// - GET /api/company/team-tasks as its handler answers it, against reading and decoding the same
//   task and plan rows straight from state.db (goal: near 1).
//
// The boards are bench::FillBusyBoard's, built once per process in a temporary folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/busy_board.h"
#include "bench/decode_rows.h"
#include "bench/die.h"
#include "bench/handler_call.h"
#include "bench/ratio_reporter.h"
#include "internal/api/teamtasks/routes.h"
#include "internal/base/json.h"
#include "internal/runtime/team_board_context.h"
#include "internal/store/sqlite_store.h"
#include "internal/teamtask/dispatch/dispatcher.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar {
namespace {

using bench::Die;

// Delivers nothing: the pass over busy assignees sends nothing anyway.
class SilentMessenger final : public teamtask::dispatch::BoardMessenger {
 public:
  base::Status DeliverBoardMessage(const base::Context&, std::string_view, std::string_view,
                                   std::string_view) override {
    return base::Ok();
  }
  base::Status DeliverBoardNotification(const base::Context&, std::string_view, std::string_view,
                                        std::string_view, std::string_view) override {
    return base::Ok();
  }
};

struct Board {
  explicit Board(int tasks) : state(testsupport::OpenTestStore(dir)) { bench::FillBusyBoard(*state, tasks); }

  testsupport::TempDir dir;
  std::shared_ptr<store::SQLiteStore> state;
};

Board& BoardOf(int tasks) {
  static std::map<int, std::unique_ptr<Board>> boards;
  std::unique_ptr<Board>& b = boards[tasks];
  if (!b) b = std::make_unique<Board>(tasks);
  return *b;
}

void BM_BoardSummary(benchmark::State& state, const std::string& viewer) {
  Board& board = BoardOf(static_cast<int>(state.range(0)));
  domain::AgentConfig agent;
  agent.ID = "p-" + viewer;
  agent.Toolbox.Tools = {"team_task_list"};
  for (auto _ : state) {
    std::string summary = runtime::renderTeamBoardContext({}, *board.state, *board.state, agent);
    if (summary.empty()) Die("no board summary");
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK_CAPTURE(BM_BoardSummary, member, bench::BusyBoardMember(0))
    ->ArgName("tasks")
    ->Arg(10)
    ->Arg(1000)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_BoardSummary, leader, std::string("emp-lead"))
    ->ArgName("tasks")
    ->Arg(10)
    ->Arg(1000)
    ->UseRealTime();

// Every waiting task finds its assignee busy, so the pass changes nothing and can be repeated.
void BM_StartUpPass(benchmark::State& state) {
  Board& board = BoardOf(static_cast<int>(state.range(0)));
  teamtask::dispatch::Dispatcher dispatcher({.Tasks = board.state,
                                             .Conversations = board.state,
                                             .Employees = board.state,
                                             .Messenger = std::make_shared<SilentMessenger>()});
  for (auto _ : state) dispatcher.ResumeTeamTaskFlows({});
}
BENCHMARK(BM_StartUpPass)
    ->ArgName("tasks")
    ->Arg(100)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_TaskList(benchmark::State& state) {
  Board& board = BoardOf(static_cast<int>(state.range(0)));
  api::teamtasks::TeamTaskRoutes routes(
      {.Tasks = board.state, .Conversations = board.state, .Employees = board.state});
  const httpserver::Handler list = bench::RouteHandler(routes, "GET /api/company/team-tasks");
  for (auto _ : state) benchmark::DoNotOptimize(bench::Get(list, "/api/company/team-tasks"));
}
BENCHMARK(BM_TaskList)->ArgName("tasks")->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DecodeTaskRows(benchmark::State& state) {
  Board& board = BoardOf(static_cast<int>(state.range(0)));
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((board.dir.path() / "state.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    Die("open state.db");
  }
  for (auto _ : state) {
    bench::DecodeRows<domain::TeamTask>(db, "SELECT value_json FROM team_tasks");
    bench::DecodeRows<domain::TeamTaskAgentPlan>(db, "SELECT value_json FROM team_task_agent_plans");
  }
  sqlite3_close(db);
}
BENCHMARK(BM_DecodeTaskRows)->ArgName("tasks")->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  velmar::bench::RunBenchmarks(
      &argc, argv,
      {
          {"BM_BoardSummary/member/tasks:1000/real_time", "BM_BoardSummary/member/tasks:10/real_time",
           "a member's board summary at 1,000 tasks / at 10 (goal: near 1)"},
          {"BM_BoardSummary/leader/tasks:1000/real_time", "BM_BoardSummary/leader/tasks:10/real_time",
           "the leader's board summary at 1,000 tasks / at 10 (goal: near 1)"},
          {"BM_StartUpPass/tasks:1000/real_time", "BM_StartUpPass/tasks:100/real_time",
           "the start-up pass over 1,000 waiting tasks / over 100 (goal: near 10, linear)"},
          {"BM_TaskList/tasks:1000/real_time", "BM_DecodeTaskRows/tasks:1000/real_time",
           "the task list of 1,000 tasks / decoding their rows (goal: near 1)"},
      });
  return 0;
}
