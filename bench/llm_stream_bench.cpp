// The model stream's cost per chunk: parsing server-sent events into chunks, the observed stream
// on top, and a whole call over a loopback socket compared with reading that socket raw.
//
//   BM_ParseEvents            line reader + event decoder over bytes in memory (chunks/s)
//   BM_ObservedStream         the observed stream over a provider that hands out ready chunks
//   BM_LoopbackBurst/Raw      a burst of events read with recv() and counted (the floor)
//   BM_LoopbackBurst/Stack    the same burst through libcurl, the chat client and the observed stream
//   BM_LoopbackLockstep/...   one event at a time, the server waiting until the reader has it:
//                             time_per_chunk is the delivery latency; Stack minus Raw is what our
//                             layers add per chunk
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/text.h"
#include "internal/httpclient/line_reader.h"
#include "internal/llm/observed_stream.h"
#include "internal/llm/openai/client.h"
#include "internal/llm/openai/event_decoder.h"
#include "internal/observability/memory_service.h"

namespace velmar {
namespace {

// One whole server-sent event: a single data line with JSON, then the blank line that ends it. The
// JSON holds no newline, so "\n\n" occurs exactly once per event, which ReadRaw relies on for
// counting. Event(7) carries the text "token 7 ".
std::string Event(int i) {
  return R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,"model":"bench",)"
         R"("choices":[{"index":0,"delta":{"content":"token )" +
         std::to_string(i) + R"( "},"finish_reason":null}]})" + "\n\n";
}

class MemoryReader : public httpclient::Reader {
 public:
  // Keeps a reference, not a copy, so the string must outlive the reader.
  explicit MemoryReader(const std::string& data) : data_(data) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    // At the end of the data this is 0, returned as a successful empty read. 40,000 bytes come out
    // as 16384, 16384, 7232 and then 0.
    const size_t k = std::min(n, std::min<size_t>(16384, data_.size() - off_));  // socket-sized reads
    std::memcpy(buf, data_.data() + off_, k);
    off_ += k;
    return k;
  }

 private:
  const std::string& data_;
  size_t off_ = 0;
};

void BM_ParseEvents(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string body;
  for (int i = 0; i < n; ++i) body += Event(i);
  body += "data: [DONE]\n\n";
  int64_t chunks = 0;
  for (auto _ : state) {
    // The reader's offset only moves forward, so each pass needs a new one.
    MemoryReader reader(body);
    httpclient::LineReader lines(reader);
    llm::openai::EventDecoder decoder;
    std::deque<llm::Chunk> queue;
    for (;;) {
      auto line = lines.Next();
      if (!line || !*line) break;
      std::string_view l = **line;
      // Skips the blank lines that separate events.
      if (!l.starts_with("data:")) continue;
      std::string_view payload = base::TrimSpace(l.substr(5));
      if (payload == "[DONE]") break;
      (void)decoder.Decode(base::Context::Background(), payload, queue);
      chunks += static_cast<int64_t>(queue.size());
      // Emptied after each event, so that the size added above covers only that event's chunks.
      queue.clear();
    }
  }
  state.SetItemsProcessed(chunks);
  state.SetBytesProcessed(static_cast<int64_t>(body.size()) * state.iterations());
}
BENCHMARK(BM_ParseEvents)->Arg(2000);

class ReadyProvider : public llm::Stream {
 public:
  explicit ReadyProvider(int n) : left_(n) {}
  base::Result<llm::Chunk> Recv() override {
    // The counter drops on each call, even the one that fails this test. With n = 2, the calls
    // that see 2 and 1 return text, the one that sees 0 leaves -1 and returns the done chunk, and
    // later calls report the end of the stream.
    if (left_-- > 0) return llm::Chunk{.Type = "text", .Text = "token "};
    if (left_ == -1) return llm::Chunk{.Type = "done", .Usage = {{"prompt_tokens", 10}}};
    return base::Fail(llm::kEndOfStream);
  }
  base::Status Close() override { return base::Ok(); }

 private:
  int left_;
};

void BM_ObservedStream(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  observability::MemoryService service;
  int64_t chunks = 0;
  for (auto _ : state) {
    // The second benchmark argument picks the service: 0 passes null, 1 the in-memory one, so the
    // two rows differ by what observing into a service costs.
    auto observed =
        llm::ObservedStream::Open(base::Context::Background(), state.range(1) ? &service : nullptr,
                                  {.Provider = "bench", .Model = "m"});
    observed->Attach(std::make_unique<ReadyProvider>(n));
    while (observed->Recv()) ++chunks;
    (void)observed->Close();
  }
  state.SetItemsProcessed(chunks);
}
BENCHMARK(BM_ObservedStream)->Args({2000, 0})->Args({2000, 1});

// A loopback server that answers one request per connection with n events, either at once or one
// at a time after each acknowledgement.
class EventServer {
 public:
  EventServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one; getsockname reads it back
    // below.
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Listening starts in the constructor, so a client may connect before the serving thread
    // reaches accept4; the connection waits in the backlog.
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~EventServer() { close(fd_); }
  int Port() const { return port_; }

  // Serves one connection on a thread; acks (if any) gate each event.
  std::thread ServeOne(int n, std::counting_semaphore<>* acks) {
    // The thread uses this object and the semaphore through pointers, so the caller must join it
    // before either goes away.
    return std::thread([this, n, acks] {
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      int one = 1;
      // Without this, small writes could be held back to be merged, which would distort the
      // lockstep latency.
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ReadRequest(c);
      WriteAll(c,
               "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
               "Connection: close\r\n\r\n");
      std::string burst;
      for (int i = 0; i < n; ++i) {
        if (acks != nullptr) {
          // Event i waits for permit i + 1. The reader gives one permit up front and one per event
          // received.
          acks->acquire();
          WriteAll(c, Chunked(Event(i)));
        } else {
          burst += Chunked(Event(i));
          // Bursts go out in pieces of just over 64 KiB; what remains is sent together with the
          // terminator.
          if (burst.size() > 65536) {
            WriteAll(c, burst);
            burst.clear();
          }
        }
      }
      // Takes the permit for the last event, so the ending is sent only once the reader has all n.
      // For n = 500 that makes 501 permits on both sides.
      if (acks != nullptr) acks->acquire();
      WriteAll(c, burst + Chunked("data: [DONE]\n\n") + "0\r\n\r\n");
      char sink[256];
      // Waits for the client to close its side, discarding whatever it still sends, before this
      // side closes.
      while (read(c, sink, sizeof sink) > 0) {
      }
      close(c);
    });
  }

 private:
  static std::string Chunked(const std::string& data) {
    char size[16];
    // HTTP chunk sizes are hexadecimal byte counts: 200 bytes give "c8".
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
  }
  static void WriteAll(int c, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
      // A send may take only part of the data, so the loop resumes at the offset. MSG_NOSIGNAL
      // turns a write to a closed connection into an error instead of a signal that would end the
      // process.
      const ssize_t w = send(c, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (w <= 0) return;
      off += static_cast<size_t>(w);
    }
  }
  static void ReadRequest(int c) {
    std::string req;
    char buf[4096];
    size_t header_end = std::string::npos;
    while (header_end == std::string::npos) {
      const ssize_t r = read(c, buf, sizeof buf);
      if (r <= 0) return;
      req.append(buf, static_cast<size_t>(r));
      // Searches everything received so far, because the marker may be split across two reads.
      header_end = req.find("\r\n\r\n");
    }
    size_t length = 0;
    if (auto p = req.find("Content-Length: "); p != std::string::npos)
      length = std::stoul(req.substr(p + 16));
    // The 4 is the length of the blank-line marker. With a two-byte body, as ReadRaw sends, this
    // waits for header_end + 6 bytes.
    while (req.size() < header_end + 4 + length) {
      const ssize_t r = read(c, buf, sizeof buf);
      if (r <= 0) return;
      req.append(buf, static_cast<size_t>(r));
    }
  }

  int fd_ = -1;
  int port_ = 0;
};

// The floor: the socket read with recv(), events counted by their blank-line endings.
int64_t ReadRaw(int port, int n, std::counting_semaphore<>* acks) {
  const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const std::string req = "POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
  send(c, req.data(), req.size(), MSG_NOSIGNAL);
  // Lets the first event out; without it the server would wait for a permit and this side for
  // data.
  if (acks != nullptr) acks->release();
  int64_t events = 0;
  std::string pending;
  char buf[16384];
  while (events < n) {
    const ssize_t r = recv(c, buf, sizeof buf, 0);
    if (r <= 0) break;
    pending.append(buf, static_cast<size_t>(r));
    size_t pos;
    // One recv may hold several events or part of one; an unfinished tail stays in pending for the
    // next round. The response header does not match, since its line feeds are separated by
    // carriage returns.
    while ((pos = pending.find("\n\n")) != std::string::npos) {
      pending.erase(0, pos + 2);
      if (++events <= n && acks != nullptr) acks->release();
    }
  }
  close(c);
  return events;
}

// Our stack: libcurl, the chat client's line reader and decoder, the observed stream.
int64_t ReadStack(int port, int n, std::counting_semaphore<>* acks) {
  llm::openai::Client chat;
  chat.APIKey = "bench";
  chat.BaseURL = "http://127.0.0.1:" + std::to_string(port) + "/v1";
  auto observed =
      llm::ObservedStream::Open(base::Context::Background(), nullptr, {.Provider = "bench", .Model = "m"});
  llm::Request req;
  req.Model = "m";
  // Given before the request, so the first event is not held back if the call waits for response
  // data.
  if (acks != nullptr) acks->release();
  // The request runs under the observed stream's context, so that stream is opened first and the
  // provider attached afterwards.
  auto provider = chat.Stream(observed->CallContext(), req);
  if (!provider) return 0;
  observed->Attach(std::move(*provider));
  int64_t events = 0;
  for (;;) {
    auto c = observed->Recv();
    // The done chunk ends the loop uncounted, as does an error or the end of the stream.
    if (!c || c->Type == llm::kChunkDone) break;
    if (++events <= n && acks != nullptr) acks->release();
  }
  (void)observed->Close();
  return events;
}

void Loopback(benchmark::State& state, bool stack, bool lockstep) {
  const int n = static_cast<int>(state.range(0));
  EventServer server;
  int64_t chunks = 0;
  for (auto _ : state) {
    // Each run starts with no permits. The join below must come before this goes out of scope, as
    // the server thread still uses it.
    std::counting_semaphore<> acks(0);
    std::thread t = server.ServeOne(n, lockstep ? &acks : nullptr);
    chunks += stack ? ReadStack(server.Port(), n, lockstep ? &acks : nullptr)
                    : ReadRaw(server.Port(), n, lockstep ? &acks : nullptr);
    t.join();
  }
  state.SetItemsProcessed(chunks);
  // Rate and invert together give elapsed time divided by chunks: 5,000 chunks in 0.05 s show as
  // 10 microseconds.
  state.counters["time_per_chunk"] = benchmark::Counter(
      static_cast<double>(chunks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LoopbackBurst_Raw(benchmark::State& s) { Loopback(s, false, false); }
void BM_LoopbackBurst_Stack(benchmark::State& s) { Loopback(s, true, false); }
void BM_LoopbackLockstep_Raw(benchmark::State& s) { Loopback(s, false, true); }
void BM_LoopbackLockstep_Stack(benchmark::State& s) { Loopback(s, true, true); }
// Wall time is used because much of a run is spent waiting on the socket and in the server thread,
// which the main thread's CPU time would miss.
BENCHMARK(BM_LoopbackBurst_Raw)->Arg(5000)->UseRealTime();
BENCHMARK(BM_LoopbackBurst_Stack)->Arg(5000)->UseRealTime();
BENCHMARK(BM_LoopbackLockstep_Raw)->Arg(500)->UseRealTime();
BENCHMARK(BM_LoopbackLockstep_Stack)->Arg(500)->UseRealTime();

}  // namespace
}  // namespace velmar

BENCHMARK_MAIN();
