// OTLP export of the running velmar program: with "remoteEnabled" on and a collector on loopback
// named by OTEL_EXPORTER_OTLP_ENDPOINT, the spans of its API requests and its metrics arrive at the
// collector stand-in with the program's resource, and the status endpoint counts the exports;
// without an endpoint, export does not start and local diagnostics go on.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "internal/base/json.h"
#include "internal/observability/otlp_messages.pb.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/gunzip.h"
#include "tests/support/http_client.h"
#include "tests/support/state_wait.h"
#include "tests/support/stub_server.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::StubAnswer;

// These keys join method and path, the form in which the stub server takes its default answers and
// looks up its requests. The program is given only the collector's base URL, so a request found
// under one of them also shows that the exporter added the signal's path itself.
constexpr std::string_view kTraces = "POST /v1/traces";
constexpr std::string_view kMetrics = "POST /v1/metrics";

// Only string values come through: string_value() is empty for a value of another type, so a
// number or a boolean shows up as "" under its key. If a key is repeated, the last one wins.
std::map<std::string, std::string> textAttributes(
    const google::protobuf::RepeatedPtrField<observability::otlp::KeyValue>& kvs) {
  std::map<std::string, std::string> out;
  for (const auto& kv : kvs) out[kv.key()] = kv.value().string_value();
  return out;
}

class OTLPExportProgram : public testing::VelmarProgram {
 protected:
  // Run returns a value, so it can't use ASSERT macros. It hands back whether the health check
  // passed, and each test asserts on `serving` before it sends requests.
  struct ChildProcessOrFail {
    testsupport::ChildProcess program;
    bool serving = false;
  };

  void SetUp() override {
    auto started = testsupport::StubServer::Start();
    ASSERT_TRUE(started) << started.error().Text();
    receiver_ = std::move(*started);
    // Zero bytes are a valid protobuf message with all fields at their defaults, so to the
    // exporter this answer is a plain success.
    receiver_->SetDefault(std::string(kTraces), StubAnswer::Body(200, "", "application/x-protobuf"));
    receiver_->SetDefault(std::string(kMetrics), StubAnswer::Body(200, "", "application/x-protobuf"));
    std::filesystem::create_directories(home_.path() / ".velmar");
    // The setting has to be on disk before Run starts the program. The temporary stream closes at
    // the end of the statement, which flushes the file in time.
    std::ofstream(home_.path() / ".velmar" / "config.yaml") << "observability:\n  remoteEnabled: true\n";
  }

  // A run of the program with the environment given beside the offline proxy settings; stopped
  // with SIGTERM by the caller through Stop.
  ChildProcessOrFail Run(std::map<std::string, std::string> env) {
    env["HTTP_PROXY"] = "http://127.0.0.1:9";
    env["HTTPS_PROXY"] = "http://127.0.0.1:9";
    env["NO_PROXY"] = "127.0.0.1,localhost";
    auto [program, health] = StartServing(std::move(env));
    EXPECT_TRUE(health.has_value()) << program.Output();
    return {std::move(program), health.has_value()};
  }

  // SIGTERM left to its default action would end the process without an exit code, so the expected
  // 0 stands for an orderly shutdown.
  void Stop(testsupport::ChildProcess& program) {
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(20s), 0) << program.Output();
  }

  // A failed fetch or an unreadable body yields a default Json, and a failed fetch or a status
  // other than 200 is also recorded as a test failure without ending the test.
  base::Json Status() {
    auto resp = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "GET", "/api/observability/status");
    EXPECT_TRUE(resp && resp->status == 200);
    auto parsed = resp ? base::ParseJson(resp->body) : base::Result<base::Json>(base::Json());
    return parsed ? *parsed : base::Json();
  }

  // Every span received so far, with the resource of the last request that carried one.
  std::vector<observability::otlp::Span> ReceivedSpans(std::map<std::string, std::string>* resource = nullptr) {
    // Spans are appended request by request in the order the receiver lists them, so the size of
    // an earlier result serves as the index where newer spans begin.
    std::vector<observability::otlp::Span> spans;
    for (const auto& request : receiver_->Requests(kTraces)) {
      observability::otlp::ExportTraceServiceRequest decoded;
      EXPECT_TRUE(decoded.ParseFromString(request.body));
      for (const auto& rs : decoded.resource_spans()) {
        // Each resource overwrites the one before. Once an earlier run has been stopped and the
        // new one has exported, the map describes the new run.
        if (resource != nullptr) *resource = textAttributes(rs.resource().attributes());
        for (const auto& ss : rs.scope_spans()) spans.insert(spans.end(), ss.spans().begin(), ss.spans().end());
      }
    }
    return spans;
  }

  std::unique_ptr<testsupport::StubServer> receiver_;
};

TEST_F(OTLPExportProgram, SpansAndMetricsReachTheCollectorOnLoopback) {
  std::string first_instance;
  // Both runs share one receiver and one home directory, which lets the second show that the
  // instance id belongs to the process and isn't kept between starts.
  for (int start = 1; start <= 2; ++start) {
    auto [program, serving] = Run({{"OTEL_EXPORTER_OTLP_ENDPOINT", receiver_->URL()},
                                   {"OTEL_RESOURCE_ATTRIBUTES", "service.name=x,team=y"}});
    ASSERT_TRUE(serving);
    // The receiver still holds the first run's spans, and one of them matches the same name and
    // route. If 5 spans are there now, the search starts at index 5 and can't mistake the old one
    // for the new.
    const size_t before = ReceivedSpans().size();
    auto listed = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "GET", "/api/conversations");
    ASSERT_TRUE(listed && listed->status == 200);

    // The request's span, within a batch interval or two.
    auto requestSpan = [&](std::map<std::string, std::string>* resource) -> std::optional<observability::otlp::Span> {
      auto spans = ReceivedSpans(resource);
      for (size_t i = before; i < spans.size(); ++i) {
        // The span name holds just the method, so other GET requests share it; the route attribute
        // picks out the request made above.
        if (spans[i].name() == "HTTP GET" &&
            textAttributes(spans[i].attributes())["http.route"] == "GET /api/conversations") {
          return spans[i];
        }
      }
      return std::nullopt;
    };
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
    std::map<std::string, std::string> resource;
    while (!requestSpan(&resource) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    // One more look after the loop fills `span` and `resource` together, and still catches a span
    // that came in just as the deadline passed.
    auto span = requestSpan(&resource);
    ASSERT_TRUE(span.has_value()) << program.Output();
    EXPECT_EQ(span->kind(), observability::otlp::Span::SPAN_KIND_SERVER);
    auto attributes = textAttributes(span->attributes());
    EXPECT_EQ(attributes["velmar.purpose"], "http");
    EXPECT_EQ(attributes["http.request.method"], "GET");
    // The environment asked for service.name=x. The program's own name must win over it, while
    // `team`, which the program doesn't set itself, must pass through.
    EXPECT_EQ(resource["service.name"], "velmar");
    EXPECT_EQ(resource["service.version"], "1.5.0");
    EXPECT_EQ(resource["os.type"], "linux");
    EXPECT_EQ(resource["host.arch"], "amd64");
    EXPECT_EQ(resource["team"], "y");
    // A missing id would be read as an empty string and stop the test here, before the comparison
    // between the two starts could pass on it.
    ASSERT_EQ(resource["service.instance.id"].size(), 36u);
    if (start == 1) {
      first_instance = resource["service.instance.id"];
    } else {
      EXPECT_NE(resource["service.instance.id"], first_instance);
    }

    if (start == 1) {
      // The first metric export comes 15 seconds after the start.
      ASSERT_TRUE(receiver_->WaitForCount(kMetrics, 1, testsupport::kStateWait)) << program.Output();
      observability::otlp::ExportMetricsServiceRequest metrics;
      ASSERT_TRUE(metrics.ParseFromString(receiver_->Requests(kMetrics).front().body));
      // The names are pooled over all resources and scopes, so the checks don't depend on how the
      // exporter groups its metrics. They read the first export, which must already hold all
      // three.
      std::set<std::string> names;
      for (const auto& rm : metrics.resource_metrics()) {
        for (const auto& sm : rm.scope_metrics()) {
          for (const auto& m : sm.metrics()) names.insert(m.name());
        }
      }
      EXPECT_TRUE(names.contains("velmar.http.calls"));
      EXPECT_TRUE(names.contains("velmar.http.duration"));
      EXPECT_TRUE(names.contains("velmar.system.heap"));

      base::Json status = Status();
      EXPECT_EQ(status["remoteEnabled"], true);
      // The trace and metric requests were answered with 200, so no failure is counted and
      // lastError is left out of the status altogether.
      EXPECT_EQ(status["exportFailures"], 0);
      EXPECT_TRUE(status.contains("lastExportAt")) << status.dump();
      EXPECT_FALSE(status.contains("lastError")) << status.dump();
    }
    Stop(program);
  }
}

TEST_F(OTLPExportProgram, WithGzipCompressionTheCollectorGetsCompressedBodies) {
  auto [program, serving] =
      Run({{"OTEL_EXPORTER_OTLP_ENDPOINT", receiver_->URL()}, {"OTEL_EXPORTER_OTLP_COMPRESSION", "gzip"}});
  ASSERT_TRUE(serving);
  auto listed = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "GET", "/api/conversations");
  ASSERT_TRUE(listed && listed->status == 200);
  ASSERT_TRUE(receiver_->WaitForCount(kTraces, 1, testsupport::kStateWait)) << program.Output();
  // The wait above guarantees at least one request; with an empty list this loop would pass
  // without checking anything.
  for (const auto& request : receiver_->Requests(kTraces)) {
    EXPECT_EQ(request.Header("Content-Encoding"), "gzip");
    const std::optional<std::string> plain = testsupport::Gunzip(request.body);
    ASSERT_TRUE(plain.has_value()) << "not a gzip body";
    observability::otlp::ExportTraceServiceRequest decoded;
    EXPECT_TRUE(decoded.ParseFromString(*plain));
    EXPECT_GT(decoded.resource_spans_size(), 0);
  }
  Stop(program);
}

TEST_F(OTLPExportProgram, ATimeOutVariableBoundsEachExportToACollectorThatNeverAnswers) {
  // This replaces the answer from SetUp for traces alone. Metrics are still answered with 200, so
  // the failures looked for below come from the trace exports.
  receiver_->SetDefault(std::string(kTraces), StubAnswer::StallBeforeHeaders());
  auto [program, serving] =
      Run({{"OTEL_EXPORTER_OTLP_ENDPOINT", receiver_->URL()}, {"OTEL_EXPORTER_OTLP_TRACES_TIMEOUT", "300"}});
  ASSERT_TRUE(serving);
  auto listed = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "GET", "/api/conversations");
  ASSERT_TRUE(listed && listed->status == 200);
  // Without the variable the first attempt would hold the whole batch's 3 seconds; with it the
  // attempt is given up and the same batch is sent again after the retry pause.
  ASSERT_TRUE(receiver_->WaitForCount(kTraces, 2, testsupport::kStateWait)) << program.Output();
  const auto requests = receiver_->Requests(kTraces);
  // Equal bytes show a second attempt at one batch; a later batch would carry other spans.
  EXPECT_EQ(requests[0].body, requests[1].body);
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
  // The second attempt can arrive before the program has given the batch up and counted the
  // failure, so the status is polled. Further batches may fail meanwhile, hence the check for at
  // least 1.
  while (Status()["exportFailures"] == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  const base::Json status = Status();
  EXPECT_GE(status["exportFailures"].get<int64_t>(), 1) << status.dump();
  EXPECT_EQ(status["lastError"], "远程观测暂时不可用，本地记录不受影响");
  // The held requests are let go before SIGTERM, so that the shutdown needn't spend its 20 seconds
  // on a collector that doesn't answer.
  receiver_->ReleaseStalls();
  Stop(program);
}

TEST_F(OTLPExportProgram, WithoutAnEndpointExportDoesNotStartAndLocalDiagnosticsGoOn) {
  // The config from SetUp still turns remote export on, so remoteEnabled stays true below: it
  // reports the setting, not whether export is running. The failed start itself accounts for the
  // single counted failure.
  auto [program, serving] = Run({});
  ASSERT_TRUE(serving);
  auto listed = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "GET", "/api/conversations");
  ASSERT_TRUE(listed && listed->status == 200);
  base::Json status = Status();
  EXPECT_EQ(status["remoteEnabled"], true);
  EXPECT_EQ(status["lastError"], "远程观测导出未能初始化");
  EXPECT_EQ(status["exportFailures"], 1);
  EXPECT_EQ(status["localHealthy"], true);
  // The request above is stored as a local trace.
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
  size_t traces = 0;
  // The trace may be stored after the response has gone out, so an empty page means asking again
  // until the deadline.
  while (traces == 0 && std::chrono::steady_clock::now() < deadline) {
    auto page = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "GET", "/api/observability/traces?kind=http");
    ASSERT_TRUE(page && page->status == 200);
    auto parsed = base::ParseJson(page->body);
    ASSERT_TRUE(parsed);
    traces = (*parsed)["traces"].size();
    if (traces == 0) std::this_thread::sleep_for(20ms);
  }
  EXPECT_GT(traces, 0u);
  Stop(program);
  // Looking only after the program has ended also covers anything it might send while shutting
  // down. Without a key, the call covers requests to any path.
  EXPECT_TRUE(receiver_->Requests().empty());
}

}  // namespace
}  // namespace velmar
