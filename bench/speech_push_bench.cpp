// The spoken reply's forwarding delay: 50 audio deltas 10 ms apart from the loopback stand-in of
// the realtime synthesis service, through the speech push (synthesis client, live bus) and the
// conversation stream of the local API to a raw-socket stream client, against the same frames
// written straight to a loopback stream. Prints p50 and p99 of the delay from a delta leaving the
// stand-in (or a frame leaving the direct server) to its frame's arrival at the client, for both
// paths, and their ratio.
//
// Usage: velmar_bench_speech_push [ROUNDS]   (default 5 rounds of 50 deltas per path)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/die.h"
#include "internal/assembly/local_api.h"
#include "internal/events/memory_bus.h"
#include "internal/httpserver/server.h"
#include "internal/speech/run_speech_push.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/synthesis_standin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace {

using namespace velmar;
using Clock = std::chrono::steady_clock;
using store::testing::At;

constexpr int kDeltas = 50;
constexpr auto kDeltaInterval = std::chrono::milliseconds(10);
constexpr size_t kDeltaBytes = 4800;  // 100 ms of 24 kHz 16-bit mono

using bench::Die;

// Reads a server-sent event stream until n frames of the given event type arrived; the arrival
// time of each, in order.
std::vector<Clock::time_point> readFrames(testsupport::RawHttpConn& conn, std::string_view type, int n) {
  const std::string marker = "event: " + std::string(type) + "\n";
  std::vector<Clock::time_point> arrived;
  std::string pending;
  while (static_cast<int>(arrived.size()) < n) {
    auto chunk = conn.ReadChunk(std::chrono::seconds(30));
    if (!chunk || chunk->empty()) Die("the stream ended early");
    const Clock::time_point at = Clock::now();
    pending += *chunk;
    for (size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
      if (pending.substr(0, end + 1).find(marker) != std::string::npos) arrived.push_back(at);
      pending.erase(0, end + 2);
    }
  }
  return arrived;
}

std::vector<double> delaysMicros(const std::vector<Clock::time_point>& sent,
                                 const std::vector<Clock::time_point>& arrived) {
  std::vector<double> out;
  for (size_t i = 0; i < std::min(sent.size(), arrived.size()); ++i) {
    out.push_back(std::chrono::duration<double, std::micro>(arrived[i] - sent[i]).count());
  }
  return out;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// Through velmar: the stand-in, the push and the conversation stream.
std::vector<double> throughThePush(int rounds) {
  auto standin = testsupport::SynthesisStandIn::Start();
  if (!standin) Die("stand-in: " + standin.error().Text());
  std::vector<testsupport::SynthesisStep> steps;
  for (int i = 0; i < kDeltas; ++i) steps.push_back(testsupport::SynthesisStep::Delta(std::string(kDeltaBytes, 'a')));
  steps.push_back(testsupport::SynthesisStep::Done());
  (*standin)->SetScript({.OnCommit = steps, .DeltaInterval = kDeltaInterval});

  testsupport::TempDir dir;
  std::shared_ptr<store::SQLiteStore> state = testsupport::OpenTestStore(dir);
  if (!state) Die("store");
  const base::Context ctx;
  if (!state->CreateConversation(ctx, store::testing::MakeConversation("conv-1"))) Die("conversation");
  auto bus = std::make_shared<events::MemoryBus>();
  std::ostringstream discarded;
  auto api = assembly::LocalAPI::New({.Store = state, .Bus = bus, .Logger = logging::NewLogger("error", "text", &discarded)});
  auto routes = api->Routes();
  if (!routes) Die("routes: " + routes.error().Text());
  httpserver::Server server(std::move(*routes));
  auto addr = server.Listen("127.0.0.1", "0");
  if (!addr) Die("listen: " + addr.error().Text());
  std::thread serving([&] { (void)server.Serve(); });

  const std::map<std::string, std::string> vars = {{"VELMAR_TTS_API_KEY", "k"},
                                                   {"VELMAR_TTS_ENDPOINT", (*standin)->URL()}};
  config::Env env{.LookupEnv = [&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  }};
  speech::RunSpeechPush push({.Settings = state,
                              .Runs = state,
                              .Messages = state,
                              .Live = bus,
                              .Env = &env,
                              .Log = logging::NewLogger("error", "text", &discarded)});

  std::vector<double> delays;
  for (int round = 0; round < rounds; ++round) {
    const std::string id = "run-" + std::to_string(round);
    const std::string turn = "turn-" + id;
    if (!state->CreateConversationTurnWithMessage(
            ctx, store::testing::MakeTurn(turn, "conv-1", "leader", At(1)),
            store::testing::MakeMessage("ask-" + id, "conv-1", "leader", domain::kRoleUser, turn, At(1))) ||
        !state->CreateRun(ctx, store::testing::MakeRun(id, "conv-1", "leader", turn, domain::kRunCompleted, At(2)))) {
      Die("run");
    }
    domain::Message reply = store::testing::MakeMessage("reply-" + id, "conv-1", "leader", domain::kRoleAssistant, turn, At(3));
    reply.RunID = id;
    if (!state->AddMessage(ctx, reply)) Die("reply");

    auto conn = testsupport::RawHttpConn::Dial(*addr);
    if (!conn || !conn->SendRequest("GET", "/api/conversations/conv-1/events", {{"Accept", "text/event-stream"}})) {
      Die("stream");
    }
    if (!conn->ReadHeader()) Die("stream header");
    // The stream is subscribed once its header is out; the push starts after that.
    std::thread pushing([&] { (void)push.Push(ctx, id); });
    std::vector<Clock::time_point> arrived = readFrames(*conn, "speech.audio.chunk", kDeltas);
    pushing.join();
    auto session = (*standin)->Sessions().at(static_cast<size_t>(round));
    for (double d : delaysMicros(session.DeltaSentAt, arrived)) delays.push_back(d);
  }
  server.Close();
  serving.join();
  return delays;
}

// Straight over loopback: the same frames written to a stream by a bare handler.
std::vector<double> straight(int rounds) {
  std::mutex mu;  // guards sent
  std::condition_variable all_sent;  // signalled with each entry of sent
  std::vector<Clock::time_point> sent;
  const std::string frame = "event: speech.audio.chunk\ndata: " + std::string(kDeltaBytes * 4 / 3 + 120, 'A') + "\n\n";
  auto server = testsupport::LoopbackServer::Start([&](httpserver::Request&, httpserver::ResponseWriter& w) {
    w.Headers().Set("Content-Type", "text/event-stream");
    w.WriteHeader(200);
    w.Flush();
    for (int i = 0; i < kDeltas; ++i) {
      if (i > 0) std::this_thread::sleep_for(kDeltaInterval);
      (void)w.Write(frame);
      w.Flush();
      std::lock_guard lock(mu);
      sent.push_back(Clock::now());
      all_sent.notify_all();
    }
  });
  if (!server) Die("server: " + server.error().Text());
  std::vector<double> delays;
  for (int round = 0; round < rounds; ++round) {
    {
      std::lock_guard lock(mu);
      sent.clear();
    }
    auto conn = testsupport::RawHttpConn::Dial((*server)->Addr());
    if (!conn || !conn->SendRequest("GET", "/", {}) || !conn->ReadHeader()) Die("direct stream");
    std::vector<Clock::time_point> arrived = readFrames(*conn, "speech.audio.chunk", kDeltas);
    // The last frame can arrive before its handler noted its sending; a note made after the next
    // round's start would shift that round's pairs.
    std::unique_lock lock(mu);
    if (!all_sent.wait_for(lock, std::chrono::seconds(30), [&] { return sent.size() >= static_cast<size_t>(kDeltas); })) {
      Die("the direct stream's handler did not finish");
    }
    for (double d : delaysMicros(sent, arrived)) delays.push_back(d);
  }
  return delays;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::vector<double> pushed = throughThePush(rounds);
  const std::vector<double> direct = straight(rounds);
  const double p50 = percentile(pushed, 0.5), p99 = percentile(pushed, 0.99);
  const double d50 = percentile(direct, 0.5), d99 = percentile(direct, 0.99);
  std::printf("speech push, %zu chunks: p50 %.0f us, p99 %.0f us\n", pushed.size(), p50, p99);
  std::printf("straight loopback, %zu frames: p50 %.0f us, p99 %.0f us\n", direct.size(), d50, d99);
  std::printf("ratio: p50 %.1fx, p99 %.1fx\n", p50 / d50, p99 / d99);
  return 0;
}
