// What the recording tools show of a recording as it grows: its status (with the segment count)
// and the first transcript page of 20, at 10,000 transcribed segments against at 10, in one run
// (goal: the larger near 1x the smaller), and the status against reading every segment, as the
// status and the page did before. The count walks the recording's index entries without decoding
// a segment; the page decodes only its own 20.
//
// The recordings are written once per process through the store, in one temporary state.db.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/die.h"
#include "bench/ratio_reporter.h"
#include "internal/domain/audio_recording.h"
#include "internal/recording/service.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar {
namespace {

constexpr int kPage = 20;

using bench::Die;

base::Time At(int64_t n) { return base::Time::FromUnix(1772330400 + n, 0); }

struct Recordings {
  Recordings() : state(testsupport::OpenTestStore(dir)), service(nullptr, dir.File("recordings")) {
    service.SetStore(state);
  }
  ~Recordings() { service.Shutdown(); }

  // The ID of a stopped recording of `segments` transcribed segments, written on first use.
  const std::string& With(int segments) {
    std::string& id = ids[segments];
    if (!id.empty()) return id;
    id = "rec-" + std::to_string(segments);
    const base::Context ctx;
    const domain::AudioRecording recording{.ID = id,
                                           .Title = "周会",
                                           .Status = std::string(domain::kRecordingStopped),
                                           .DirectoryPath = dir.File("recordings/" + id),
                                           .AudioPath = dir.File("recordings/" + id + "/audio.wav"),
                                           .StartedAt = At(0),
                                           .StoppedAt = At(segments * 30),
                                           .UpdatedAt = At(segments * 30)};
    if (auto created = state->CreateAudioRecording(ctx, recording); !created) Die(created.error().Text());
    for (int n = 0; n < segments; ++n) {
      const domain::AudioRecordingSegment segment{
          .ID = id + "-seg-" + std::to_string(n),
          .RecordingID = id,
          .Index = n,
          .AudioPath = recording.DirectoryPath + "/segment-" + std::to_string(n) + ".wav",
          .Text = "这一段讨论了登录页的错误日志，以及下周上线前还要补的测试。",
          .StartedAt = At(n * 30),
          .EndedAt = At(n * 30 + 30),
          .CreatedAt = At(n * 30 + 31)};
      if (auto added = state->AddAudioRecordingSegment(ctx, segment); !added) Die(added.error().Text());
    }
    return id;
  }

  testsupport::TempDir dir;
  std::shared_ptr<store::SQLiteStore> state;
  recording::Service service;
  std::map<int, std::string> ids;
};

Recordings& Stored() {
  static Recordings recordings;
  return recordings;
}

void BM_RecordingStatus(benchmark::State& state) {
  Recordings& r = Stored();
  const int segments = static_cast<int>(state.range(0));
  const std::string& id = r.With(segments);
  for (auto _ : state) {
    auto status = r.service.Status({}, id);
    if (!status || status->SegmentCount != segments) Die(status ? "wrong count" : status.error().Text());
    benchmark::DoNotOptimize(*status);
  }
}
BENCHMARK(BM_RecordingStatus)->ArgName("segments")->Arg(10)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// What the status and the page read before: every segment of the recording, decoded.
void BM_ListAllSegments(benchmark::State& state) {
  Recordings& r = Stored();
  const int segments = static_cast<int>(state.range(0));
  const std::string& id = r.With(segments);
  for (auto _ : state) {
    auto listed = r.state->ListAudioRecordingSegments({}, id, 0, -1);
    if (!listed || listed->size() != size_t(segments)) Die(listed ? "wrong list" : listed.error().Text());
    benchmark::DoNotOptimize(*listed);
  }
}
BENCHMARK(BM_ListAllSegments)->ArgName("segments")->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_TranscriptFirstPage(benchmark::State& state) {
  Recordings& r = Stored();
  const int segments = static_cast<int>(state.range(0));
  const std::string& id = r.With(segments);
  for (auto _ : state) {
    auto page = r.service.ReadTranscript({}, id, 0, kPage);
    if (!page || page->Segments.size() != size_t(std::min(segments, kPage))) {
      Die(page ? "wrong page" : page.error().Text());
    }
    benchmark::DoNotOptimize(*page);
  }
}
BENCHMARK(BM_TranscriptFirstPage)
    ->ArgName("segments")
    ->Arg(10)
    ->Arg(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  velmar::bench::RunBenchmarks(
      &argc, argv,
      {
          {"BM_RecordingStatus/segments:10000/real_time", "BM_RecordingStatus/segments:10/real_time",
           "recording status at 10,000 segments / at 10 (goal: near 1)"},
          {"BM_TranscriptFirstPage/segments:10000/real_time", "BM_TranscriptFirstPage/segments:10/real_time",
           "first transcript page at 10,000 segments / at 10 (goal: near 1)"},
          {"BM_RecordingStatus/segments:10000/real_time", "BM_ListAllSegments/segments:10000/real_time",
           "recording status at 10,000 segments / reading them all, as it did"},
      });
  return 0;
}
