// The stdio transport: an MCP server run as a child program that reads requests from its standard
// input and writes replies to its standard output, one JSON object a line.
//
// A stdioClient starts its program on the first request (handshake: "initialize", then the
// "notifications/initialized" notification) and keeps it for the requests that follow. Any failed
// request (start, handshake, write, read, an unreadable line, an error reply, a cancellation)
// stops the program; the next request starts a new one. After the idle time-out without a
// successful request (measured on the clock it is given) the program is sent end-of-input, and
// killed if it has not ended 2 seconds later. The armed idle stop holds the client: its program
// keeps running until then although nobody else holds the client any more. stop() ends the program
// for good: a request in flight fails at once, later ones fail with "mcp server NAME was stopped".
//
// Environment: a server configured by the user gets this program's environment, then its Env
// items, then the PassEnv variables that are set here (the last of equal names wins, names
// compared as the system does); a restricted one (a plugin's) gets exactly its Env items.
//
// Thread-safety: every operation may be called from any thread. One lock spans a whole request,
// so the calls to one server run one at a time in the order they get the lock; a caller waiting
// for the lock is not released by its context. A request whose context ends while the server
// works kills the program and fails with the context's error.
//
// Ownership: the clock is borrowed and must outlive the client.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/mcp/rpc.h"
#include "internal/mcp/tool.h"
#include "internal/platform/environment_list.h"

namespace velmar::mcp {

inline constexpr std::chrono::minutes kStdioIdleTimeout{15};
inline constexpr std::chrono::seconds kStdioExitGrace{2};

// The environment the server's program gets, as "NAME=value" entries; own is this program's.
// Names are compared by the rule of names (on Windows without regard to case), both where a later
// entry replaces an earlier one and where a PassEnv name is looked up in own.
std::vector<std::string> commandEnvironment(const domain::McpServerSettings& server, const std::vector<std::string>& own,
                                            platform::EnvNameCase names = platform::kBuildEnvNameCase);

class stdioSession;

class stdioClient final : public rpcServerClient, public std::enable_shared_from_this<stdioClient> {
 public:
  // A non-positive idle_timeout keeps the program until a failure or close.
  static std::shared_ptr<stdioClient> New(domain::McpServerSettings server, std::chrono::nanoseconds idle_timeout,
                                          const base::Clock& clock = base::SystemClock());
  ~stdioClient() override;

  // The raw result of the reply to method.
  base::Result<std::optional<base::Json>> request(const base::Context& ctx, std::string_view method,
                                                  const base::AnyJson& params);
  // Stops the program if one runs.
  void close();
  // Stops the program, a request in flight included, and refuses every later request.
  void stop() override;

 private:
  stdioClient(domain::McpServerSettings server, std::chrono::nanoseconds idle_timeout, const base::Clock& clock);

  base::Result<std::optional<base::Json>> operation(const base::Context& ctx, std::string_view method,
                                                    const base::AnyJson& params) override {
    return request(ctx, method, params);
  }

  base::Status startLocked(const base::Context& ctx);
  base::Result<std::optional<base::Json>> requestLocked(const base::Context& ctx, std::string_view method,
                                                        const base::AnyJson& params);
  void closeLocked();
  void resetIdleTimerLocked();
  void idleTimerFired(uint64_t version);

  const domain::McpServerSettings server_;
  const std::chrono::nanoseconds idle_timeout_;
  const base::Clock& clock_;
  // Ended by stop(); a request waits on it beside its caller's context.
  base::Context stopping_;
  base::CancelFunc stop_;

  std::mutex mu_;  // spans every request; guards session_, idle_timer_, idle_version_, stopped_
  std::unique_ptr<stdioSession> session_;
  base::Clock::Timer idle_timer_;
  uint64_t idle_version_ = 0;  // tells a stale idle timer from the current one
  bool stopped_ = false;
};

}  // namespace velmar::mcp
