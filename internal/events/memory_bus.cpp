/*
 * Fans each event out to the bounded queues of those watching its run or its conversation. The
 * publishing methods all end in Deliver, which collects the matching queues under a shared lock
 * and offers the event to them after releasing it. Add registers a queue in one of the two maps
 * and returns a Subscription whose cancel function removes it again. The maps hold queues
 * strongly, so a queue stays a target until that function runs.
 */
#include "internal/events/memory_bus.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace velmar::events {

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // Must run before cancel_ is overwritten, or the old queue would stay registered with nobody
    // left to remove it.
    Cancel();
    queue_ = std::move(other.queue_);
    cancel_ = std::move(other.cancel_);
  }
  return *this;
}

MemoryBus::MemoryBus() = default;

MemoryBus::MemoryBus(logging::Logger logger) : logger_(std::move(logger)) {}

base::Status MemoryBus::Publish(const base::Context& ctx, const domain::Event& event) {
  return Deliver(ctx, event);
}

base::Status MemoryBus::PublishLive(const base::Context& ctx, const domain::Event& event) {
  return Deliver(ctx, event);
}

base::Status MemoryBus::AppendEvent(const base::Context& ctx, const domain::Event& event) {
  return Deliver(ctx, event);
}

base::Status MemoryBus::Deliver(const base::Context& ctx, const domain::Event& event) {
  if (auto err = ctx.Err()) return base::Fail(*err);

  // Strong references, so a queue cancelled after the lock is released still exists when it is
  // offered the event.
  std::vector<std::shared_ptr<EventQueue>> targets;
  {
    std::shared_lock lock(state_->mu);
    if (auto it = state_->run_subscribers.find(event.RunID); it != state_->run_subscribers.end()) {
      targets.insert(targets.end(), it->second.begin(), it->second.end());
    }
    // Without this test, an event of no conversation would reach whoever subscribed under the
    // empty ID.
    if (!event.ConversationID.empty()) {
      if (auto it = state_->conversation_subscribers.find(event.ConversationID);
          it != state_->conversation_subscribers.end()) {
        targets.insert(targets.end(), it->second.begin(), it->second.end());
      }
    }
  }

  if (targets.empty()) return base::Ok();
  // Offers after the lock is released, and never waiting: a full queue loses this event only.
  const EventPtr shared = std::make_shared<const domain::Event>(event);
  for (const auto& queue : targets) Offer(*queue, shared);
  return base::Ok();
}

void MemoryBus::Offer(EventQueue& queue, const EventPtr& event) const {
  if (queue.events.TrySend(event)) {
    // Size is read after the send: with capacity 256, a queue that held 127 now holds 128 and ends
    // the burst, if no reader intervenes.
    if (queue.losing.load(std::memory_order_relaxed) && queue.events.Size() <= queue.capacity / 2) {
      queue.losing.store(false, std::memory_order_relaxed);
    }
    return;
  }
  // The exchange returns the old value, so of several publishers losing events at once only the
  // one that turned it true warns.
  if (!queue.losing.exchange(true, std::memory_order_relaxed)) WarnLost(*event);
}

void MemoryBus::WarnLost(const domain::Event& event) const {
  const logging::Logger logger = logger_ ? *logger_ : logging::Default();
  logger.Warn(
      kSubscriberBufferFullWarning,
      {{"event_type", event.Type}, {"run_id", event.RunID}, {"conversation_id", event.ConversationID}});
}

Subscription MemoryBus::Subscribe(std::string_view run_id) {
  return Add(&State::run_subscribers, run_id, kRunSubscriberBuffer);
}

Subscription MemoryBus::SubscribeConversation(std::string_view conversation_id) {
  return Add(&State::conversation_subscribers, conversation_id, kConversationSubscriberBuffer);
}

Subscription MemoryBus::Add(QueueSets State::*sets, std::string_view id, size_t capacity) {
  auto queue = std::make_shared<EventQueue>(capacity);
  // An owned copy, because the cancel function outlives the caller's view.
  std::string key(id);
  {
    std::unique_lock lock(state_->mu);
    ((*state_).*sets)[key].push_back(queue);
  }

  std::weak_ptr<State> weak_state = state_;
  std::weak_ptr<EventQueue> weak_queue = queue;
  auto cancel = [weak_state, weak_queue, sets, key = std::move(key)] {
    const std::shared_ptr<State> state = weak_state.lock();
    if (!state) return;  // the bus is gone, and its sets with it
    const EventQueue* target = weak_queue.lock().get();
    std::unique_lock lock(state->mu);
    QueueSets& map = (*state).*sets;
    auto it = map.find(key);
    if (it == map.end()) return;
    std::erase_if(it->second, [target](const auto& q) { return q.get() == target; });
    // Dropping the emptied set keeps the map from growing with every ID ever watched.
    if (it->second.empty()) map.erase(it);
  };
  return Subscription(std::move(queue), std::move(cancel));
}

base::Result<std::vector<domain::Event>> MemoryBus::ListRunEvents(const base::Context& ctx,
                                                                  std::string_view /*run_id*/) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  return std::vector<domain::Event>{};
}

}  // namespace velmar::events
