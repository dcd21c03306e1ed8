// Poller: the one loop that long-polls the iLink API for the bot's new messages, saves the poll
// cursor before anything is routed (a message is fetched once, whatever becomes of its routing),
// hands each message to the Router and sends the router's replies (slash commands, the notice to a
// sender waiting for the chairman's confirmation) back to the chat.
//
// Pauses (on the injected clock): none after a poll that brought messages, IdleDelay after an
// empty one, and after failed polls ErrorBackoff doubling up to MaxErrorBackoff (3, 6, 12, 24, 48,
// then 60 s); one success resets the sequence. A login expiry reported by the API disconnects the
// channel and ends the loop. A message the router fails on is logged and the batch goes on.
//
// Lifecycle: Start runs a loop in a thread of its own when a token is held and none runs; Stop ends
// it without waiting (its request is cancelled); Shutdown stops and joins every loop, so it must
// come before the store closes. A loop that ends clears the running mark only while it is its own.
// Thread-safety: Start, Stop and Shutdown from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/logging/logger.h"
#include "internal/store/settings_store.h"
#include "internal/weixin/channel_state.h"
#include "internal/weixin/client.h"
#include "internal/weixin/router.h"

namespace velmar::weixin {

struct PollerOptions {
  store::SettingsStore* Settings = nullptr;
  const ChannelState* State = nullptr;
  std::shared_ptr<Router> Route;
  std::shared_ptr<const Client> ILink;
  const base::Clock* Clock = nullptr;  // null: the system clock
  logging::Logger Logger;
  std::string WorkspacePath;  // handed to the router
  base::Duration IdleDelay = std::chrono::seconds(1);
  base::Duration ErrorBackoff = std::chrono::seconds(3);     // zero or less: 3 s
  base::Duration MaxErrorBackoff = std::chrono::seconds(60);  // zero or less: 60 s
};

// The pause after the given number of consecutive failures (at least 1).
base::Duration BackoffAfter(int consecutive_errors, base::Duration first, base::Duration max);

class Poller {
 public:
  explicit Poller(PollerOptions options);
  ~Poller();  // Shutdown
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  bool Start(const base::Context& ctx);
  void Stop();
  void Shutdown();
  bool Running() const;

  struct Fetched {
    size_t Messages = 0;
    bool Stop = false;
  };
  // One poll; the error of a failure to read settings, fetch or save the cursor.
  base::Result<Fetched> FetchOnce(const base::Context& ctx);

 private:
  struct Loop {
    std::jthread Thread;
    std::atomic<bool> Ended{false};
  };
  void loop(const base::Context& ctx, uint64_t id, Loop* self);
  base::Status saveChannels(const base::Context& ctx,
                            const std::function<base::Result<domain::ChannelSettings>(domain::ChannelSettings)>& change);

  PollerOptions options_;
  logging::Logger log_;
  mutable std::mutex mu_;  // guards everything below
  base::CancelFunc cancel_;
  bool running_ = false;
  uint64_t current_ = 0;  // the running loop's number
  std::list<Loop> loops_;  // started loops, joined when ended or at Shutdown
};

}  // namespace velmar::weixin
