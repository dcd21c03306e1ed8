// Export to a collector stand-in: a loopback receiver of POST /v1/traces and /v1/metrics whose
// recorded bodies are decoded with the generated OTLP messages (and once by protoc itself).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "internal/observability/metrics.h"
#include "internal/observability/otlp_messages.pb.h"
#include "internal/observability/recording_service.h"
#include "tests/support/state_wait.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"

namespace velmar::observability {
namespace {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::string, std::less<>>;
using testsupport::StubAnswer;

constexpr std::string_view kTraces = "POST /v1/traces";
constexpr std::string_view kMetrics = "POST /v1/metrics";

std::map<std::string, std::string> textAttributes(const google::protobuf::RepeatedPtrField<otlp::KeyValue>& kvs) {
  std::map<std::string, std::string> out;
  for (const otlp::KeyValue& kv : kvs) out[kv.key()] = kv.value().string_value();
  return out;
}

class OTLPExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testsupport::StubServer::Start();
    ASSERT_TRUE(started) << started.error().Text();
    receiver_ = std::move(*started);
    receiver_->SetDefault(std::string(kTraces), StubAnswer::Body(200, "", "application/x-protobuf"));
    receiver_->SetDefault(std::string(kMetrics), StubAnswer::Body(200, "", "application/x-protobuf"));
    env_ = {{"OTEL_EXPORTER_OTLP_ENDPOINT", receiver_->URL()}};
  }

  // The service with remote export on towards the receiver; reads of the environment are noted.
  std::unique_ptr<RecordingService> Open(bool remote = true, const base::Clock* clock = nullptr) {
    NewServiceResult made = NewService({.Path = dir_.File("observability.db"), .Version = "1.5.0",
                                        .RemoteEnabled = remote},
                                       {.Clock = clock, .Env = [this](std::string_view name) -> std::optional<std::string> {
                                          std::lock_guard lock(read_mu_);
                                          read_.insert(std::string(name));
                                          auto found = env_.find(name);
                                          if (found == env_.end()) return std::nullopt;
                                          return found->second;
                                        }});
    EXPECT_FALSE(made.Error.has_value());
    return std::move(made.Service);
  }

  static void EndSpan(RecordingService& service, std::string_view name, Meta meta,
                      std::string_view status = kStatusSucceeded) {
    auto [ctx, span] = service.Start(base::Context::Background(), name, std::move(meta));
    span->End(status, "", std::nullopt);
  }

  // Every span of every recorded traces request, with the request's resource attributes.
  struct Received {
    std::map<std::string, std::string> resource;
    std::vector<otlp::Span> spans;
  };
  Received ReceivedSpans() {
    Received out;
    for (const auto& request : receiver_->Requests(kTraces)) {
      otlp::ExportTraceServiceRequest decoded;
      EXPECT_TRUE(decoded.ParseFromString(request.body));
      for (const auto& rs : decoded.resource_spans()) {
        out.resource = textAttributes(rs.resource().attributes());
        for (const auto& ss : rs.scope_spans()) {
          EXPECT_EQ(ss.scope().name(), "velmar/observability");
          out.spans.insert(out.spans.end(), ss.spans().begin(), ss.spans().end());
        }
      }
    }
    return out;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::StubServer> receiver_;
  Env env_;
  std::mutex read_mu_;  // guards read_
  std::set<std::string> read_;
};

TEST_F(OTLPExportTest, RemoteExportOffReadsNoVariableAndExportsNothing) {
  env_["OTEL_EXPORTER_OTLP_PROTOCOL"] = "grpc";
  auto service = Open(/*remote=*/false);
  EndSpan(*service, "run.execute", {.Kind = "run", .Root = true});
  ASSERT_TRUE(service->Flush(base::Context::Background()));
  ASSERT_TRUE(service->Close());
  Status status = service->Status();
  EXPECT_EQ(status.ExportFailures, 0);
  EXPECT_EQ(status.LastError, "");
  EXPECT_FALSE(status.LastExportAt.has_value());
  EXPECT_TRUE(status.LastCommitAt.has_value());
  EXPECT_TRUE(read_.empty());
  EXPECT_TRUE(receiver_->Requests().empty());
}

TEST_F(OTLPExportTest, ARefusedEnvironmentLeavesLocalDiagnosticsWorking) {
  const Env cases[] = {{}, {{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector.example:4318"}}};
  for (const Env& env : cases) {
    env_ = env;
    auto service = Open();
    EndSpan(*service, "run.execute", {.Kind = "run", .Root = true});
    ASSERT_TRUE(service->Flush(base::Context::Background()));
    Status status = service->Status();
    EXPECT_EQ(status.LastError, "远程观测导出未能初始化");
    EXPECT_EQ(status.ExportFailures, 1);
    EXPECT_TRUE(status.LocalHealthy);
    EXPECT_TRUE(status.LastCommitAt.has_value());
    ASSERT_TRUE(service->Close());
  }
  EXPECT_TRUE(receiver_->Requests().empty());
}

TEST_F(OTLPExportTest, EndedSpansArriveWithTheResourceAndOnlyExportedAttributes) {
  env_["OTEL_RESOURCE_ATTRIBUTES"] = "service.name=x,team=y";
  auto service = Open();
  auto [run_ctx, run] = service->Start(base::Context::Background(), "HTTP cloud.relay",
                                       {.Kind = "http", .Purpose = "cloud_relay", .Root = true,
                                        .Attributes = {{"http.request.method", "POST"}, {"http.route", "cloud_relay"}}});
  auto [tool_ctx, tool] = service->Start(run_ctx, "tool.call",
                                         {.Kind = "tool", .Purpose = "chat",
                                          .Attributes = {{"velmar.tool_name", "read_file"},
                                                         {"velmar.tool_call_id", "call_1"},
                                                         {"tool_name", "read_file"}}});
  auto [model_ctx, model] = service->Start(run_ctx, "gen_ai.request",
                                           {.Kind = "model", .Attributes = {{"gen_ai.request.model", "m1"},
                                                                            {"velmar.requested_model", "p/m1"}}});
  model->End(kStatusFailed, "timeout", Usage{.InputTokens = 12, .OutputTokens = -1});
  tool->End(kStatusSucceeded, "", std::nullopt);
  run->End(kStatusSucceeded, "", std::nullopt);

  ASSERT_TRUE(testsupport::Eventually([&] { return ReceivedSpans().spans.size() == 3; }));
  Received got = ReceivedSpans();
  EXPECT_EQ(receiver_->Requests(kTraces).front().Header("Content-Type"), "application/x-protobuf");
  EXPECT_EQ(got.resource["service.name"], "velmar");
  EXPECT_EQ(got.resource["service.version"], "1.5.0");
  EXPECT_EQ(got.resource["service.instance.id"].size(), 36u);
  EXPECT_EQ(got.resource["os.type"], "linux");
  EXPECT_EQ(got.resource["host.arch"], "amd64");
  EXPECT_EQ(got.resource["team"], "y");

  const std::set<std::string> exportable = {
      "error.type", "http.route", "http.request.method", "http.response.status_code", "gen_ai.provider.name",
      "gen_ai.request.model", "gen_ai.operation.name", "gen_ai.response.model", "gen_ai.request.reasoning.level",
      "gen_ai.response.finish_reasons", "velmar.attempt", "velmar.iteration", "velmar.tool_name",
      "velmar.headers_ms", "velmar.tool_count", "velmar.first_text_ms", "velmar.message_count",
      "velmar.queue_wait_ms", "velmar.retry_delay_ms", "velmar.first_output_ms", "velmar.usage_available",
      "velmar.execution_attempt", "velmar.permission_allowed", "velmar.request_duration_ms",
      "velmar.context_tokens_after", "velmar.context_tokens_before", "velmar.purpose",
      "gen_ai.usage.input_tokens", "gen_ai.usage.output_tokens", "gen_ai.usage.cache_read.input_tokens",
      "gen_ai.usage.reasoning.output_tokens"};
  std::map<std::string, otlp::Span> by_name;
  for (const otlp::Span& span : got.spans) {
    by_name[span.name()] = span;
    ASSERT_GT(span.attributes_size(), 0);
    EXPECT_EQ(span.attributes(0).key(), "velmar.purpose") << span.name();
    for (const otlp::KeyValue& kv : span.attributes()) EXPECT_TRUE(exportable.contains(kv.key())) << kv.key();
    EXPECT_EQ(span.trace_id().size(), 16u);
    EXPECT_EQ(span.span_id().size(), 8u);
    EXPECT_GE(span.end_time_unix_nano(), span.start_time_unix_nano());
  }
  const otlp::Span& relay = by_name["HTTP cloud.relay"];
  EXPECT_EQ(textAttributes(relay.attributes())["velmar.purpose"], "other");
  EXPECT_EQ(textAttributes(relay.attributes())["http.route"], "cloud_relay");
  EXPECT_EQ(relay.kind(), otlp::Span::SPAN_KIND_SERVER);
  EXPECT_TRUE(relay.parent_span_id().empty());

  const otlp::Span& call = by_name["tool.call"];
  EXPECT_EQ(textAttributes(call.attributes()),
            (std::map<std::string, std::string>{{"velmar.purpose", "chat"}, {"velmar.tool_name", "read_file"}}));
  EXPECT_EQ(call.parent_span_id(), relay.span_id());
  EXPECT_EQ(call.trace_id(), relay.trace_id());
  EXPECT_EQ(call.kind(), otlp::Span::SPAN_KIND_INTERNAL);

  const otlp::Span& request = by_name["gen_ai.request"];
  EXPECT_EQ(request.kind(), otlp::Span::SPAN_KIND_CLIENT);
  EXPECT_EQ(request.status().code(), otlp::Status::STATUS_CODE_ERROR);
  EXPECT_EQ(request.status().message(), "timeout");
  std::map<std::string, otlp::AnyValue> values;
  for (const auto& kv : request.attributes()) values[kv.key()] = kv.value();
  EXPECT_EQ(values["velmar.purpose"].string_value(), "other");
  EXPECT_EQ(values["gen_ai.request.model"].string_value(), "m1");
  EXPECT_EQ(values["error.type"].string_value(), "timeout");
  EXPECT_EQ(values["gen_ai.usage.input_tokens"].int_value(), 12);
  EXPECT_FALSE(values.contains("gen_ai.usage.output_tokens"));
  EXPECT_FALSE(values.contains("velmar.requested_model"));

  ASSERT_TRUE(service->Close());
  EXPECT_EQ(service->Status().ExportFailures, 0);
  EXPECT_TRUE(service->Status().LastExportAt.has_value());
}

// protoc's own reading of a recorded body, without our .proto: the published field numbers.
TEST_F(OTLPExportTest, ProtocDecodesARecordedBodyByTheOTLPFieldNumbers) {
  auto service = Open();
  EndSpan(*service, "run.execute", {.Kind = "run", .Root = true});
  ASSERT_TRUE(receiver_->WaitForCount(kTraces, 1, testsupport::kStateWait));
  ASSERT_TRUE(service->Close());
  const std::string body_path = dir_.File("traces.bin");
  std::ofstream(body_path, std::ios::binary) << receiver_->Requests(kTraces).front().body;
  FILE* pipe = ::popen(("protoc --decode_raw < " + body_path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string decoded;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) decoded.append(buf, n);
  ASSERT_EQ(::pclose(pipe), 0) << decoded;
  // resource_spans 1 { resource 1 { attributes 1 { key 1: "service.name" value 2 { string_value 1 } } } },
  // scope_spans 2 { scope 1 { name 1 } spans 2 { name 5: "run.execute" } }
  for (std::string_view expected :
       {"1 {\n  1 {\n    1 {\n      1: \"service.name\"\n      2 {\n        1: \"velmar\"", "  2 {\n    1 {\n      1: \"velmar/observability\"",
        "    2 {\n", "      5: \"run.execute\""}) {
    EXPECT_NE(decoded.find(expected), std::string::npos) << expected << "\n" << decoded;
  }
}

TEST_F(OTLPExportTest, MetricsLeaveEveryFifteenSecondsAsSumsAndHistograms) {
  base::ManualClock clock(base::Time::Now());
  auto service = Open(true, &clock);
  auto [ctx, run] = service->Start(base::Context::Background(), "run.execute", {.Kind = "run", .Purpose = "chat",
                                                                                .Root = true});
  clock.Advance(250ms);
  run->End(kStatusSucceeded, "", std::nullopt);
  EndSpan(*service, "run.execute", {.Kind = "run", .Purpose = "chat", .Root = true});

  for (size_t round = 1; round <= 2; ++round) {
    // The reader waits for its interval on the clock, at first beside the batch timer of the spans.
    ASSERT_TRUE(clock.WaitForWaiters(round == 1 ? 2 : 1));
    EXPECT_EQ(receiver_->Count(kMetrics), round - 1);
    clock.Advance(15s);
    ASSERT_TRUE(receiver_->WaitForCount(kMetrics, round, testsupport::kStateWait));
  }
  otlp::ExportMetricsServiceRequest decoded;
  ASSERT_TRUE(decoded.ParseFromString(receiver_->Requests(kMetrics).back().body));
  ASSERT_EQ(decoded.resource_metrics_size(), 1);
  EXPECT_EQ(textAttributes(decoded.resource_metrics(0).resource().attributes())["service.name"], "velmar");
  std::map<std::string, otlp::Metric> metrics;
  for (const auto& sm : decoded.resource_metrics(0).scope_metrics()) {
    for (const auto& m : sm.metrics()) metrics[m.name()] = m;
  }
  ASSERT_TRUE(metrics.contains("velmar.run.calls"));
  const otlp::Metric& calls = metrics["velmar.run.calls"];
  EXPECT_EQ(calls.unit(), "{call}");
  ASSERT_TRUE(calls.has_sum());
  EXPECT_TRUE(calls.sum().is_monotonic());
  EXPECT_EQ(calls.sum().aggregation_temporality(), otlp::AGGREGATION_TEMPORALITY_CUMULATIVE);
  ASSERT_EQ(calls.sum().data_points_size(), 1);
  EXPECT_EQ(calls.sum().data_points(0).as_double(), 2);
  EXPECT_EQ(textAttributes(calls.sum().data_points(0).attributes()),
            (std::map<std::string, std::string>{{"purpose", "chat"}, {"status", "succeeded"}}));

  ASSERT_TRUE(metrics.contains("velmar.run.duration"));
  const otlp::Metric& duration = metrics["velmar.run.duration"];
  EXPECT_EQ(duration.unit(), "s");
  ASSERT_TRUE(duration.has_histogram());
  ASSERT_EQ(duration.histogram().data_points_size(), 1);
  const otlp::HistogramDataPoint& point = duration.histogram().data_points(0);
  EXPECT_EQ(point.count(), 2u);
  EXPECT_DOUBLE_EQ(point.sum(), 0.25);
  const std::vector<double> bounds(point.explicit_bounds().begin(), point.explicit_bounds().end());
  EXPECT_EQ(bounds, std::vector<double>(kHistogramBounds.begin(), kHistogramBounds.end()));
  ASSERT_EQ(point.bucket_counts_size(), 21);
  EXPECT_EQ(point.bucket_counts(0), 1u);  // the span that took no time
  EXPECT_EQ(point.bucket_counts(6), 1u);  // 0.25 s
  ASSERT_TRUE(service->Close());
}

TEST_F(OTLPExportTest, AFailingCollectorCountsEachLostBatchAndKeepsTheLastError) {
  receiver_->SetDefault(std::string(kTraces), StubAnswer::Body(500, "down", "text/plain"));
  auto service = Open();
  EndSpan(*service, "run.execute", {.Kind = "run", .Root = true});
  ASSERT_TRUE(testsupport::Eventually([&] { return service->Status().ExportFailures == 1; }));
  EXPECT_EQ(receiver_->Count(kTraces), 1u);  // a 500 is not tried again
  EXPECT_EQ(service->Status().LastError, "远程观测暂时不可用，本地记录不受影响");
  EXPECT_FALSE(service->Status().LastExportAt.has_value());
  const base::Time failed_by = base::Time::Now();

  receiver_->SetDefault(std::string(kTraces), StubAnswer::Body(200, "", "application/x-protobuf"));
  EndSpan(*service, "run.execute", {.Kind = "run", .Root = true});
  ASSERT_TRUE(testsupport::Eventually([&] { return service->Status().LastExportAt.has_value(); }));
  Status status = service->Status();
  EXPECT_GE(status.LastExportAt->UnixNano(), failed_by.UnixNano());
  EXPECT_EQ(status.LastError, "远程观测暂时不可用，本地记录不受影响");
  EXPECT_EQ(status.ExportFailures, 1);
  ASSERT_TRUE(service->Close());
}

TEST_F(OTLPExportTest, AnUnavailableCollectorIsTriedAgainWithinThreeSeconds) {
  const struct {
    std::vector<int> answers;  // then the default
    int fallback;
    size_t attempts;
    int64_t failures;
  } cases[] = {
      {{503}, 200, 2, 0},
      {{429, 502}, 200, 3, 0},
      {{}, 503, 3, 1},  // tried at 0, 1 and 2 seconds, given up before a fourth at 3
  };
  for (const auto& c : cases) {
    SetUp();
    for (int status : c.answers) receiver_->Enqueue(std::string(kTraces), StubAnswer::Body(status, "", "text/plain"));
    receiver_->SetDefault(std::string(kTraces), StubAnswer::Body(c.fallback, "", "text/plain"));
    base::ManualClock clock(base::Time::Now());
    auto service = Open(true, &clock);
    EndSpan(*service, "run.execute", {.Kind = "run", .Root = true});
    // The batch timer, then each retry pause, follow the clock.
    for (size_t attempt = 1; attempt <= c.attempts; ++attempt) {
      ASSERT_TRUE(clock.WaitForWaiters(2));  // the metric reader's interval and the batch's pause
      clock.Advance(1s);
      ASSERT_TRUE(receiver_->WaitForCount(kTraces, attempt, testsupport::kStateWait));
    }
    ASSERT_TRUE(testsupport::Eventually([&] {
      Status s = service->Status();
      return s.ExportFailures == c.failures && (c.failures > 0 || s.LastExportAt.has_value());
    }));
    EXPECT_EQ(receiver_->Count(kTraces), c.attempts);
    ASSERT_TRUE(service->Close());
    EXPECT_EQ(receiver_->Count(kTraces), c.attempts);
  }
}

TEST_F(OTLPExportTest, ShutdownFlushesPendingSpans) {
  auto service = Open();
  for (int i = 0; i < 300; ++i) EndSpan(*service, "tool.call", {.Kind = "tool"});
  ASSERT_TRUE(service->Close());
  EXPECT_EQ(ReceivedSpans().spans.size(), 300u);
  EXPECT_EQ(service->Status().ExportFailures, 0);
}

TEST_F(OTLPExportTest, AReceiverThatNeverAnswersDoesNotHoldShutdownPastItsLimit) {
  receiver_->SetDefault(std::string(kTraces), StubAnswer::StallBeforeHeaders());
  receiver_->SetDefault(std::string(kMetrics), StubAnswer::StallBeforeHeaders());
  base::ManualClock clock(base::Time::Now());
  auto service = Open(true, &clock);
  EndSpan(*service, "run.execute", {.Kind = "run", .Root = true});
  auto [limit, release] = base::WithTimeout(base::Context::Background(), 3s, clock);
  std::optional<base::Status> stopped;
  std::thread shutdown([&] { stopped = service->Shutdown(limit); });
  // The last metric collection hangs on the receiver; only the end of the limit releases it.
  ASSERT_TRUE(receiver_->WaitForCount(kMetrics, 1, testsupport::kStateWait));
  clock.Advance(3s);
  shutdown.join();
  release();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_FALSE(*stopped);
  receiver_->ReleaseStalls();
}

}  // namespace
}  // namespace velmar::observability
