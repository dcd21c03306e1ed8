// The export path's own work on a full batch: encoding 256 ended spans (each with the attributes a
// model call exports) into an OTLP/HTTP request body, against serializing the same message already
// built, which is what the wire format itself costs. The ratio is what building the message adds.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "internal/observability/batch_span_processor.h"
#include "internal/observability/otlp_encoding.h"
#include "internal/observability/otlp_messages.pb.h"

namespace velmar {
namespace {

namespace obs = observability;

// A full batch whose spans differ only in their times: each starts 1 ns after the one before and
// lasts 400,000,000 ns, or 0.4 s.
std::vector<obs::ExportedSpan> batch() {
  std::vector<obs::ExportedSpan> spans;
  for (size_t i = 0; i < obs::kBatchSpans; ++i) {
    obs::ExportedSpan span{.TraceID = "4bf92f3577b34da6a3ce929d0e0e4736",
                           .SpanID = "00f067aa0ba902b7",
                           .ParentSpanID = "53995c3f42cd8ad8",
                           .Name = "gen_ai.request",
                           .Kind = obs::TelemetrySpanKind::kClient,
                           .StartUnixNano = 1767000000000000000 + static_cast<int64_t>(i),
                           .EndUnixNano = 1767000000400000000 + static_cast<int64_t>(i)};
    // Four strings, three integers and one double, so the encoder meets several value types in
    // each span.
    obs::setTelemetryAttribute(span.Attributes, "velmar.purpose", std::string("chat"));
    obs::setTelemetryAttribute(span.Attributes, "gen_ai.provider.name", std::string("openai"));
    obs::setTelemetryAttribute(span.Attributes, "gen_ai.request.model", std::string("gpt-4.1-mini"));
    obs::setTelemetryAttribute(span.Attributes, "gen_ai.operation.name", std::string("chat"));
    obs::setTelemetryAttribute(span.Attributes, "velmar.message_count", int64_t{12});
    obs::setTelemetryAttribute(span.Attributes, "velmar.first_text_ms", 455.1);
    obs::setTelemetryAttribute(span.Attributes, "gen_ai.usage.input_tokens", int64_t{2400});
    obs::setTelemetryAttribute(span.Attributes, "gen_ai.usage.output_tokens", int64_t{180});
    spans.push_back(std::move(span));
  }
  return spans;
}

// Shared by both benchmarks, so that the two sides of the ratio carry the same resource.
const obs::TelemetryResource kResource = {{"service.name", "velmar"},
                                          {"service.version", "1.5.0"},
                                          {"service.instance.id", "8e2c6f0e-51c1-4f5b-9a57-0e4b0c7d3a11"},
                                          {"os.type", "linux"},
                                          {"host.arch", "amd64"}};

void BM_EncodeBatch(benchmark::State& state) {
  // Built before the timed loop: the measurement covers the encoding, not the making of the spans.
  const std::vector<obs::ExportedSpan> spans = batch();
  for (auto _ : state) benchmark::DoNotOptimize(obs::encodeTraceRequest(kResource, spans));
}
// The repetitions produce the median that main asks for, and their count is part of the reported
// name ("repeats:5"); with another count here alone, the reporter finds no such name and prints no
// ratio.
BENCHMARK(BM_EncodeBatch)->UseRealTime()->Repetitions(5);

// The ratio's denominator: the message exists before timing starts, so each iteration only writes
// it out.
void BM_SerializeBuiltBatch(benchmark::State& state) {
  obs::otlp::ExportTraceServiceRequest built;
  // Parsing the encoder's own output gives a message with the same content as the other benchmark
  // encodes. If that fails, the loop runs no iterations and the reporter leaves out the errored
  // run, and with it the ratio.
  if (!built.ParseFromString(obs::encodeTraceRequest(kResource, batch()))) state.SkipWithError("decode");
  for (auto _ : state) benchmark::DoNotOptimize(built.SerializeAsString());
}
BENCHMARK(BM_SerializeBuiltBatch)->UseRealTime()->Repetitions(5);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  // Numerator first: a result of 1.5 would mean that building the message adds half of the
  // serializing time on top.
  velmar::bench::RunBenchmarks(
      &argc, argv,
      {{"BM_EncodeBatch/repeats:5/real_time_median", "BM_SerializeBuiltBatch/repeats:5/real_time_median",
        "encoding a batch of 256 spans over serializing it built"}});
}
