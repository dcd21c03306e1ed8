// GET /health through the local API's whole middleware chain (request log, Host check, diagnostics
// split, cross-origin layer, router) on our HTTP server, against a minimal server in the same run:
// one thread per connection answering every request with a canned response. Each client keeps its
// connection alive and sends one request after another; the ratio tells what the server and the
// chain cost over reading and writing the bytes. A third column serves the same canned answer from
// our HTTP server without the chain, so that the chain's own share shows apart from the server's.
// Last, GET /v1/conversations over 10 connections with request observation on (every request a
// span stored in observability.db) against off (inert spans), in the same run: six rounds of each,
// and the ratio of their sums.
//
// Usage: velmar_bench_http_chain [seconds per measurement, default 2]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/assembly/local_api.h"
#include "internal/base/context.h"
#include "internal/httpserver/server.h"
#include "internal/observability/recording_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace {

using Clock = std::chrono::steady_clock;

int Listener(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 512) != 0) std::abort();
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// The baseline: reads requests and answers each one with the same bytes.
class MinimalServer {
 public:
  MinimalServer() : listen_fd_(Listener(port_)) {
    accept_thread_ = std::thread([this] {
      for (;;) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mu_);
        conns_.push_back(fd);
        threads_.emplace_back([fd] { Serve(fd); });
      }
    });
  }
  ~MinimalServer() {
    shutdown(listen_fd_, SHUT_RDWR);
    close(listen_fd_);
    accept_thread_.join();
    std::lock_guard lock(mu_);
    for (int fd : conns_) shutdown(fd, SHUT_RDWR);
    for (auto& t : threads_) t.join();
    for (int fd : conns_) close(fd);
  }
  int port() const { return port_; }

 private:
  static void Serve(int fd) {
    static constexpr std::string_view kAnswer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"status\":\"ok\"}\n";
    std::string pending;
    char buf[8192];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
        pending.erase(0, end + 4);
        if (write(fd, kAnswer.data(), kAnswer.size()) != static_cast<ssize_t>(kAnswer.size())) return;
      }
    }
  }

  int port_ = 0;
  int listen_fd_;
  std::thread accept_thread_;
  std::mutex mu_;  // guards conns_ and threads_ against the accept thread
  std::vector<int> conns_;
  std::vector<std::thread> threads_;
};

// Our HTTP server on a free loopback port, serving until destroyed.
class OurServer {
 public:
  explicit OurServer(velmar::httpserver::Handler handler) : server_(std::move(handler)) {
    auto bound = server_.Listen("127.0.0.1", "0");
    if (!bound) std::abort();
    port_ = std::atoi(bound->substr(bound->rfind(':') + 1).c_str());
    serving_ = std::thread([this] { (void)server_.Serve(); });
  }
  ~OurServer() {
    server_.Close();
    serving_.join();
  }
  int port() const { return port_; }

 private:
  velmar::httpserver::Server server_;
  int port_ = 0;
  std::thread serving_;
};

// One keep-alive client: sends a request, reads the whole answer, again until the deadline.
// Returns the number of answers, or -1 when a request failed.
long RunClient(int port, const std::string& target, Clock::time_point deadline) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  std::string pending;
  char buf[8192];
  long answers = 0;
  while (Clock::now() < deadline) {
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) break;
    for (;;) {
      const size_t head_end = pending.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const size_t at = pending.find("Content-Length: ");
        if (at == std::string::npos || at > head_end) {
          close(fd);
          return -1;
        }
        const size_t total = head_end + 4 + std::strtoul(pending.c_str() + at + 16, nullptr, 10);
        if (pending.size() >= total) {
          if (pending.compare(9, 3, "200") != 0) {
            close(fd);
            return -1;
          }
          pending.erase(0, total);
          ++answers;
          break;
        }
      }
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        close(fd);
        return -1;
      }
      pending.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return answers;
}

double RequestsPerSecond(int port, int connections, std::chrono::duration<double> length,
                         const std::string& target = "/health") {
  std::vector<std::thread> clients;
  std::atomic<long> total = 0;
  std::atomic<bool> failed = false;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(length);
  for (int i = 0; i < connections; ++i) {
    clients.emplace_back([&] {
      const long n = RunClient(port, target, deadline);
      if (n < 0) failed = true;
      total += n < 0 ? 0 : n;
    });
  }
  for (auto& t : clients) t.join();
  if (failed) {
    std::fprintf(stderr, "a request failed\n");
    std::exit(1);
  }
  return static_cast<double>(total) / std::chrono::duration<double>(Clock::now() - start).count();
}

// Requests answered, the wall time they took and the CPU time the process spent meanwhile.
struct Phase {
  double requests = 0;
  double seconds = 0;
  double cpu_seconds = 0;

  double PerSecond() const { return requests / seconds; }
  double CPUMicrosPerRequest() const { return cpu_seconds * 1e6 / requests; }
  Phase& operator+=(const Phase& other) {
    requests += other.requests;
    seconds += other.seconds;
    cpu_seconds += other.cpu_seconds;
    return *this;
  }
};

double ProcessCPUSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Phase MeasurePhase(int port, int connections, std::chrono::duration<double> length,
                   const std::string& target) {
  const double cpu_before = ProcessCPUSeconds();
  const auto start = Clock::now();
  const double per_second = RequestsPerSecond(port, connections, length, target);
  Phase phase;
  phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  phase.cpu_seconds = ProcessCPUSeconds() - cpu_before;
  phase.requests = per_second * phase.seconds;
  return phase;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  using namespace velmar;

  std::ostringstream discarded;
  auto api_server = assembly::LocalAPI::New({.Logger = logging::NewLogger("error", "text", &discarded)});
  auto handler = api_server->Routes();
  if (!handler) return 1;
  OurServer chain(std::move(*handler));
  OurServer bare([](httpserver::Request&, httpserver::ResponseWriter& w) {
    w.Headers().Set("Content-Type", "application/json");
    (void)w.Write("{\"status\":\"ok\"}\n");
  });
  MinimalServer minimal;

  const std::chrono::duration<double> length(seconds);
  std::printf("GET /health, keep-alive, %.1f s per measurement\n", seconds);
  std::printf("%12s %14s %14s %14s %14s %14s\n", "connections", "minimal req/s", "server req/s", "chain req/s",
              "chain/minimal", "chain/server");
  for (int connections : {1, 10, 100}) {
    const double base = RequestsPerSecond(minimal.port(), connections, length);
    const double server_only = RequestsPerSecond(bare.port(), connections, length);
    const double through_chain = RequestsPerSecond(chain.port(), connections, length);
    std::printf("%12d %14.0f %14.0f %14.0f %14.2f %14.2f\n", connections, base, server_only, through_chain,
                through_chain / base, through_chain / server_only);
  }

  testsupport::TempDir dir;
  std::shared_ptr<store::SQLiteStore> state = testsupport::OpenTestStore(dir.File("state.db"), "");
  const logging::Logger quiet = logging::NewLogger("error", "text", &discarded);
  auto recorder = observability::NewService({.Path = dir.File("observability.db")}, {.Logger = quiet}).Service;
  auto inert = observability::NewService({.Enabled = false}, {.Logger = quiet}).Service;
  auto observed_api = assembly::LocalAPI::New(
      {.Store = state, .ObservabilityScopes = state, .Logger = quiet, .Observability = recorder.get()});
  auto inert_api = assembly::LocalAPI::New(
      {.Store = state, .ObservabilityScopes = state, .Logger = quiet, .Observability = inert.get()});
  auto observed_handler = observed_api->Routes();
  auto inert_handler = inert_api->Routes();
  if (!observed_handler || !inert_handler) return 1;
  OurServer observed(std::move(*observed_handler));
  OurServer unobserved(std::move(*inert_handler));
  // The two sides take turns, each round in the other order, so that what else the machine runs
  // meanwhile weighs on both alike. The CPU time a request costs the whole process (clients,
  // server and the diagnostics writer) shows what the observation itself adds.
  constexpr int kRounds = 6;
  Phase off_total;
  Phase on_total;
  // Each phase starts once the writer has stored what the last one queued, so that none works
  // through the backlog of another.
  auto measure = [&](int port) {
    auto [bounded, release] = base::WithTimeout(base::Context::Background(), std::chrono::minutes(1));
    if (auto flushed = recorder->Flush(bounded); !flushed) {
      std::fprintf(stderr, "the diagnostics writer did not catch up\n");
      std::exit(1);
    }
    release();
    return MeasurePhase(port, 10, length, "/v1/conversations");
  };
  std::printf("\nGET /v1/conversations, 10 keep-alive connections, %d rounds\n%14s %14s %14s %14s %14s\n",
              kRounds, "off req/s", "on req/s", "on/off", "off CPU us/req", "on CPU us/req");
  for (int round = 0; round < kRounds; ++round) {
    Phase off;
    Phase on;
    if (round % 2 == 0) {
      off = measure(unobserved.port());
      on = measure(observed.port());
    } else {
      on = measure(observed.port());
      off = measure(unobserved.port());
    }
    std::printf("%14.0f %14.0f %14.2f %14.1f %14.1f\n", off.PerSecond(), on.PerSecond(),
                on.PerSecond() / off.PerSecond(), off.CPUMicrosPerRequest(), on.CPUMicrosPerRequest());
    off_total += off;
    on_total += on;
  }
  std::printf("%14s %14s %14s %14s %14s %14s\n%14.0f %14.0f %14.2f %14.1f %14.1f %14lld\n", "mean off",
              "mean on", "on/off", "off CPU us/req", "on CPU us/req", "dropped", off_total.PerSecond(),
              on_total.PerSecond(), on_total.PerSecond() / off_total.PerSecond(),
              off_total.CPUMicrosPerRequest(), on_total.CPUMicrosPerRequest(),
              static_cast<long long>(recorder->Status().DroppedRecords));
  return 0;
}
