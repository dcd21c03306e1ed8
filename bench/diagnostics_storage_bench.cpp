// What the diagnostics database keeps per trace: many API request traces (one span, as the
// request layer records it) and agent runs (a run span with model calls, tool calls and their
// executions, attributes as the runtime gives them), each set written into a fresh
// observability.db. Printed per trace: the bytes the database grew by (pages in use, indexes and
// metric buckets included), the bytes of what the diagnostics API answers for that trace (its
// snapshot and its events) as the reference, and their ratio; then how long the default 1 GiB cap
// lasts while the web UI is open, whose polls make about 1.4 request traces a second.
//
// Usage: velmar_bench_diagnostics_storage [request traces] [run traces] [folder to keep the
// databases in, for a look with sqlite3]
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/observability/recording_service.h"
#include "internal/store/sqlite_db.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

namespace obs = observability;

// Requests a second that the open web UI makes on its own: active runs every 1.6 s, notices every
// 3 s, two approval lists every 5 s.
constexpr double kUIPollsPerSecond = 1 / 1.6 + 1 / 3.0 + 2 / 5.0;
constexpr double kCapBytes = 1024.0 * 1024 * 1024;

std::string traceIDOf(const obs::Span& span) { return span.TraceParent().substr(3, 32); }

std::string requestTrace(obs::RecordingService& service, int i) {
  auto [ctx, span] =
      service.Start(base::Context::Background(), "HTTP GET",
                    {.Kind = "http", .Purpose = "http", .Attributes = {{"http.request.method", "GET"}}});
  span->SetAttributes(
      {{"http.route", i % 2 == 0 ? "GET /api/conversations/active-runs" : "GET /api/message-notices"},
       {"http.response.status_code", 200}});
  span->End(obs::kStatusSucceeded, "", std::nullopt);
  return traceIDOf(*span);
}

// A run of three model calls, the first two asking for two tools each.
std::string runTrace(obs::RecordingService& service, int i) {
  const std::string n = std::to_string(i);
  auto [run_ctx, run] = service.Start(base::Context::Background(), "agent.run",
                                      {.Kind = "run",
                                       .Purpose = "chat",
                                       .RunID = "run-" + n,
                                       .TurnID = "turn-" + n,
                                       .ConversationID = "conv-" + std::to_string(i % 10),
                                       .AgentID = "emp-" + std::to_string(i % 5),
                                       .Root = true,
                                       .Attributes = {{"velmar.queue_wait_ms", 12.5}}});
  for (int call = 0; call < 3; ++call) {
    auto [turn_ctx, turn] = service.Start(
        run_ctx, "model.turn", {.Kind = "model_turn", .Attributes = {{"velmar.iteration", call + 1}}});
    auto [model_ctx, model] = service.Start(turn_ctx, "gen_ai.request",
                                            {.Kind = "model",
                                             .Attributes = {{"gen_ai.provider.name", "openai"},
                                                            {"gen_ai.request.model", "gpt-4.1-mini"},
                                                            {"gen_ai.operation.name", "chat"},
                                                            {"velmar.message_count", 8 + call * 3},
                                                            {"velmar.tool_count", 14}}});
    model->Event("model.transport_started", {{"velmar.attempt", 1}});
    model->SetAttributes({{"velmar.headers_ms", 310.2},
                          {"velmar.first_output_ms", 420.7},
                          {"velmar.first_text_ms", 455.1},
                          {"velmar.transport_attempts", 1},
                          {"gen_ai.response.model", "gpt-4.1-mini-2025-04-14"}});
    model->End(obs::kStatusSucceeded, "",
               obs::Usage{.InputTokens = 2400 + call * 300, .OutputTokens = 180, .CacheReadTokens = 2048});
    if (call < 2) {
      auto [batch_ctx, batch] = service.Start(turn_ctx, "tool.batch", {.Kind = "tool_batch"});
      for (int tool = 0; tool < 2; ++tool) {
        auto [call_ctx, tool_call] = service.Start(
            batch_ctx, "tool.call",
            {.Kind = "tool",
             .Attributes = {{"velmar.tool_name", tool == 0 ? "read_file" : "run_command"},
                            {"velmar.tool_call_id", "call_" + n + "_" + std::to_string(call * 2 + tool)}}});
        auto [exec_ctx, execute] =
            service.Start(call_ctx, "tool.execute",
                          {.Kind = "tool_execute", .Attributes = {{"velmar.execution_attempt", 1}}});
        execute->End(obs::kStatusSucceeded, "", std::nullopt);
        tool_call->SetAttributes({{"velmar.permission_allowed", true}});
        tool_call->End(obs::kStatusSucceeded, "", std::nullopt);
      }
      batch->End(obs::kStatusSucceeded, "", std::nullopt);
    }
    turn->End(obs::kStatusSucceeded, "", std::nullopt);
  }
  run->End(obs::kStatusSucceeded, "", std::nullopt);
  return traceIDOf(*run);
}

int64_t pagesInUse(const std::string& path) {
  auto db = store::Connection::Open(path, {});
  if (!db) return 0;
  int64_t bytes = 0;
  (void)db->Query(
      "SELECT (page_count - freelist_count) * page_size FROM pragma_page_count(), pragma_freelist_count(), "
      "pragma_page_size()",
      {}, [&](const store::Row& row) {
        bytes = row.Int64(0);
        return base::Ok();
      });
  return bytes;
}

struct Figures {
  double stored_per_trace = 0;
  double answered_per_trace = 0;
};

template <class Make>
Figures measure(int traces, Make make, const std::string& kept) {
  testsupport::TempDir dir;
  const std::string path = kept.empty() ? dir.File("observability.db") : kept;
  auto made = obs::NewService({.Path = path}, {.Logger = logging::NewLogger("error", "text", nullptr)});
  obs::RecordingService& service = *made.Service;
  service.SetScopeChecker([](const base::Context&, const std::vector<obs::Scope>& scopes) {
    std::map<std::string, bool> visible;
    for (const obs::Scope& scope : scopes) visible[scope.Key()] = true;
    return base::Result<std::map<std::string, bool>>(visible);
  });
  const base::Context ctx = base::Context::Background();
  (void)service.Flush(ctx);
  const int64_t empty = pagesInUse(path);
  std::vector<std::string> ids;
  for (int i = 0; i < traces; ++i) {
    ids.push_back(make(service, i));
    // The queue holds 4096 facts; the writer catches up between runs as it does in use.
    if (i % 64 == 63) (void)service.Flush(ctx);
  }
  (void)service.Flush(ctx);
  size_t answered = 0;
  for (const std::string& id : ids) {
    if (auto snapshot = service.Snapshot(ctx, id)) answered += obs::Encode(*snapshot).size();
    if (auto events = service.Events(ctx, id, 0, 500)) answered += obs::Encode(*events).size();
  }
  (void)service.Close();
  const int64_t stored = pagesInUse(path) - empty;
  return {static_cast<double>(stored) / traces, static_cast<double>(answered) / traces};
}

void print(const char* label, const Figures& f) {
  std::printf("  %-16s stored %8.0f B/trace   answered (reference) %8.0f B/trace   ratio %.2fx\n", label,
              f.stored_per_trace, f.answered_per_trace, f.stored_per_trace / f.answered_per_trace);
}

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  using namespace velmar;
  const int requests = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1000;
  const std::string keep = argc > 3 ? argv[3] : "";
  const Figures request = measure(requests, requestTrace, keep.empty() ? "" : keep + "/request.db");
  const Figures run = measure(runs, runTrace, keep.empty() ? "" : keep + "/run.db");
  std::printf("diagnostics storage, %d request traces and %d run traces (15 spans each)\n", requests, runs);
  print("request trace", request);
  print("run trace", run);
  const double per_day = request.stored_per_trace * kUIPollsPerSecond * 86400;
  std::printf("  open web UI alone: %.1f MB a day, the 1 GiB cap reached after %.1f days\n", per_day / 1e6,
              kCapBytes / per_day);
  return 0;
}
