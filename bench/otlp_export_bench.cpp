// What remote export costs the work it watches: spans ended at 2,000 per second for 20 seconds on
// each of two services side by side, one with remote export off and one exporting to a collector
// that never answers (a loopback receiver that holds every request). The two take turns span by
// span, so that both see the same load of the machine. Printed: the 99th percentile of the time
// `End` takes on each, and their ratio; the goal is at most 1.1, since export never blocks the
// caller.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "internal/observability/recording_service.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSpansPerSecond = 2000;
constexpr auto kDuration = 20s;

struct Subject {
  testsupport::TempDir dir;
  std::unique_ptr<observability::RecordingService> service;
  std::vector<double> end_micros;
};

std::unique_ptr<Subject> subject(bool remote, const std::string& endpoint) {
  auto out = std::make_unique<Subject>();
  const std::map<std::string, std::string> env = {{"OTEL_EXPORTER_OTLP_ENDPOINT", endpoint}};
  observability::NewServiceResult made = observability::NewService(
      {.Path = out->dir.File("observability.db"), .Version = "bench", .RemoteEnabled = remote},
      {.Logger = logging::NewLogger("error", "text", nullptr),
       .Env = [env](std::string_view name) -> std::optional<std::string> {
         auto found = env.find(std::string(name));
         if (found == env.end()) return std::nullopt;
         return found->second;
       }});
  made.Service->SetScopeChecker([](const base::Context&, const std::vector<observability::Scope>& scopes) {
    std::map<std::string, bool> visible;
    for (const auto& scope : scopes) visible[scope.Key()] = true;
    return base::Result<std::map<std::string, bool>>(visible);
  });
  out->service = std::move(made.Service);
  return out;
}

void endOne(Subject& s) {
  auto [ctx, span] = s.service->Start(base::Context::Background(), "tool.call",
                                      {.Kind = "tool",
                                       .Purpose = "chat",
                                       .Root = true,
                                       .Attributes = {{"velmar.tool_name", "read_file"}, {"velmar.tool_call_id", "c1"}}});
  const auto began = Clock::now();
  span->End("succeeded", "", std::nullopt);
  s.end_micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
}

double p99(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() * 99 / 100];
}

}  // namespace
}  // namespace velmar

int main() {
  using namespace velmar;
  auto receiver = testsupport::StubServer::Start();
  if (!receiver) {
    std::fprintf(stderr, "receiver: %s\n", receiver.error().Text().c_str());
    return 1;
  }
  for (const char* route : {"POST /v1/traces", "POST /v1/metrics"}) {
    (*receiver)->SetDefault(route, testsupport::StubAnswer::StallBeforeHeaders());
  }
  auto off = subject(false, (*receiver)->URL());
  auto stalled = subject(true, (*receiver)->URL());

  // Each service gets kSpansPerSecond; one span of each per interval.
  const auto interval = std::chrono::nanoseconds(std::chrono::seconds(1)) / kSpansPerSecond;
  const auto count = static_cast<size_t>(kDuration / interval);
  auto next = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    std::this_thread::sleep_until(next);
    next += interval;
    if (i % 2 == 0) {
      endOne(*off);
      endOne(*stalled);
    } else {
      endOne(*stalled);
      endOne(*off);
    }
  }
  const double off_p99 = p99(off->end_micros);
  const double stalled_p99 = p99(stalled->end_micros);
  const int64_t failures = stalled->service->Status().ExportFailures;
  std::printf("%d spans/s on each service for %lld s\n", kSpansPerSecond, static_cast<long long>(kDuration.count()));
  std::printf("  remote export off:                 End p99 %8.2f us\n", off_p99);
  std::printf("  never-answering collector:         End p99 %8.2f us (%lld failed exports)\n", stalled_p99,
              static_cast<long long>(failures));
  std::printf("  ratio (goal <= 1.1x):              %.2fx\n", stalled_p99 / off_p99);
  (void)stalled->service->Close();
  (void)off->service->Close();
  (*receiver)->Close();
  return 0;
}
