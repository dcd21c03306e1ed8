// Live transcription's forwarding delay: 100 ms PCM frames, paced as a microphone sends them, on
// one live connection through velmar's endpoint (browser socket, handler, recognition client) to the
// loopback stand-in of the recognition service, against the same frames through a direct loopback
// WebSocket relay on the same layer. Prints p50 and p99 of the delay from the client's send to the
// stand-in's receipt, for both paths, and their ratio.
//
// Usage: velmar_bench_live_transcription [SECONDS]   (default 30 of audio per path)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/die.h"
#include "internal/api/audio/routes.h"
#include "internal/api/server.h"
#include "internal/httpserver/websocket.h"
#include "tests/support/loopback_server.h"
#include "tests/support/memory_settings.h"
#include "tests/support/recognition_standin.h"

namespace {

using namespace velmar;
using Clock = std::chrono::steady_clock;
using httpserver::WebSocket;
using httpserver::WebSocketMessageType;

constexpr size_t kFrameBytes = 3200;  // 100 ms of 16 kHz 16-bit mono
constexpr auto kFrameInterval = std::chrono::milliseconds(100);

using bench::Die;

std::string frame(uint32_t sequence) {
  std::string data(kFrameBytes, '\0');
  std::memcpy(data.data(), &sequence, sizeof sequence);
  return data;
}

// Sends the frames paced in real time over ws; the send time of each.
std::vector<Clock::time_point> sendFrames(WebSocket& ws, int frames) {
  std::vector<Clock::time_point> sent;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    std::this_thread::sleep_until(start + i * kFrameInterval);
    sent.push_back(Clock::now());
    if (!ws.Write(base::Context(), WebSocketMessageType::kBinary, frame(static_cast<uint32_t>(i))))
      Die("send failed");
  }
  return sent;
}

// Delays in microseconds, matched by the sequence number each frame carries.
std::vector<double> delays(const std::vector<Clock::time_point>& sent,
                           const testsupport::RecognitionSession& session) {
  std::vector<double> out;
  for (const auto& received : session.Frames) {
    if (!received.Binary || received.Data.size() < 4) continue;
    uint32_t sequence;
    std::memcpy(&sequence, received.Data.data(), sizeof sequence);
    if (sequence >= sent.size()) continue;
    out.push_back(std::chrono::duration<double, std::micro>(received.At - sent[sequence]).count());
  }
  std::sort(out.begin(), out.end());
  return out;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int frames = seconds * 10;

  auto standin =
      testsupport::RecognitionStandIn::Start({.OnFinish = {testsupport::RecognitionStep::Result("好", true),
                                                           testsupport::RecognitionStep::TaskFinished()}});
  if (!standin) Die(standin.error().Text());

  // velmar's live endpoint behind the API's middleware.
  auto settings = std::make_shared<testsupport::MemorySettings>();
  settings->Update([](domain::Settings& s) { s.Transcription.APIKey = "k"; });
  const std::string endpoint = (*standin)->URL();
  auto routes = std::make_shared<api::audio::AudioRoutes>(api::audio::AudioRoutesDeps{
      .Settings = settings,
      .Env = {.LookupEnv = [endpoint](std::string_view name) -> std::optional<std::string> {
        if (name == "VELMAR_TRANSCRIPTION_ENDPOINT") return endpoint;
        return std::nullopt;
      }}});
  api::Server server({.Groups = {routes}});
  auto handler = server.Routes();
  if (!handler) Die(handler.error().Text());
  auto velmar_http = testsupport::LoopbackServer::Start(*handler);
  if (!velmar_http) Die(velmar_http.error().Text());

  // The baseline: a relay that forwards each message to its own connection to the stand-in.
  auto relay = testsupport::LoopbackServer::Start([&](httpserver::Request& r, httpserver::ResponseWriter& w) {
    auto in = httpserver::AcceptWebSocket(r, w);
    if (!in) return;
    auto out = httpserver::DialWebSocket(r.Context(), endpoint, {.Headers = {{"Authorization", "Bearer k"}}});
    if (!out) return;
    for (;;) {
      auto message = (*in)->Read(r.Context());
      if (!message || !(*out)->Write(r.Context(), message->Type, message->Data)) break;
    }
    (void)(*out)->Close(httpserver::kWebSocketNormalClosure, "");
  });
  if (!relay) Die(relay.error().Text());

  std::printf("%d frames of %zu bytes every %lld ms per path\n", frames, kFrameBytes,
              static_cast<long long>(kFrameInterval.count()));

  auto live = httpserver::DialWebSocket(
      base::Context(), "ws://" + (*velmar_http)->Addr() + "/api/audio/transcriptions/stream");
  if (!live) Die(live.error().Text());
  std::vector<Clock::time_point> velmar_sent = sendFrames(**live, frames);
  if (!(*live)->Write(base::Context(), WebSocketMessageType::kText, R"({"type":"stop"})")) Die("stop failed");
  while ((*live)->Read(base::Context())) {
  }
  auto velmar_session = (*standin)->EndedSession(0);
  if (!velmar_session) Die(velmar_session.error().Text());

  auto direct = httpserver::DialWebSocket(base::Context(), "ws://" + (*relay)->Addr() + "/");
  if (!direct) Die(direct.error().Text());
  std::vector<Clock::time_point> relay_sent = sendFrames(**direct, frames);
  (void)(*direct)->Close(httpserver::kWebSocketNormalClosure, "");
  auto relay_session = (*standin)->EndedSession(1);
  if (!relay_session) Die(relay_session.error().Text());

  const std::vector<double> through_velmar = delays(velmar_sent, *velmar_session);
  const std::vector<double> through_relay = delays(relay_sent, *relay_session);
  auto report = [](const char* name, const std::vector<double>& d) {
    std::printf("%-22s frames %4zu  p50 %8.1f us  p99 %8.1f us\n", name, d.size(), percentile(d, 0.50),
                percentile(d, 0.99));
  };
  report("velmar live endpoint", through_velmar);
  report("direct loopback relay", through_relay);
  const double relay_p50 = percentile(through_relay, 0.50);
  const double relay_p99 = percentile(through_relay, 0.99);
  std::printf("ratio velmar/relay      p50 %.2f  p99 %.2f\n",
              relay_p50 > 0 ? percentile(through_velmar, 0.50) / relay_p50 : 0,
              relay_p99 > 0 ? percentile(through_velmar, 0.99) / relay_p99 : 0);
  return through_velmar.size() == static_cast<size_t>(frames) &&
                 through_relay.size() == static_cast<size_t>(frames)
             ? 0
             : 1;
}
