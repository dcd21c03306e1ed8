// Publishing one board change to 100 open streams, 10 of which never read (their queues are full,
// so the change is dropped for them), against 100 bare non-waiting queue offers in the same run:
// what the broker adds to the offers it has to make. Both sides let the 90 reading streams take
// what they were offered in each iteration (timed too, as pausing the timer costs more than the
// offers). Reported as the ratio of the medians.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "internal/base/channel.h"
#include "internal/teamtask/dispatch/team_task_events.h"

namespace {

using velmar::teamtask::dispatch::TeamTaskEvent;
using velmar::teamtask::dispatch::TeamTaskEventBroker;

constexpr int kSubscribers = 100;
constexpr int kStalled = 10;

velmar::domain::TeamTask BenchTask() {
  return {.ID = "task-bench",
          .TeamID = "T0002",
          .ConversationID = "conv-t",
          .Title = "看板任务",
          .AcceptanceCriteria = "可以演示",
          .Status = "in_progress",
          .Priority = "normal",
          .Revision = 7};
}

// What the reading streams do between two changes; the stalled ones start full.
void Drain(std::vector<TeamTaskEventBroker::Subscription>& readers) {
  for (auto& reader : readers) {
    while (reader.Events().TryReceive()) {
    }
  }
}

void BM_PublishToSubscribers(benchmark::State& state) {
  TeamTaskEventBroker broker;
  std::vector<TeamTaskEventBroker::Subscription> readers;
  std::vector<TeamTaskEventBroker::Subscription> stalled;
  for (int i = 0; i < kSubscribers - kStalled; ++i) readers.push_back(broker.Subscribe());
  for (int i = 0; i < kStalled; ++i) stalled.push_back(broker.Subscribe());
  const velmar::domain::TeamTask task = BenchTask();
  for (size_t i = 0; i < TeamTaskEventBroker::kQueueCapacity; ++i) broker.Publish(task);
  Drain(readers);
  for (auto _ : state) {
    broker.Publish(task);
    Drain(readers);
  }
}

void BM_BareOffers(benchmark::State& state) {
  std::vector<std::unique_ptr<TeamTaskEventBroker::Queue>> queues;
  for (int i = 0; i < kSubscribers; ++i) {
    queues.push_back(std::make_unique<TeamTaskEventBroker::Queue>(TeamTaskEventBroker::kQueueCapacity));
  }
  const TeamTaskEvent event{.Type = "team_task.changed", .Task = BenchTask()};
  for (int i = kSubscribers - kStalled; i < kSubscribers; ++i) {
    while (queues[i]->TrySend(event)) {
    }
  }
  for (auto _ : state) {
    for (auto& queue : queues) benchmark::DoNotOptimize(queue->TrySend(event));
    for (int i = 0; i < kSubscribers - kStalled; ++i) {
      while (queues[i]->TryReceive()) {
      }
    }
  }
}

BENCHMARK(BM_PublishToSubscribers)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_BareOffers)->UseRealTime()->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
  velmar::bench::RunBenchmarks(
      &argc, argv,
      {{"BM_PublishToSubscribers/repeats:7/real_time_median", "BM_BareOffers/repeats:7/real_time_median",
        "publish to 100 streams (10 never reading) / 100 bare queue offers"}});
  return 0;
}
