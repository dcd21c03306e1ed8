/*
 * Keeps the set of live queues under one mutex, which subscribing, unsubscribing and publishing
 * all take.
 */
#include "internal/api/social/event_broker.h"

namespace velmar::social {

// The broker must outlive its subscriptions, since the destructor locks the broker's mutex.
SocialEventBroker::Subscription::Subscription(SocialEventBroker& broker, std::shared_ptr<Queue> queue)
    : broker_(broker), queue_(std::move(queue)) {}

SocialEventBroker::Subscription::~Subscription() {
  std::lock_guard lock(broker_.mu_);
  broker_.subscribers_.erase(queue_);
}

std::unique_ptr<SocialEventBroker::Subscription> SocialEventBroker::Subscribe() {
  auto queue = std::make_shared<Queue>(kSubscriberQueueEvents);
  {
    std::lock_guard lock(mu_);
    subscribers_.insert(queue);
  }
  return std::make_unique<Subscription>(*this, std::move(queue));
}

void SocialEventBroker::Publish(const std::string& payload) {
  // Held across the whole loop, so concurrent publishers reach every queue in the same order.
  std::lock_guard lock(mu_);
  for (const auto& queue : subscribers_) (void)queue->TrySend(payload);
}

}  // namespace velmar::social
