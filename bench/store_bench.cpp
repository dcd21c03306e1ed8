// Appending one event-sized row to the state database: the write every streamed model event (tool
// calls, usage, final messages) costs a run, through the store's connection lock, in WAL mode with
// synchronous=NORMAL, one autocommitted insert per event.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar {
namespace {

// 500 bytes of JSON, shaped like a stored tool-call event.
std::string SampleEventJson(const std::string& run_id, const std::string& conversation_id) {
  constexpr size_t kSize = 500;
  const std::string tail = R"("},"createdAt":"2025-03-01T08:15:30.1234567+08:00"})";
  std::string json =
      R"({"id":"evt-000000000000000000000000","runId":")" + run_id + R"(","conversationId":")" +
      conversation_id +
      R"(","type":"tool.call","payload":{"toolCallId":"call-1","name":"read_file","arguments":)"
      R"({"path":"src/main.cpp","limit":200},"text":")";
  json += std::string(kSize - json.size() - tail.size(), 'x');
  return json + tail;
}

void BM_AppendEventRow(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "velmar-store-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  auto opened = store::NewSQLiteStoreWithConfig(dir + "/state.db", "");
  if (!opened) {
    state.SkipWithError(opened.error().Text().c_str());
    return;
  }
  store::SQLiteStore& st = **opened;
  const std::string run_id = domain::NewID("run");
  const std::string conversation_id = domain::NewID("conv");
  const std::string value_json = SampleEventJson(run_id, conversation_id);

  for (auto _ : state) {
    auto inserted = st.WithConnection(base::Context::Background(), [&](store::Connection& conn) {
      return conn.Exec(
          "INSERT INTO events (id, run_id, conversation_id, type, value_json, created_at) VALUES (?, ?, ?, "
          "?, ?, ?)",
          {domain::NewID("evt"), run_id, conversation_id, "tool.call", value_json,
           store::timeString(base::Time::Now())});
    });
    if (!inserted) {
      state.SkipWithError(inserted.error().Text().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(value_json.size()) * state.iterations());

  (void)st.Close();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_AppendEventRow);

}  // namespace
}  // namespace velmar

BENCHMARK_MAIN();
