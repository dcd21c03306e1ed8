// GET /health on keep-alive connections: the running program (velmar started as a user starts it,
// on a fresh home folder, with its whole middleware chain, request log, diagnostics and web UI)
// against a minimal Beast server (a thread per connection, a canned answer), in the same run. Each
// benchmark thread is one client with one connection that sends a request and reads the whole
// answer before the next; the thread counts are the connection counts. items_per_second is
// requests per second over all connections; the last lines give ours over the minimal server's at
// each count (with --benchmark_repetitions, of the medians).
//
// Usage: velmar_bench_http_server [benchmark flags] [PROGRAM]   (the build's velmar by default)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/die.h"
#include "bench/minimal_beast_server.h"
#include "bench/ratio_reporter.h"
#include "bench/running_velmar.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

constexpr std::string_view kRequest = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\n\r\n";

std::string& ProgramPath() {
  static std::string path = VELMAR_BINARY;
  return path;
}

using bench::Die;

// The program in a home folder of its own, until the process ends.
struct OwnVelmar {
  testsupport::TempDir home;
  bench::RunningVelmar program{ProgramPath(), home.path()};
};

const std::string& VelmarAddr() {
  static OwnVelmar server;  // stopped at exit
  return server.program.Addr();
}

const std::string& BeastAddr() {
  static bench::MinimalBeastServer* server = bench::MinimalBeastServer::Start().release();
  static const std::string addr = server->Addr();
  return addr;
}

// One keep-alive connection that sends kRequest and reads one answer with a Content-Length.
class Client {
 public:
  explicit Client(const std::string& addr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::stoi(addr.substr(addr.rfind(':') + 1))));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) std::abort();
  }
  ~Client() { ::close(fd_); }

  // False when the answer was not a whole 200.
  bool RoundTrip() {
    if (::send(fd_, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kRequest.size())) {
      return false;
    }
    for (;;) {
      size_t end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = ContentLength(std::string_view(buf_).substr(0, end));
        if (buf_.size() >= end + 4 + length) {
          bool ok = buf_.starts_with("HTTP/1.1 200");
          buf_.erase(0, end + 4 + length);
          return ok;
        }
      }
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  static size_t ContentLength(std::string_view head) {
    for (std::string_view name : {"Content-Length: ", "content-length: "}) {
      size_t at = head.find(name);
      if (at == std::string_view::npos) continue;
      size_t value = 0;
      std::from_chars(head.data() + at + name.size(), head.data() + head.size(), value);
      return value;
    }
    return 0;
  }

  int fd_ = -1;
  std::string buf_;
};

void Health(benchmark::State& state, const std::string& (*addr)()) {
  Client client(addr());
  for (auto _ : state) {
    if (!client.RoundTrip()) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace
}  // namespace velmar

// The two servers take turns at each connection count, so that a load on the machine that comes
// and goes touches both alike.
int main(int argc, char** argv) {
  for (int connections : {1, 10, 100}) {
    benchmark::RegisterBenchmark("Health/velmar", velmar::Health, velmar::VelmarAddr)
        ->Threads(connections)->UseRealTime()->MinTime(2);
    benchmark::RegisterBenchmark("Health/minimal_beast", velmar::Health, velmar::BeastAddr)
        ->Threads(connections)->UseRealTime()->MinTime(2);
  }
  benchmark::Initialize(&argc, argv);
  if (argc == 2 && argv[1][0] != '-') {
    velmar::ProgramPath() = argv[1];
    argc = 1;
  }
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Started before the first measurement, so that its start-up is in none of them.
  (void)velmar::VelmarAddr();
  // Throughput of ours over the minimal server's: the inverse ratio of their times per request.
  std::vector<velmar::bench::RatioReporter::Ratio> ratios;
  for (int connections : {1, 10, 100}) {
    const std::string suffix = "/min_time:2.000/real_time/threads:" + std::to_string(connections);
    ratios.push_back({"Health/minimal_beast" + suffix, "Health/velmar" + suffix,
                      "velmar / minimal_beast requests per second, " + std::to_string(connections) +
                          " connections (goal at 100: >= 0.9)"});
  }
  velmar::bench::RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
