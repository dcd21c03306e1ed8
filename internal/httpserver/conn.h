// Conn: a raw client connection taken over from the HTTP server with ResponseWriter::Hijack, for
// protocols that leave HTTP behind after the request (WebSocket).
//
// The Conn owns the socket and closes it when destroyed. Bytes the server had already read beyond
// the request (a client may send its first frames right after the upgrade request) come first from
// Read and are visible through Buffered. Closing the server shuts a live Conn down too (its reads
// and writes fail), so a loop serving it ends; the owner still destroys it.
//
// Thread-safety: Read, Write and Close belong to the owning thread; Shutdown may be called from
// any thread at any time to wake a blocked Read or Write.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::httpserver {

// What the protocol that took a connection over tells the layers that handed the connection on
// (the request log): the status it answered the request with (a WebSocket's 101; 0 until it did),
// and the bytes of data its session carried to the client, as that protocol counts them (a
// WebSocket: its messages' data). Updated and read from any thread.
struct TakeoverReport {
  std::atomic<int> status{0};
  std::atomic<uint64_t> bytes_sent{0};
};

class Conn {
 public:
  // An empty Conn with no connection; Read and Write fail.
  Conn();
  Conn(Conn&&) noexcept;
  Conn& operator=(Conn&&) noexcept;
  ~Conn();

  bool Valid() const;
  // The peer as "host:port".
  const std::string& RemoteAddr() const;
  // Bytes read by the server past the request that Read has not returned yet.
  std::string_view Buffered() const;
  // The report of this connection's takeover, shared by whoever holds it; null for an empty Conn.
  std::shared_ptr<TakeoverReport> Report() const;

  // Blocks until at least one byte is available and returns how many were copied into buf (at
  // most size); 0 at the end of the stream. Fails when the connection broke or was shut down.
  base::Result<size_t> Read(char* buf, size_t size);
  // Writes all of data, blocking until the kernel took it.
  base::Status Write(std::string_view data);
  // Shuts both directions down: blocked and later Read/Write calls return at once.
  void Shutdown();
  // Closes the socket now; the Conn becomes empty.
  void Close();

  // Package-internal: the state the server hands over, defined in conn_internal.h.
  struct Impl;
  explicit Conn(std::unique_ptr<Impl> impl);
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmar::httpserver
