// The cost of a span to the work it watches, while the diagnostics writer fails every batch at once
// (its database is a folder): eight threads opening spans beside each other against one thread
// alone. Each span takes two attributes and one event. The printed ratio is the time one span
// takes a thread among eight over the time it takes a thread alone; contention in the hand-off to
// the writer shows as a ratio above 1.
//
// Then the span of one API request (its attributes as the request layer gives them) while the
// queue is full, as under a flood of requests, where each of its facts is dropped: what every
// observed request still pays. One thread, then ten beside each other.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "bench/ratio_reporter.h"
#include "internal/observability/recording_service.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

constexpr int kSpansPerThread = 100000;

// One service for every run: the writer behind it finds a folder where its database should be.
observability::RecordingService& failingService() {
  static auto* dir = new testsupport::TempDir();
  static observability::RecordingService* service = [] {
    std::filesystem::create_directories(dir->File("observability.db"));
    observability::NewServiceResult made = observability::NewService(
        {.Path = dir->File("observability.db")}, {.Logger = logging::NewLogger("error", "text", nullptr)});
    return made.Service.release();
  }();
  return *service;
}

void BM_Span(benchmark::State& state) {
  observability::RecordingService& service = failingService();
  const base::Context background = base::Context::Background();
  for (auto _ : state) {
    auto [ctx, span] =
        service.Start(background, "tool.call",
                      {.Kind = "tool",
                       .Root = true,
                       .Attributes = {{"velmar.tool_name", "read_file"}, {"velmar.tool_call_id", "c1"}}});
    span->Event("model.transport_started", {{"velmar.attempt", 1}});
    span->End("succeeded", "", std::nullopt);
  }
}
BENCHMARK(BM_Span)->Iterations(kSpansPerThread)->Threads(1)->UseRealTime();
BENCHMARK(BM_Span)->Iterations(kSpansPerThread)->Threads(8)->UseRealTime();

// A service whose writer takes nothing, with its queue filled.
struct FullQueue {
  testsupport::TempDir dir;
  std::unique_ptr<observability::RecordingService> service;
  std::function<void()> release;

  FullQueue() {
    service = observability::NewService({.Path = dir.File("observability.db"), .QueueSize = 64},
                                        {.Logger = logging::NewLogger("error", "text", nullptr)})
                  .Service;
    release = service->HoldWriter();
    for (int i = 0; i < 64; ++i) (void)service->Start(base::Context::Background(), "fill", {.Root = true});
  }
};

FullQueue& fullQueue() {
  static auto* full = new FullQueue();
  return *full;
}

void BM_RequestSpanInFlood(benchmark::State& state) {
  observability::RecordingService& service = *fullQueue().service;
  auto [request, cancel] = base::WithCancel(base::Context::Background());
  for (auto _ : state) {
    auto [ctx, span] =
        service.Start(request, "HTTP GET",
                      {.Kind = "http", .Purpose = "http", .Attributes = {{"http.request.method", "GET"}}});
    span->SetAttributes({{"http.route", "GET /v1/conversations"}, {"http.response.status_code", 200}});
    span->End("succeeded", "", std::nullopt);
  }
}
BENCHMARK(BM_RequestSpanInFlood)->Iterations(200000)->Threads(1)->UseRealTime();
BENCHMARK(BM_RequestSpanInFlood)->Iterations(200000)->Threads(10)->UseRealTime();

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  velmar::bench::RunBenchmarks(
      &argc, argv,
      {{"BM_Span/iterations:100000/real_time/threads:8", "BM_Span/iterations:100000/real_time/threads:1",
        "eight threads over one, time per span"}});
  // The writers stop before the program's exit takes down what they still release.
  (void)velmar::failingService().Close();
  velmar::fullQueue().release();
  (void)velmar::fullQueue().service->Close();
}
