// TinyProxy: a real HTTP proxy (the tinyproxy program) on a free loopback port, for tests of the
// proxy rule. It runs in the foreground as a child process with a configuration and a log of its
// own in a temporary folder, accepts clients from 127.0.0.1 only, allows CONNECT to any port, and
// is stopped when the value goes away. Its log lines name every request it handled
// ("Request (file descriptor 5): GET http://... HTTP/1.1", "... CONNECT 127.0.0.1:443 HTTP/1.1"),
// and requests it forwards carry a "Via" field naming tinyproxy.
//
// Thread-safety: one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "internal/base/result.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace velmar::testsupport {

class TinyProxy {
 public:
  // The program's path, or nullopt when tinyproxy is not installed.
  static std::optional<std::string> Program();
  // Starts it and waits until it accepts connections.
  static base::Result<std::unique_ptr<TinyProxy>> Start();
  ~TinyProxy();

  // This machine's host name when it resolves to 127.0.0.1 alone, else nullopt: a peer on loopback
  // reached by a name that the environment's proxy rule does not send direct, as a remote host's
  // name would be, while tinyproxy can still reach it.
  static std::optional<std::string> LoopbackHostName();

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Everything logged so far.
  std::string Log() const;
  // How many tunnels to host_port ("name:port") it was asked for so far.
  size_t Tunnels(std::string_view host_port) const;

 private:
  TinyProxy() = default;
  TempDir dir_;
  int port_ = 0;
  std::optional<ChildProcess> process_;
};

}  // namespace velmar::testsupport
