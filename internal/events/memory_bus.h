// MemoryBus: the in-process fan-out of events to whoever watches a run or a conversation right now
// (the run, conversation and desktop-pet event streams of the local API).
//
// The bus keeps no events. What happened before a watcher subscribed is read from the store's event
// log, from which watchers catch up. It never blocks a publisher: every subscription has a bounded
// queue (kRunSubscriberBuffer places for a run, kConversationSubscriberBuffer for a conversation),
// and an event offered to a full queue is lost for that subscriber alone. A subscriber that falls
// behind is told of in the log once per burst of lost events: the first lost event logs a warning
// (kSubscriberBufferFullWarning, with that event's event_type, run_id and conversation_id), later
// ones are dropped silently until a delivery finds the subscriber's queue less than half full (it
// has caught up), after which the next loss starts a new burst. A slow or stalled subscriber therefore never delays an agent's run
// or the other subscribers, nor floods the log at token rate.
//
// Every delivery shares one immutable copy of the event (an EventPtr) among all its subscribers,
// payload included, whatever their number.
//
// Ownership: one bus per process, created at start-up and shared by the agent runtime and the
// messaging gateway (as their Publisher and LivePublisher) and the API server. A Subscription owns
// its receiving side; it stays a delivery target until it is cancelled (destroying it cancels it).
// A Subscription may outlive the bus; cancelling it then does nothing.
//
// Ordering: a queue keeps the order in which one publishing thread published; events of different
// threads interleave in no fixed order, and the order in which the subscribers of one delivery are
// offered an event is not fixed. Subscribers receive the very event that was published.
//
// Thread-safety: every MemoryBus operation may be called from any thread at any time; publishers
// share the bus's lock, subscribe and cancel hold it alone, and offers are made after it is
// released. A Subscription is read by one thread; Cancel may be called from any thread, any number
// of times.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/channel.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/event.h"
#include "internal/events/publisher.h"
#include "internal/logging/logger.h"

namespace velmar::events {

inline constexpr size_t kRunSubscriberBuffer = 256;
inline constexpr size_t kConversationSubscriberBuffer = 512;
inline constexpr std::string_view kSubscriberBufferFullWarning = "事件订阅者缓冲已满，事件被丢弃";

// One published event as every subscriber of its delivery shares it.
using EventPtr = std::shared_ptr<const domain::Event>;

// The queue of one subscription.
struct EventQueue {
  explicit EventQueue(size_t capacity) : capacity(capacity), events(capacity) {}

  const size_t capacity;
  base::Channel<EventPtr> events;
  // Set by the first event of a burst of lost events, cleared by a delivery that finds the queue
  // less than half full: the burst's one warning is logged by whoever set it.
  std::atomic<bool> losing{false};
};

// The receiving side of one subscription and its cancel function.
class Subscription {
 public:
  Subscription() = default;  // subscribed to nothing
  Subscription(std::shared_ptr<EventQueue> queue, std::function<void()> cancel)
      : queue_(std::move(queue)), cancel_(std::move(cancel)) {}
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Cancel(); }

  // The next event; waits until one arrives, and gives null when ctx ends first. The bus never
  // closes a queue, so a reader always ends its wait through its own context.
  EventPtr Receive(const base::Context& ctx) {
    return queue_ ? queue_->events.Receive(ctx).value_or(nullptr) : nullptr;
  }
  // The next event if one is waiting, else null.
  EventPtr TryReceive() { return queue_ ? queue_->events.TryReceive().value_or(nullptr) : nullptr; }
  // How many events wait in the queue.
  size_t Buffered() const { return queue_ ? queue_->events.Size() : 0; }

  // Stops new deliveries to this queue. Events already offered stay readable; a delivery that had
  // already picked the queue may still put one more event into it. Calling it again does nothing.
  void Cancel() const {
    if (cancel_) cancel_();
  }

 private:
  std::shared_ptr<EventQueue> queue_;
  std::function<void()> cancel_;  // idempotent: removing a queue that is gone does nothing
};

class MemoryBus final : public Publisher, public LivePublisher, public ReplayStore {
 public:
  // Warnings go to the process-wide logger as it is at the time of the warning.
  MemoryBus();
  // Warnings go to logger.
  explicit MemoryBus(logging::Logger logger);
  MemoryBus(const MemoryBus&) = delete;
  MemoryBus& operator=(const MemoryBus&) = delete;
  ~MemoryBus() override = default;

  // Offers the event, without waiting, to every subscriber of its run ID and then, when its
  // conversation ID is not empty, to every subscriber of that conversation. Fails only with the
  // context's error when the context has ended, and then delivers nothing. The three are one
  // operation under the names its callers know it by.
  base::Status Publish(const base::Context& ctx, const domain::Event& event) override;
  base::Status PublishLive(const base::Context& ctx, const domain::Event& event) override;
  base::Status AppendEvent(const base::Context& ctx, const domain::Event& event) override;

  // A new subscription to the events of one run (a queue of kRunSubscriberBuffer places).
  Subscription Subscribe(std::string_view run_id);
  // A new subscription to the events of one conversation (kConversationSubscriberBuffer places).
  Subscription SubscribeConversation(std::string_view conversation_id);

  // The bus keeps no history: an empty list, or the context's error when it has ended. A run's
  // history is the store's ListRunEvents.
  base::Result<std::vector<domain::Event>> ListRunEvents(const base::Context& ctx,
                                                         std::string_view run_id) override;
  // Always empty, whatever was published.
  std::vector<domain::Event> Events() const { return {}; }

 private:
  using QueueSets = std::unordered_map<std::string, std::vector<std::shared_ptr<EventQueue>>>;
  struct State {
    std::shared_mutex mu;  // guards both maps; a set exists only while it holds a queue
    QueueSets run_subscribers;
    QueueSets conversation_subscribers;
  };

  Subscription Add(QueueSets State::*sets, std::string_view id, size_t capacity);
  base::Status Deliver(const base::Context& ctx, const domain::Event& event);
  void Offer(EventQueue& queue, const EventPtr& event) const;
  void WarnLost(const domain::Event& event) const;

  // Shared with the cancel functions (weakly), so that a subscription may outlive the bus.
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::optional<logging::Logger> logger_;  // absent: logging::Default() at each warning
};

}  // namespace velmar::events
