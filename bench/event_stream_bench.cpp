// The conversation stream under load: 10 clients on raw sockets watch one conversation of 10,000
// stored items through our HTTP server, while live events are published at a steady rate. Each
// sample is the time from just before Publish to the moment a client has read the last byte of
// that event's frame. The baseline, in the same run, writes the very same frames straight to 10
// loopback sockets from the publishing thread; the ratio of the p99s tells what the stream (bus,
// catch-up store read per event, de-duplication, chunked HTTP) adds over moving the bytes.
//
// Usage: velmar_bench_event_streams [seconds per measurement, default 30] [events per second,
// default 1000]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/api/event_payload.h"
#include "internal/api/event_streams.h"
#include "internal/api/sse.h"
#include "internal/base/json.h"
#include "internal/events/memory_bus.h"
#include "internal/httpserver/router.h"
#include "internal/httpserver/server.h"
#include "internal/platform/memory_credential_store.h"
#include "internal/store/sqlite_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmar::base::Context;

constexpr int kClients = 10;
constexpr int kStoredItems = 10000;

int64_t NowNanos() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The publish times of the live events, by number.
struct SendTimes {
  explicit SendTimes(size_t n) : at(n) {}
  std::vector<std::atomic<int64_t>> at;
};

// One watching client: reads frames until it has seen the last event, recording, for every frame
// that carries a live event's number ("n"), how long after its publication the frame was complete.
// Replayed frames (with "id:" lines) are counted into replayed.
class Watcher {
 public:
  Watcher(int fd, const SendTimes& sent, size_t expected) : fd_(fd), sent_(sent), expected_(expected) {}
  void Run() {
    std::string pending;
    char buf[65536];
    while (live_seen_ < expected_) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      const int64_t now = NowNanos();
      pending.append(buf, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t end; (end = pending.find("\n\n", start)) != std::string::npos; start = end + 2) {
        const std::string_view frame(pending.data() + start, end - start);
        if (frame.find("\nid: ") != std::string_view::npos || frame.starts_with("id: ")) {
          replayed.fetch_add(1);
          continue;
        }
        const size_t at = frame.find("\"n\":");
        if (at == std::string_view::npos) continue;
        const long number = std::strtol(frame.data() + at + 4, nullptr, 10);
        latencies.push_back(now - sent_.at[static_cast<size_t>(number)].load());
        if (static_cast<size_t>(number) + 1 >= expected_) live_seen_ = expected_;
        ++received;
      }
      pending.erase(0, start);
    }
  }

  std::vector<int64_t> latencies;
  std::atomic<int> replayed = 0;
  size_t received = 0;

 private:
  int fd_;
  const SendTimes& sent_;
  size_t expected_;
  size_t live_seen_ = 0;
};

velmar::domain::Event LiveDelta(size_t n) {
  return {.ID = "bench-" + std::to_string(n),
          .Type = "assistant.delta",
          .RunID = "run-1",
          .ConversationID = "conv-1",
          .Payload = velmar::base::AnyJson{{"delta", "字"}, {"n", n}},
          .CreatedAt = velmar::base::Time::Now()};
}

struct Result {
  double p50_ms = 0;
  double p99_ms = 0;
  size_t received = 0;
};

Result Summarise(std::vector<std::unique_ptr<Watcher>>& watchers) {
  std::vector<int64_t> all;
  Result r;
  for (auto& w : watchers) {
    all.insert(all.end(), w->latencies.begin(), w->latencies.end());
    r.received += w->received;
  }
  std::ranges::sort(all);
  if (all.empty()) return r;
  r.p50_ms = static_cast<double>(all[all.size() / 2]) / 1e6;
  r.p99_ms = static_cast<double>(all[std::min(all.size() - 1, all.size() * 99 / 100)]) / 1e6;
  return r;
}

// Publishes events 0..n-1 at the rate, stamping each just before calling publish.
template <class Publish>
void Pace(size_t n, int rate, SendTimes& sent, Publish publish) {
  const auto start = Clock::now();
  for (size_t i = 0; i < n; ++i) {
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(static_cast<int64_t>(i) * 1000000000 / rate));
    sent.at[i].store(NowNanos());
    publish(i);
  }
}

Result MeasureStream(velmar::store::SQLiteStore& store, size_t n, int rate) {
  auto bus = std::make_shared<velmar::events::MemoryBus>();
  auto router = std::make_shared<velmar::httpserver::Router>();
  if (!router->Register("GET /api/conversations/{id}/events", [&](auto& r, auto& w) {
        velmar::api::streamConversationEvents(w, r, store, *bus, r.PathValue("id"), 0);
      })) {
    std::abort();
  }
  velmar::httpserver::Server server([router](auto& r, auto& w) { router->ServeHTTP(r, w); });
  auto bound = server.Listen("127.0.0.1", "0");
  if (!bound) std::abort();
  const int port = std::atoi(bound->substr(bound->rfind(':') + 1).c_str());
  std::thread serving([&] { (void)server.Serve(); });

  SendTimes sent(n);
  std::vector<std::unique_ptr<Watcher>> watchers;
  std::vector<std::thread> threads;
  std::vector<int> fds;
  const std::string request = "GET /api/conversations/conv-1/events HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(port) + "\r\n\r\n";
  for (int c = 0; c < kClients; ++c) {
    const int fd = Connect(port);
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) std::abort();
    fds.push_back(fd);
    watchers.push_back(std::make_unique<Watcher>(fd, sent, n));
    threads.emplace_back([w = watchers.back().get()] { w->Run(); });
  }
  // Every client has its replay before the clock starts.
  while (std::ranges::any_of(watchers, [](auto& w) { return w->replayed.load() < kStoredItems; })) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const Context ctx;
  Pace(n, rate, sent, [&](size_t i) { (void)bus->Publish(ctx, LiveDelta(i)); });
  // A client that lost events to a full queue never sees the last one: stop waiting after a while.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (int fd : fds) shutdown(fd, SHUT_RDWR);
  for (auto& t : threads) t.join();
  for (int fd : fds) close(fd);
  server.Close();
  serving.join();
  return Summarise(watchers);
}

Result MeasureRawSockets(size_t n, int rate) {
  int port = 0;
  const int listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd, 64) != 0) std::abort();
  socklen_t len = sizeof addr;
  getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);

  SendTimes sent(n);
  std::vector<std::unique_ptr<Watcher>> watchers;
  std::vector<std::thread> threads;
  std::vector<int> client_fds;
  std::vector<int> server_fds;
  for (int c = 0; c < kClients; ++c) {
    const int fd = Connect(port);
    const int accepted = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    client_fds.push_back(fd);
    server_fds.push_back(accepted);
    watchers.push_back(std::make_unique<Watcher>(fd, sent, n));
    threads.emplace_back([w = watchers.back().get()] { w->Run(); });
  }
  Pace(n, rate, sent, [&](size_t i) {
    const velmar::domain::Event event = LiveDelta(i);
    const std::string frame =
        velmar::api::sseFrame(event.Type, 0, velmar::base::EncodeJson(velmar::api::agentEventPayload(event)));
    for (int fd : server_fds) {
      if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) std::abort();
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (int fd : client_fds) shutdown(fd, SHUT_RDWR);
  for (auto& t : threads) t.join();
  for (int fd : client_fds) close(fd);
  for (int fd : server_fds) close(fd);
  close(listen_fd);
  return Summarise(watchers);
}

// A conversation whose stream holds kStoredItems items: a trigger message, then stored events.
std::unique_ptr<velmar::store::SQLiteStore> SeedStore(const std::filesystem::path& dir) {
  auto opened = velmar::store::NewSQLiteStoreWithConfig((dir / "state.db").string(), (dir / "config.yaml").string(),
                                                        std::make_shared<velmar::platform::MemoryCredentialStore>());
  if (!opened) std::abort();
  auto store = std::move(*opened);
  const Context ctx;
  const velmar::base::Time t = velmar::base::Time::Now();
  velmar::domain::Conversation c{.ID = "conv-1", .Kind = "team", .Title = "研发部", .CreatedAt = t, .UpdatedAt = t};
  velmar::domain::ConversationTurn turn{.ID = "turn-1", .ConversationID = "conv-1", .AgentID = "a1",
                                        .Status = "running", .CreatedAt = t};
  velmar::domain::Message message{.ID = "msg-1", .ConversationID = "conv-1", .AgentID = "a1", .Role = "user",
                                  .Content = {{.Type = "text", .Text = "开始"}}, .CreatedAt = t};
  velmar::domain::Run run{.ID = "run-1", .ConversationID = "conv-1", .AgentID = "a1", .TurnID = "turn-1",
                          .Status = "running", .CreatedAt = t};
  if (!store->CreateConversation(ctx, c) || !store->CreateConversationTurnWithMessage(ctx, turn, message) ||
      !store->CreateRun(ctx, run)) {
    std::abort();
  }
  for (int i = 1; i < kStoredItems; ++i) {
    velmar::domain::Event event{.ID = "evt-" + std::to_string(i), .Type = "tool.completed", .RunID = "run-1",
                                .ConversationID = "conv-1",
                                .Payload = velmar::base::AnyJson{{"name", "bash"}, {"content", "ok"}}, .CreatedAt = t};
    if (!store->AppendEvent(ctx, event)) std::abort();
  }
  return store;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int rate = argc > 2 ? std::atoi(argv[2]) : 1000;
  const size_t n = static_cast<size_t>(seconds) * static_cast<size_t>(rate);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velmar-event-stream-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);  // a state folder of one's own
  {
    auto store = SeedStore(dir);
    const Result stream = MeasureStream(*store, n, rate);
    const Result raw = MeasureRawSockets(n, rate);
    std::printf("%d clients, %d stored items, %d live events/s for %d s (%zu events)\n", kClients, kStoredItems, rate,
                seconds, n);
    std::printf("%-28s %10s %10s %14s\n", "", "p50 ms", "p99 ms", "frames read");
    std::printf("%-28s %10.3f %10.3f %9zu/%zu\n", "conversation stream", stream.p50_ms, stream.p99_ms, stream.received,
                n * kClients);
    std::printf("%-28s %10.3f %10.3f %9zu/%zu\n", "raw loopback sockets", raw.p50_ms, raw.p99_ms, raw.received,
                n * kClients);
    std::printf("p99 ratio (stream / raw): %.2f\n", raw.p99_ms > 0 ? stream.p99_ms / raw.p99_ms : 0.0);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
