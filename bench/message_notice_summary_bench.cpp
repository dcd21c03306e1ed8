// The unread summary as the web UI polls it: GET /api/message-notices/summary over one keep-alive
// connection to the local API as start-up assembles it, on a state.db whose notices have piled up.
// Notices are never removed while their conversation lives, so the read ones only grow: 10 unread
// notices behind 100,000 read ones against the same 10 behind 1,000, in one run (goal: the larger
// within 1.5x of the smaller).
//
// Each state.db is filled once per process, in one transaction, with notices spread over 20 teams
// of 5 employees each, all of them older than the unread ones; the folders are removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/served_api.h"
#include "internal/base/json.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/domain/message_notice.h"
#include "internal/store/sqlite_helpers.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using bench::Die;
using bench::Must;

constexpr int kUnread = 10;
constexpr int kTeams = 20;
constexpr int kAgentsPerTeam = 5;
// Long enough for a summary that reads the whole table in a debug build on a busy machine.
constexpr std::chrono::minutes kAnswerTimeout{5};

// The notice a finished run leaves, n-th of the table, read or not.
domain::MessageNotice RunNotice(int n, bool read) {
  const std::string team = "conv-" + std::to_string(n % kTeams);
  const std::string agent = "p" + std::to_string(n / kTeams % kAgentsPerTeam);
  const base::Time created = base::Time::FromUnix(1767225600 + n, 0);
  return {.ID = domain::NewID("notice"),
          .Scope = std::string(domain::kNoticeScopeConversation),
          .Kind = std::string(domain::kNoticeRunCompleted),
          .Status = std::string(read ? domain::kNoticeRead : domain::kNoticeUnread),
          .ConversationID = team,
          .RunID = domain::NewID("run"),
          .AgentID = agent,
          .EmployeeID = "e-" + team + "-" + agent,
          .TargetType = std::string(domain::kNoticeTargetAgent),
          .TargetID = agent,
          .Title = "小林：员工已完成任务",
          .Summary = "登录页的表单校验已经改好，错误提示改为中文，并补上了记住密码的选项；测试全部通过。",
          .CreatedAt = created,
          .ReadAt = read ? created.Add(std::chrono::minutes(5)) : base::Time{}};
}

// Writes `read` read notices and then kUnread unread ones, as the store's own insert would.
void FillNotices(store::SQLiteStore& state, int read) {
  Must(state.WithTransaction(base::Context::Background(),
                             [&](store::Transaction& tx) -> base::Status {
                               for (int n = 0; n < read + kUnread; ++n) {
                                 const domain::MessageNotice notice = RunNotice(n, n < read);
                                 VELMAR_TRY(tx.Exec(
                                     "INSERT INTO message_notices (id, value_json, status, scope, "
                                     "conversation_id, target_type, target_id, agent_id, created_at) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                     {notice.ID, base::ToJsonText(notice), notice.Status, notice.Scope,
                                      notice.ConversationID, notice.TargetType, notice.TargetID,
                                      notice.AgentID, store::timeString(notice.CreatedAt)}));
                               }
                               return base::Ok();
                             }),
       "fill notices");
}

// One served state.db with its notices, and the poller's connection to it.
struct Served {
  explicit Served(int read)
      : api(dir, nullptr, nullptr, [read](store::SQLiteStore& state) { FillNotices(state, read); }),
        conn(Dial(api.Addr())) {}

  static testsupport::RawHttpConn Dial(const std::string& addr) {
    auto conn = testsupport::RawHttpConn::Dial(addr);
    if (!conn) Die("dial: " + conn.error().Text());
    return std::move(*conn);
  }

  testsupport::TempDir dir;
  bench::ServedAPI api;
  testsupport::RawHttpConn conn;
};

// Built on first use and kept for the process: Google Benchmark calls a benchmark more than once.
Served& ServedWith(int read) {
  static std::map<int, std::unique_ptr<Served>> served;
  std::unique_ptr<Served>& s = served[read];
  if (!s) s = std::make_unique<Served>(read);
  return *s;
}

void BM_UnreadSummary(benchmark::State& state) {
  Served& s = ServedWith(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Must(s.conn.SendRequest("GET", "/api/message-notices/summary"), "send");
    auto answer = s.conn.ReadResponse(false, kAnswerTimeout);
    if (!answer) Die("answer: " + answer.error().Text());
    if (answer->status != 200) Die("status " + std::to_string(answer->status) + ": " + answer->body);
    benchmark::DoNotOptimize(answer->body);
  }
  // The answer counts exactly the unread notices, however many read ones lie behind them.
  Must(s.conn.SendRequest("GET", "/api/message-notices/summary"), "send");
  auto last = s.conn.ReadResponse(false, kAnswerTimeout);
  if (!last) Die("answer: " + last.error().Text());
  auto json = base::ParseJson(last->body);
  if (!json || (*json)["summary"]["totalUnread"] != kUnread) Die("summary: " + last->body);
}
BENCHMARK(BM_UnreadSummary)->ArgName("read")->Arg(1000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  velmar::bench::RunBenchmarks(
      &argc, argv,
      {
          {"BM_UnreadSummary/read:100000/real_time", "BM_UnreadSummary/read:1000/real_time",
           "unread summary behind 100,000 read notices / behind 1,000 (goal <= 1.5)"},
      });
  return 0;
}
